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
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

namespace {

class PidfdExitWatch : public ClientExitWatch {
  public:
    uint64_t watch(int32_t pid, OnExit onExit) override {
        std::lock_guard<std::mutex> guard(mLock);
        if (!startLocked()) return 0;
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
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
        std::lock_guard<std::mutex> guard(mLock);
        auto entry = mWatches.find(id);
        if (entry == mWatches.end()) return;
        closeLocked(entry->second.fd);
        mWatches.erase(entry);
    }

    bool hasExited(uint64_t id) override {
        std::lock_guard<std::mutex> guard(mLock);
        auto entry = mWatches.find(id);
        // Gone from the set: its exit was seen already.
        if (entry == mWatches.end()) return true;
        pollfd readable{entry->second.fd, POLLIN, 0};
        return poll(&readable, 1, 0) > 0;
    }

  private:
    struct Entry {
        int fd;
        OnExit onExit;
    };

    bool startLocked() {
        if (mStarted) return true;
        mEpoll = epoll_create1(EPOLL_CLOEXEC);
        if (mEpoll < 0) return false;
        pthread_t thread;
        if (pthread_create(&thread, nullptr, &PidfdExitWatch::serve, this) != 0) {
            ::close(mEpoll);
            mEpoll = -1;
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
                const uint64_t id = events[i].data.u64;
                OnExit onExit;
                {
                    std::lock_guard<std::mutex> guard(mLock);
                    auto entry = mWatches.find(id);
                    if (entry == mWatches.end()) continue;  // cancelled meanwhile
                    closeLocked(entry->second.fd);
                    onExit = std::move(entry->second.onExit);
                    mWatches.erase(entry);
                }
                // Without the lock: onExit takes the service's lock, whose holders call in here.
                onExit(id);
            }
        }
    }

    std::mutex mLock;
    bool mStarted = false;
    int mEpoll = -1;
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
