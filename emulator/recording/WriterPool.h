/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The threads that write every recording's queued frames: a few for the whole process, not
 * one per recording, so a thousand recordings cost queue memory, not a thousand threads. A
 * recording with frames queued waits its turn; each turn writes one batch, so a busy
 * recording cannot keep the others waiting.
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_WRITERPOOL_H
#define GLINTPAD_EMULATOR_RECORDING_WRITERPOOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace glintPad {
namespace emulator {

class WriterPool {
  public:
    // One turn of a recording's writing; true when it has more to write.
    using Turn = std::function<bool()>;

    // The process's pool, started at its first use and never stopped.
    static WriterPool& instance();

    // Starts its threads, once; false when none could be started.
    bool ready();
    // Runs turn on a pool thread, again and again while it answers true. A job is
    // never run by two threads at once as long as it is posted again only after its last
    // turn answered false.
    void post(Turn turn);

    size_t threads() const { return mThreads; }

  private:
    explicit WriterPool(size_t threads) : mWanted(threads) {}
    void serve();

    const size_t mWanted;
    std::mutex mLock;
    std::condition_variable mWork;
    std::deque<Turn> mReady;
    size_t mThreads = 0;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_WRITERPOOL_H
