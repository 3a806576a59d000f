/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The process watch: one thread, which lives as long as the process, serves every watched
 * process. With pidfds each one is in an epoll set and its exit wakes the thread; without,
 * the thread wakes a few times a second and reads each one's start time in /proc.
 */

#include "service/ClientExitWatch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "service/ServiceLog.h"

// The C library names pidfd_open's number only when its kernel headers are 5.3's or later
// (bionic from Android 11). Before, the number is the one the architectures below share.
#if defined(SYS_pidfd_open)
#define PANELSQUIRE_PIDFD_OPEN SYS_pidfd_open
#elif defined(__aarch64__) || defined(__arm__) || (defined(__x86_64__) && !defined(__ILP32__)) || \
        defined(__i386__)
#define PANELSQUIRE_PIDFD_OPEN 434
#endif

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

namespace {

// How often a polling watch looks at its processes: a client's exit is seen within this.
constexpr int kPollMs = 200;

int openPidfd(pid_t pid) {
#if defined(PANELSQUIRE_PIDFD_OPEN)
    return static_cast<int>(syscall(PANELSQUIRE_PIDFD_OPEN, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// The start time of process pid (clock ticks after boot), false once it has exited: gone, or
// a zombie its parent has not reaped yet.
bool startTimeOf(pid_t pid, unsigned long long* startTime) {
    char path[32];
    snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = fopen(path, "re");
    if (file == nullptr) return false;
    char line[1024];
    const bool read = fgets(line, sizeof(line), file) != nullptr;
    fclose(file);
    if (!read) return false;
    // The command name, in parentheses, may hold anything: the fields start after its end.
    const char* fields = strrchr(line, ')');
    if (fields == nullptr) return false;
    char state = 0;
    if (sscanf(fields + 1, " %c", &state) != 1 || state == 'Z' || state == 'X') return false;
    // The start time is the 22nd field; the state is the 3rd.
    const char* field = fields + 2;
    for (int skipped = 3; skipped < 22 && field != nullptr; ++skipped) {
        field = strchr(field, ' ');
        if (field != nullptr) ++field;
    }
    if (field == nullptr) return false;
    char* end = nullptr;
    *startTime = strtoull(field, &end, 10);
    return end != field;
}

class ProcessExitWatch : public ClientExitWatch {
  public:
    explicit ProcessExitWatch(Kind kind) : mKind(kind) {}

    uint64_t watch(int32_t pid, OnExit onExit) override {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        if (!startLocked()) return 0;
        Entry entry{-1, pid, 0, false, std::move(onExit)};
        if (mKind == Kind::kPidfd) {
            entry.fd = openPidfd(pid);
            if (entry.fd < 0 && errno != ESRCH) return 0;
            entry.gone = entry.fd < 0;
        } else {
            entry.gone = !startTimeOf(pid, &entry.startTime);
        }
        const uint64_t id = ++mLastId;
        if (entry.gone) {
            // Gone before its call was served: its exit is delivered all the same.
            mWatches.emplace(id, std::move(entry));
            mGone.push_back(id);
            const uint64_t one = 1;
            if (write(mWakeUp, &one, sizeof(one)) != sizeof(one)) {
                mWatches.erase(id);
                mGone.pop_back();
                return 0;
            }
            return id;
        }
        if (entry.fd >= 0) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = id;
            if (epoll_ctl(mEpoll, EPOLL_CTL_ADD, entry.fd, &event) != 0) {
                ::close(entry.fd);
                return 0;
            }
        }
        mWatches.emplace(id, std::move(entry));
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
        if (entry == mWatches.end()) return true;
        return exitedLocked(entry->second);
    }

    void settle() override { std::lock_guard<std::recursive_mutex> guard(mLock); }

  private:
    struct Entry {
        int fd;  // the pidfd; -1 when polling or gone
        pid_t pid;
        unsigned long long startTime;  // when polling: the process's, as first seen
        bool gone;                     // already gone when watched
        OnExit onExit;
    };

    bool exitedLocked(const Entry& entry) const {
        if (entry.gone) return true;
        if (entry.fd >= 0) {
            pollfd readable{entry.fd, POLLIN, 0};
            return poll(&readable, 1, 0) > 0;
        }
        // A start time of its own: the pid now names another process.
        unsigned long long startTime = 0;
        return !startTimeOf(entry.pid, &startTime) || startTime != entry.startTime;
    }

    bool startLocked() {
        if (mStarted) return true;
        mEpoll = epoll_create1(EPOLL_CLOEXEC);
        mWakeUp = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event wakeUp{};
        wakeUp.events = EPOLLIN;
        wakeUp.data.u64 = kWakeUpId;
        pthread_t thread;
        if (mEpoll < 0 || mWakeUp < 0 || epoll_ctl(mEpoll, EPOLL_CTL_ADD, mWakeUp, &wakeUp) != 0 ||
            pthread_create(&thread, nullptr, &ProcessExitWatch::serve, this) != 0) {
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
        static_cast<ProcessExitWatch*>(self)->serveForever();
        return nullptr;
    }

    void serveForever() {
        epoll_event events[16];
        const int timeout = mKind == Kind::kProcPolling ? kPollMs : -1;
        for (;;) {
            const int ready = epoll_wait(mEpoll, events, 16, timeout);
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
            if (mKind == Kind::kProcPolling) {
                for (uint64_t id : exitedSincePolled()) deliver(id);
            }
        }
    }

    std::vector<uint64_t> exitedSincePolled() {
        std::vector<uint64_t> exited;
        std::lock_guard<std::recursive_mutex> guard(mLock);
        for (const auto& [id, entry] : mWatches) {
            // The gone ones are delivered through mGone.
            if (!entry.gone && exitedLocked(entry)) exited.push_back(id);
        }
        return exited;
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

    const Kind mKind;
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

ClientExitWatch::Kind ClientExitWatch::availableKind() {
    // Probed once: the kernel does not change under a running process.
    static const Kind kind = [] {
        const int fd = openPidfd(getpid());
        if (fd < 0) return Kind::kProcPolling;
        ::close(fd);
        return Kind::kPidfd;
    }();
    return kind;
}

std::shared_ptr<ClientExitWatch> ClientExitWatch::newProcessWatch(Kind kind) {
    if (kind == Kind::kPidfd && availableKind() != Kind::kPidfd) return nullptr;
    return std::shared_ptr<ClientExitWatch>(new (std::nothrow) ProcessExitWatch(kind));
}

std::shared_ptr<ClientExitWatch> ClientExitWatch::processWatch() {
    // Never destroyed: its thread may be inside it until the process ends.
    static std::shared_ptr<ClientExitWatch>* instance = [] {
        const Kind kind = availableKind();
        if (kind == Kind::kPidfd) {
            PS_LOG(LOG_INFO, "client processes are watched through pidfds");
        } else {
            PS_LOG(LOG_INFO, "client processes are watched by polling /proc: no pidfd_open here");
        }
        return new std::shared_ptr<ClientExitWatch>(newProcessWatch(kind));
    }();
    return *instance;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
