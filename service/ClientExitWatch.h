/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Watches client processes themselves, beside their death links: a client that dies before
 * it links its callback, or that never does, is still noticed when its process exits. The
 * service is given one watch; unit tests, whose clients are made-up pids, give it one of
 * their own.
 */

#ifndef PANELSQUIRE_SERVICE_CLIENTEXITWATCH_H
#define PANELSQUIRE_SERVICE_CLIENTEXITWATCH_H

#include <cstdint>
#include <functional>
#include <memory>

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

class ClientExitWatch {
  public:
    // Runs once, on a thread of the watch's own, with the id that watch() answered.
    using OnExit = std::function<void(uint64_t id)>;

    virtual ~ClientExitWatch() = default;

    // Starts watching process pid: onExit runs once when it exits. Answers the watch's id, or
    // 0 when pid cannot be watched (then onExit never runs). Never blocks on the service.
    // onExit is destroyed (what it holds released) with the watch's own lock held, once it has
    // run or its watch was cancelled.
    virtual uint64_t watch(int32_t pid, OnExit onExit) = 0;
    // After this, onExit of watch id does not start (a call already running may finish).
    virtual void cancel(uint64_t id) = 0;
    // True once the process of watch id has exited, even before its onExit has run.
    virtual bool hasExited(uint64_t id) = 0;
    // Returns once no onExit is being destroyed: an owner that an onExit held calls it before
    // it goes, so that the last use of it on the watch's thread is ordered before its end.
    virtual void settle() = 0;

    // How a watch on real processes notices an exit. A pidfd (Linux 5.3 and later) is told at
    // once; before 5.3 (and where the C library names no pidfd_open) a watch polls each pid's
    // start time in /proc, which also tells a pid reused by another process.
    enum class Kind { kPidfd, kProcPolling };

    // The process's watch on real processes, one thread for them all, of the best kind this
    // kernel offers; which one is logged once.
    static std::shared_ptr<ClientExitWatch> processWatch();
    // The kind processWatch() takes here.
    static Kind availableKind();
    // A watch of its own of the given kind (tests force the polling one with it); null when
    // the kind cannot run here.
    static std::shared_ptr<ClientExitWatch> newProcessWatch(Kind kind);
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_SERVICE_CLIENTEXITWATCH_H
