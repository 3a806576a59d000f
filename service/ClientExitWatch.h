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

    // The process's watch on real processes: one pidfd per client, one thread for them all.
    static std::shared_ptr<ClientExitWatch> processWatch();
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_SERVICE_CLIENTEXITWATCH_H
