/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The threads that write every recording's queued frames: a few for the whole process, not
 * one per recording, so a thousand recordings cost queue memory, not a thousand threads. A
 * recording with frames queued waits its turn; each turn writes one batch, so a busy
 * recording cannot keep the others waiting. A turn may be due later (a recording that
 * gathers a batch rather than waking a thread for every frame) and brought forward.
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_WRITERPOOL_H
#define GLINTPAD_EMULATOR_RECORDING_WRITERPOOL_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace glintPad {
namespace emulator {

class WriterPool {
  public:
    using Clock = std::chrono::steady_clock;
    // One turn of a recording's writing: when its next turn is due (now, or earlier, for at
    // once), or nothing when it has nothing more to write.
    using Turn = std::function<std::optional<Clock::time_point>()>;

    // The process's pool, started at its first use and never stopped.
    static WriterPool& instance();

    // Starts its threads, once; false when none could be started.
    bool ready();
    // Runs turn on a pool thread once due, and again whenever it asks. owner names the
    // turn for hurry. A turn is never run by two threads at once as long as it is posted
    // again only after its last run answered nothing.
    void post(const void* owner, Turn turn, Clock::time_point due = Clock::time_point());
    // Makes owner's turn due now: the waiting one, or the running one's next.
    void hurry(const void* owner);

    size_t threads() const { return mThreads; }

  private:
    struct Waiting {
        const void* owner;
        Turn turn;
    };

    explicit WriterPool(size_t threads) : mWanted(threads) {}
    void serve();
    void postLocked(const void* owner, Turn turn, Clock::time_point due);

    const size_t mWanted;
    std::mutex mLock;
    std::condition_variable mWork;
    std::deque<Waiting> mReady;                   // due, in turn
    std::multimap<Clock::time_point, Waiting> mLater;  // not yet due, soonest first
    // Owners of the turns running now, each with whether it was hurried meanwhile.
    std::vector<std::pair<const void*, bool>> mRunning;
    size_t mThreads = 0;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_WRITERPOOL_H
