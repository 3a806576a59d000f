/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The process watch: a pidfd per watched process in one epoll set, served by one thread that
 * lives as long as the process.
 */

#include "service/ClientExitWatch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>
#include <hwbinder/IPCThreadState.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

namespace {

// A pidfd of process pid, or -1 with errno set (ESRCH once it is gone). Where the host
// transport took the caller's pidfd when its connection was accepted, the watch follows that
// process, not whatever holds the pid by the time the call is served.
int pidfdOf(int32_t pid) {
#if __has_include(<hwbinder/CallingProcess.h>)
    if (::android::hardware::IPCThreadState::self()->getCallingPid() == pid) {
        const ::android::hardware::CallingProcess caller = ::android::hardware::getCallingProcess();
        if (caller.gone) {
            errno = ESRCH;
            return -1;
        }
        if (caller.pidfd >= 0) return fcntl(caller.pidfd, F_DUPFD_CLOEXEC, 0);
    }
#endif
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

class PidfdExitWatch : public ClientExitWatch {
  public:
    uint64_t watch(int32_t pid, OnExit onExit) override {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        if (!startLocked()) return 0;
        const int fd = pidfdOf(pid);
        if (fd < 0 && errno == ESRCH) {
            // Gone and reaped before its call was served: its exit is delivered all the same.
            const uint64_t id = ++mLastId;
            mWatches.emplace(id, Entry{-1, std::move(onExit)});
            mGone.push_back(id);
            const uint64_t one = 1;
            if (write(mWakeUp, &one, sizeof(one)) != sizeof(one)) {
                mWatches.erase(id);
                mGone.pop_back();
                return 0;
            }
            return id;
        }
        if (fd < 0) return 0;
        const uint64_t id = ++mLastId;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = id;
        if (epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(fd);
            return 0;
        }
        mWatches.emplace(id, Entry{fd, std::move(onExit)});
        return id;
    }

    void cancel(uint64_t id) override {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        auto entry = mWatches.find(id);
        if (entry == mWatches.end()) return;
        if (entry->second.fd >= 0) closeLocked(entry->second.fd);
        mWatches.erase(entry);
    }

    bool hasExited(uint64_t id) override {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        auto entry = mWatches.find(id);
        // Gone from the set: its exit was seen already.
        if (entry == mWatches.end() || entry->second.fd < 0) return true;
        pollfd readable{entry->second.fd, POLLIN, 0};
        return poll(&readable, 1, 0) > 0;
    }

    void settle() override { std::lock_guard<std::recursive_mutex> guard(mLock); }

  private:
    struct Entry {
        int fd;
        OnExit onExit;
    };

    bool startLocked() {
        if (mStarted) return true;
        mEpoll = epoll_create1(EPOLL_CLOEXEC);
        mWakeUp = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event wakeUp{};
        wakeUp.events = EPOLLIN;
        wakeUp.data.u64 = kWakeUpId;
        pthread_t thread;
        if (mEpoll < 0 || mWakeUp < 0 || epoll_ctl(mEpoll, EPOLL_CTL_ADD, mWakeUp, &wakeUp) != 0 ||
            pthread_create(&thread, nullptr, &PidfdExitWatch::serve, this) != 0) {
            if (mEpoll >= 0) ::close(mEpoll);
            if (mWakeUp >= 0) ::close(mWakeUp);
            mEpoll = -1;
            mWakeUp = -1;
            return false;
        }
        pthread_detach(thread);
        mStarted = true;
        return true;
    }

    void closeLocked(int fd) {
        epoll_ctl(mEpoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
    }

    static void* serve(void* self) {
        static_cast<PidfdExitWatch*>(self)->serveForever();
        return nullptr;
    }

    void serveForever() {
        epoll_event events[16];
        for (;;) {
            const int ready = epoll_wait(mEpoll, events, 16, -1);
            for (int i = 0; i < ready; ++i) {
                if (events[i].data.u64 != kWakeUpId) {
                    deliver(events[i].data.u64);
                    continue;
                }
                uint64_t count = 0;
                if (read(mWakeUp, &count, sizeof(count)) < 0) continue;
                std::vector<uint64_t> gone;
                {
                    std::lock_guard<std::recursive_mutex> guard(mLock);
                    gone.swap(mGone);
                }
                for (uint64_t id : gone) deliver(id);
            }
        }
    }

    void deliver(uint64_t id) {
        OnExit onExit;
        {
            std::lock_guard<std::recursive_mutex> guard(mLock);
            auto entry = mWatches.find(id);
            if (entry == mWatches.end()) return;  // cancelled meanwhile
            if (entry->second.fd >= 0) closeLocked(entry->second.fd);
            onExit = std::move(entry->second.onExit);
            mWatches.erase(entry);
        }
        // Without the lock: onExit takes the service's lock, whose holders call in here.
        onExit(id);
        std::lock_guard<std::recursive_mutex> guard(mLock);
        onExit = nullptr;
    }

    // Watch ids start at 1; this one names the wake-up in the epoll set.
    static constexpr uint64_t kWakeUpId = 0;

    // Recursive: the release of an onExit may end a service, which settles here.
    std::recursive_mutex mLock;
    bool mStarted = false;
    int mEpoll = -1;
    int mWakeUp = -1;             // written when mGone gets an id
    std::vector<uint64_t> mGone;  // watches of processes already gone when watched
    uint64_t mLastId = 0;
    std::map<uint64_t, Entry> mWatches;
};

}  // namespace

std::shared_ptr<ClientExitWatch> ClientExitWatch::processWatch() {
    // Never destroyed: its thread may be inside it until the process ends.
    static std::shared_ptr<ClientExitWatch>* instance =
            new std::shared_ptr<ClientExitWatch>(new (std::nothrow) PidfdExitWatch());
    return *instance;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
