/*
 * Copyright 2026 The PanelSquire Authors
 */

#define LOG_TAG "hidl-transport"

#include "transport/Server.h"

#include <fcntl.h>
#include <hwbinder/CallingIdentityScope.h>
#include <hwbinder/IPCThreadState.h>
#include <linux/sockios.h>
#include <log/log.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

namespace android {
namespace hardware {
namespace transport {

namespace {

using Clock = std::chrono::steady_clock;

// Descriptors kept for everything but connections (recordings, configuration files, pipes).
constexpr rlim_t kReservedFds = 256;
// How long accepting pauses when the process is out of descriptors or memory.
constexpr std::chrono::milliseconds kAcceptPause{100};

// data comes back with each event, so it has to stay valid for as long as fd is registered: a
// Connection, the Server itself, or null for a wake.
bool addToEpoll(int epoll, int fd, uint32_t events, void* data) {
    epoll_event event{};
    event.events = events;
    event.data.ptr = data;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

// Neither loop reads the eventfd back, so it stays readable and a single write reaches every
// thread waiting on the epoll, not just the first.
void wake(int eventFd) {
    uint64_t one = 1;
    ssize_t ignored = write(eventFd, &one, sizeof(one));
    (void)ignored;
}

// Turns a deadline into an epoll_wait timeout. Rounding up and the floor of 1 keep a wait from
// ending just short of the deadline and spinning: 0.2 ms left gives 1. The upper bound, about 24
// days, keeps the value from turning negative, which would mean no timeout.
int millisecondsUntil(Clock::time_point when, Clock::time_point now) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::clamp<int64_t>(left, 1, INT32_MAX));
}

}  // namespace

// A new thread inherits its creator's signal mask, so the signals are blocked before
// pthread_create and there is no moment at which the thread could take one. With SIGPIPE blocked,
// a write to a closed peer fails with EPIPE instead of killing the process. Returns 0 or a
// positive error number and does not set errno.
int startTransportThread(pthread_t* thread, void* (*run)(void*), void* argument) {
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    int error = pthread_create(thread, nullptr, run, argument);
    // The caller gets its own mask back whether or not the thread was created.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

Server::Options Server::defaultOptions(size_t threads, gid_t allowedGroup) {
    Options options;
    options.allowedGroup = allowedGroup;
    options.threads = std::max<size_t>(threads, 1);
    rlimit limit{};
    // With a limit of 1024, 256 are set aside and 768 remain, enough for 384 connections. At 512
    // or below half the limit is kept back instead, so a limit of 400 leaves 200, or 100
    // connections. The default in Options stays if it is smaller or the limit is unknown.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        rlim_t room = limit.rlim_cur > 2 * kReservedFds ? limit.rlim_cur - kReservedFds
                                                        : limit.rlim_cur / 2;
        // Each connection holds its socket and its peer's pidfd.
        options.maxConnections = std::min<size_t>(options.maxConnections, room / 2);
    }
    options.maxConnectionsPerUid = std::max<size_t>(options.maxConnections * 3 / 4, 1);
    // A process with many connections, or a user with many processes, leaves the rest of the
    // pool to the others; a client with one connection uses one thread at a time anyway.
    options.maxThreadsPerPid = std::min(options.threads, std::max<size_t>(options.threads / 8, 2));
    // With 16 threads a process gets at most 2, a user 12 and the closing of connections 4. The
    // outer min matters for tiny pools: with 1 thread each of the shares is 1, not 2.
    options.maxThreadsPerUid =
            std::min(options.threads, std::max<size_t>(options.threads * 3 / 4, 2));
    options.maxThreadsForDeaths = std::max<size_t>(options.threads / 4, 1);
    return options;
}

// On failure returns null with a negative errno in error; on success error is 0 and the server is
// already accepting.
sp<Server> Server::start(int dir, const std::string& name, const sp<TransportStub>& stub,
                         const Options& options, int* error) {
    // The server needs the directory until stop() unlinks the name, so it keeps a descriptor of
    // its own and the caller may close dir.
    base::unique_fd dirCopy(fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (!dirCopy.ok()) {
        *error = -errno;
        return nullptr;
    }
    base::unique_fd listener;
    *error = listenAt(dir, name, options.allowedGroup, &listener);
    if (*error != 0) return nullptr;
    sp<Server> server =
            new (std::nothrow) Server(std::move(dirCopy), name, std::move(listener), stub, options);
    if (server == nullptr) {
        // There is no Server whose stop() would remove the name, so it is removed here, through
        // the caller's dir because the copy has been handed on.
        unlinkat(dir, name.c_str(), 0);
        *error = -ENOMEM;
        return nullptr;
    }
    int started = server->startThreads();
    if (started != 0) {
        // stop() copes with a half-started server: it joins only the threads that were created and
        // removes the name from the directory.
        server->stop();
        *error = -started;
        return nullptr;
    }
    return server;
}

Server::Server(base::unique_fd dir, const std::string& name, base::unique_fd listener,
               const sp<TransportStub>& stub, const Options& options)
    : mDir(std::move(dir)),
      mName(name),
      mListener(std::move(listener)),
      mStub(stub),
      mOptions(options) {}

Server::~Server() {
    stop();
}

// Returns 0 or a positive errno. The dispatcher is started last, so by the time a connection can
// be admitted the pool that serves it is there.
int Server::startThreads() {
    mDispatchEpoll.reset(epoll_create1(EPOLL_CLOEXEC));
    mPoolEpoll.reset(epoll_create1(EPOLL_CLOEXEC));
    mDispatchWake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    mPoolWake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!mDispatchEpoll.ok() || !mPoolEpoll.ok() || !mDispatchWake.ok() || !mPoolWake.ok()) {
        return errno;
    }
    // acceptAll() accepts until the queue is empty. On a blocking listener its last accept4 would
    // hang the dispatcher, which would then miss the stop event and the idle deadlines.
    int flags = fcntl(mListener.get(), F_GETFL);
    if (flags < 0 || fcntl(mListener.get(), F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    // The wake events carry no connection: a null pointer tells them apart.
    if (!addToEpoll(mDispatchEpoll.get(), mDispatchWake.get(), EPOLLIN, nullptr) ||
        !addToEpoll(mDispatchEpoll.get(), mListener.get(), EPOLLIN, this) ||
        !addToEpoll(mPoolEpoll.get(), mPoolWake.get(), EPOLLIN, nullptr)) {
        return errno;
    }

    // The dispatcher's first step takes mLock, so it does nothing before mDispatcherStarted is set
    // and this method is done.
    std::lock_guard<std::mutex> guard(mLock);
    for (size_t i = 0; i < mOptions.threads; ++i) {
        pthread_t thread;
        int error = startTransportThread(&thread, &Server::poolThread, this);
        if (error != 0) return error;
        // Only threads that really started are recorded, as stop() joins every entry.
        mPool.push_back(thread);
    }
    int error = startTransportThread(&mDispatcher, &Server::dispatcherThread, this);
    mDispatcherStarted = error == 0;
    return error;
}

void* Server::dispatcherThread(void* server) {
    static_cast<Server*>(server)->dispatch();
    return nullptr;
}

void* Server::poolThread(void* server) {
    static_cast<Server*>(server)->servePool();
    return nullptr;
}

// Includes connections already shut down but not yet erased by finish(), unlike liveCountLocked().
size_t Server::connectionCount() {
    std::lock_guard<std::mutex> guard(mLock);
    return mIdle.size() + mLinked.size() + mActive.size();
}

// Counts what the limits apply to. A closing connection stays in a list until finish() erases it,
// so mClosing is subtracted: 10 listed with 2 closing count as 8. The per-user numbers need no
// such step, since shutDownLocked() lowers them at once.
size_t Server::liveCountLocked(const uid_t* uid) const {
    if (uid == nullptr) return mIdle.size() + mLinked.size() + mActive.size() - mClosing;
    auto it = mPerUid.find(*uid);
    return it == mPerUid.end() ? 0 : it->second;
}

// Admits the server's own user, then members of the allowed group by primary or supplementary
// group. kNoGroup is ruled out before any comparison, so it cannot match a peer's gid.
bool Server::peerAllowed(int socket, const ucred& peer) {
    if (peer.uid == geteuid()) return true;
    if (mOptions.allowedGroup == kNoGroup) return false;
    if (peer.gid == mOptions.allowedGroup) return true;
    gid_t groups[64];
    socklen_t length = sizeof(groups);
    // The kernel writes back the length in bytes it filled, so 12 bytes are 3 groups. It fails
    // when the list does not fit, so a peer in more than 64 groups is refused here.
    if (getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups, &length) != 0) return false;
    for (size_t i = 0; i < length / sizeof(gid_t); ++i) {
        if (groups[i] == mOptions.allowedGroup) return true;
    }
    return false;
}

// The dispatcher's loop. Each round closes overdue idle connections, works out how long it may
// sleep, and then accepts what has arrived. A timeout or an interrupted wait yields no events and
// simply starts the next round.
void Server::dispatch() {
    bool paused = false;
    Clock::time_point resumeAt;
    for (;;) {
        int timeout;
        std::vector<pid_t> closed;
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (mStopping) return;
            timeout = closeIdleLocked(&closed);
        }
        // Logged from a copy of the pids, after mLock is released, so that logging does not hold
        // up the pool.
        for (pid_t pid : closed) ALOGI("closed the idle connection of pid %d", pid);
        if (paused) {
            Clock::time_point now = Clock::now();
            if (now >= resumeAt) {
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.ptr = this;
                epoll_ctl(mDispatchEpoll.get(), EPOLL_CTL_MOD, mListener.get(), &event);
                paused = false;
            } else {
                // The sleep ends at whichever comes first, the next idle deadline or the end of
                // the pause; a negative timeout means there is no idle deadline.
                int untilResume = millisecondsUntil(resumeAt, now);
                timeout = timeout < 0 ? untilResume : std::min(timeout, untilResume);
            }
        }

        epoll_event events[4];
        int ready = epoll_wait(mDispatchEpoll.get(), events, 4, timeout);
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.ptr == nullptr) return;  // stop
            int error = acceptAll();
            if (error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS) {
                // Out of descriptors or memory: the listener stays readable, so it is left
                // alone for a while rather than spun on.
                epoll_event event{};
                event.data.ptr = this;
                // The event mask is left at zero, which silences the listener while keeping it
                // registered. Clients stay queued in the kernel, and the stop event still gets
                // through.
                epoll_ctl(mDispatchEpoll.get(), EPOLL_CTL_MOD, mListener.get(), &event);
                paused = true;
                resumeAt = Clock::now() + kAcceptPause;
            }
        }
    }
}

// Accepts until accept4 fails for a reason that concerns the listener, and returns that errno. A
// connection aborted while queued says nothing about the next one, so the loop goes on.
int Server::acceptAll() {
    for (;;) {
        // Every connection accepted below was made by now.
        const uint64_t connectedBy = bootTicksNow();
        int accepted = accept4(mListener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return errno;  // EAGAIN once the queue is empty
        }
        // Owned from here on, so each way out of this round that does not admit the connection
        // closes it.
        base::unique_fd socket(accepted);
        ucred peer{};
        socklen_t length = sizeof(peer);
        if (getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            !peerAllowed(socket.get(), peer)) {
            ALOGW("refused a connection from pid %d uid %u", peer.pid, peer.uid);
            continue;
        }
        PeerProcess process =
                takePeerProcess(socket.get(), peer.pid, connectedBy, mOptions.peerPidfdSource);
        admit(std::move(socket), peer, std::move(process));
    }
}

// Takes over socket and process: every early return closes both. An admitted connection starts in
// mIdle, armed for its first message.
void Server::admit(base::unique_fd socket, const ucred& peer, PeerProcess process) {
    std::unique_ptr<Connection> connection(new (std::nothrow) Connection());
    if (connection == nullptr) return;
    // Held by the connection alone: no reference of this thread outlives it.
    connection->deathLinks = new (std::nothrow) DeathLinks();
    if (connection->deathLinks == nullptr) return;

    std::unique_lock<std::mutex> guard(mLock);
    if (mStopping) return;
    // A user at its share makes room among its own connections; otherwise a full server
    // makes room among everyone's.
    bool room = true;
    pid_t evicted = -1;
    // The user's own share is checked first, so a user at its limit can only push out its own
    // connections, even when the whole server is full. Eviction lowers the live counts at once,
    // though the evicted descriptors are closed a little later by the pool.
    if (liveCountLocked(&peer.uid) >= mOptions.maxConnectionsPerUid) {
        evicted = evictIdleLocked(&peer.uid);
        room = evicted >= 0;
    } else if (liveCountLocked(nullptr) >= mOptions.maxConnections) {
        evicted = evictIdleLocked(nullptr);
        room = evicted >= 0;
    }
    if (!room) {
        // Sending and logging need none of the shared state, so the lock is dropped first.
        guard.unlock();
        ALOGW("refused a connection from pid %d: no connection can make room for it", peer.pid);
        // Fresh, so the record fits at once; the client reads it as its first reply.
        sendMessage(socket.get(), kRefusedCode, ParcelWriter());
        return;
    }

    connection->socket = std::move(socket);
    connection->pid = peer.pid;
    connection->uid = peer.uid;
    connection->process = std::move(process);
    connection->lastHeard = Clock::now();
    // The list owns the connection. The raw pointer goes into epoll and stays good while the node
    // moves between lists, until finish() erases it.
    Connection* raw = connection.get();
    raw->list = &mIdle;
    raw->position = mIdle.insert(mIdle.end(), std::move(connection));
    ++mPerUid[peer.uid];
    // Registered while mLock is held: a first message may wake a pool thread immediately, but it
    // has to take the lock before it touches the connection. EPOLLONESHOT disarms the socket after
    // one event, so one thread at a time has the connection until rearm().
    if (!addToEpoll(mPoolEpoll.get(), raw->socket.get(), EPOLLIN | EPOLLRDHUP | EPOLLONESHOT,
                    raw)) {
        // Undoes the two steps above. Erasing the node destroys the connection, so raw must not be
        // used afterwards.
        if (--mPerUid[peer.uid] == 0) mPerUid.erase(peer.uid);
        mIdle.erase(raw->position);
    }
    guard.unlock();
    if (evicted >= 0) {
        ALOGI("closed the connection of pid %d, idle the longest, to admit another", evicted);
    }
}

// Peeks without consuming or blocking, as callers hold mLock. A peer that has hung up gives 0 and
// counts as having nothing waiting.
bool Server::hasMessageWaiting(const Connection* connection) {
    char byte;
    return recv(connection->socket.get(), &byte, sizeof(byte), MSG_PEEK | MSG_DONTWAIT) > 0;
}

// Returns the milliseconds until the next idle deadline, or -1 for none. Connections join mIdle at
// the end with a fresh lastHeard, so the front is the oldest and the scan can stop at the first
// one not yet due. With a 30 s timeout, one silent for 31 s is closed and the next, silent for
// 29.5 s, gives 500. Connections in mLinked do not time out.
int Server::closeIdleLocked(std::vector<pid_t>* closed) {
    if (mOptions.idleTimeout.count() <= 0) return -1;
    Clock::time_point now = Clock::now();
    while (!mIdle.empty()) {
        Connection* oldest = mIdle.front().get();
        Clock::time_point deadline = oldest->lastHeard + mOptions.idleTimeout;
        if (deadline > now) return millisecondsUntil(deadline, now);
        if (hasMessageWaiting(oldest)) {
            // Its call came while every pool thread was busy: it is heard from, not idle.
            oldest->lastHeard = now;
            // Spliced directly because moveLocked() does nothing within the same list. Moving it
            // to the end keeps the list ordered by lastHeard.
            mIdle.splice(mIdle.end(), mIdle, oldest->position);
            continue;
        }
        closed->push_back(oldest->pid);
        // This also moves the connection to mActive, which is what lets the loop advance to the
        // next one.
        shutDownLocked(oldest, true);
    }
    return -1;
}

// Connections with death links go only when no plain idle one qualifies, since closing them
// reports a death. Returns the evicted pid, or -1.
pid_t Server::evictIdleLocked(const uid_t* uid) {
    pid_t evicted = evictFromLocked(&mIdle, uid);
    return evicted >= 0 ? evicted : evictFromLocked(&mLinked, uid);
}

pid_t Server::evictFromLocked(ConnectionList* list, const uid_t* uid) {
    for (const auto& connection : *list) {
        if (uid != nullptr && connection->uid != *uid) continue;
        // Atomic because a call gets at this flag through its CallContext, without mLock.
        if (connection->keepOpen.load(std::memory_order_acquire)) continue;
        if (hasMessageWaiting(connection.get())) continue;
        // The node is now in mActive, so the loop must not continue from it. The reference stays
        // valid, because splicing moves the node and not its contents.
        shutDownLocked(connection.get(), true);
        return connection->pid;
    }
    return -1;
}

// Splicing keeps connection->position valid, so only the list pointer needs updating. Both must
// agree, as finish() erases through them.
void Server::moveLocked(Connection* connection, ConnectionList* list) {
    if (connection->list == list) return;
    list->splice(list->end(), *connection->list, connection->position);
    connection->list = list;
}

// Begins a close but never destroys: the connection may be in use by a pool thread, and only
// finish() erases it. The closing flag makes a second call harmless and tells finish() that the
// user's count has already been lowered. Being in mActive keeps it out of further eviction and
// idle scans.
void Server::shutDownLocked(Connection* connection, bool notify) {
    if (connection->closing) return;
    connection->closing = true;
    ++mClosing;
    if (--mPerUid[connection->uid] == 0) mPerUid.erase(connection->uid);
    moveLocked(connection, &mActive);
    if (notify) {
        // Never waits: a peer with a reply still unread does without the notice.
        MessageHeader notice{kClosedCode, 0, 0};
        ssize_t ignored = send(connection->socket.get(), &notice, sizeof(notice),
                               MSG_DONTWAIT | MSG_NOSIGNAL);
        (void)ignored;
    }
    // The pool sees the end and closes it, telling its death links.
    shutdown(connection->socket.get(), SHUT_RDWR);
}

// Each pool thread takes one event at a time, and the connection is then its own until it is
// rearmed, parked or finished.
void Server::servePool() {
    ReceiveBuffer buffer;  // this thread's: a connection holds no buffer of its own
    for (;;) {
        epoll_event event{};
        int ready = epoll_wait(mPoolEpoll.get(), &event, 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || event.data.ptr == nullptr) return;
        Connection* connection = static_cast<Connection*>(event.data.ptr);
        bool closing;
        {
            std::lock_guard<std::mutex> guard(mLock);
            closing = connection->closing;
            if (!closing) {
                // Moved before the share is asked for, so that a parked connection too is out of
                // reach of eviction and the idle timeout.
                moveLocked(connection, &mActive);
                if (!takeShareLocked(connection)) {
                    // Served by a thread of its peer's when one of that peer's calls ends.
                    connection->waiting = true;
                    mWaiting.push_back(connection);
                    // Left disarmed: no further event comes for it, and releaseShareLocked() hands
                    // it to a thread later.
                    continue;
                }
                connection->inCall = true;
            }
        }
        if (closing) {
            // Closing needs no share of the calls, so it is not held up by a peer that has used up
            // its own.
            finishInTurn(connection);
            continue;
        }
        serveFrom(connection, &buffer);
    }
}

// Takes one thread from both the process's and the user's share, or from neither. Looking up
// creates zero entries, which are erased again on refusal so the maps hold only peers with calls
// running.
bool Server::takeShareLocked(Connection* connection) {
    size_t& byPid = mThreadsPerPid[connection->pid];
    size_t& byUid = mThreadsPerUid[connection->uid];
    if (byPid >= mOptions.maxThreadsPerPid || byUid >= mOptions.maxThreadsPerUid) {
        if (byPid == 0) mThreadsPerPid.erase(connection->pid);
        if (byUid == 0) mThreadsPerUid.erase(connection->uid);
        return false;
    }
    ++byPid;
    ++byUid;
    return true;
}

// Gives back one share and returns the longest-waiting connection that now fits, its share already
// taken, or null. With a limit of 2 per process and three calls from one pid, the third is parked;
// when one ends the count goes from 2 to 1 and back to 2, and the same thread serves the third.
Server::Connection* Server::releaseShareLocked(Connection* connection) {
    if (--mThreadsPerPid[connection->pid] == 0) mThreadsPerPid.erase(connection->pid);
    if (--mThreadsPerUid[connection->uid] == 0) mThreadsPerUid.erase(connection->uid);
    for (auto it = mWaiting.begin(); it != mWaiting.end(); ++it) {
        Connection* next = *it;
        if (!takeShareLocked(next)) continue;
        mWaiting.erase(it);
        next->waiting = false;
        next->inCall = true;
        return next;
    }
    return nullptr;
}

// The caller must already hold a share for connection. The loop then serves parked connections for
// as long as releaseShareLocked() finds one.
void Server::serveFrom(Connection* connection, ReceiveBuffer* buffer) {
    while (connection != nullptr) {
        const bool served = serveOne(connection, buffer);
        Connection* next;
        {
            std::lock_guard<std::mutex> guard(mLock);
            // Done before rearming or finishing: the next call should not find this one still
            // counted, and afterwards the connection may no longer exist.
            next = releaseShareLocked(connection);
            connection->inCall = false;
            // One shut down during its call stays in mActive. If its reply was sent it is still
            // rearmed, and the shut-down socket raises an event at once that leads to
            // finishInTurn().
            if (served && !connection->closing) {
                connection->lastHeard = Clock::now();
                moveLocked(connection, connection->deathLinks->hasLinks() ? &mLinked : &mIdle);
            }
        }
        if (served) {
            // From here another thread may own the connection or have destroyed it, so nothing
            // below touches it.
            rearm(connection);
        } else {
            finishInTurn(connection);
        }
        buffer->release();
        connection = next;
    }
}

// Receives one call, runs it and sends the reply. True means the connection can take another call;
// false means the caller must close it.
bool Server::serveOne(Connection* connection, ReceiveBuffer* buffer) {
    const int socket = connection->socket.get();
    uint32_t code = 0;
    ParcelReader arguments;
    ReceiveResult received = buffer->receive(
            socket, [this](uint32_t method) { return mStub->maxArgumentsSize(method); }, &code,
            &arguments);
    if (received == ReceiveResult::kMalformed) {
        ALOGW("dropped the connection of pid %d: malformed message", connection->pid);
    }
    if (received != ReceiveResult::kOk) return false;
    // Each connection has at most one reply unread, so a client that never reads pins no
    // more than that.
    int unread = 0;
    if (ioctl(socket, SIOCOUTQ, &unread) != 0 || unread > 0) {
        ALOGW("dropped the connection of pid %d: a call sent before its last reply was read",
              connection->pid);
        return false;
    }

    // A call is its process's: once the process that connected has exited, its pid may name
    // another process, which the call would be served as. Its calls die with it, as a
    // binder's do.
    if (hasExited(connection->process)) {
        ALOGI("dropped the connection of pid %d: its process has exited", connection->pid);
        return false;
    }

    ParcelWriter reply;
    status_t status;
    {
        CallContext context{connection->deathLinks, &connection->keepOpen};
        // The identity covers onTransact() alone; the block ends before the reply is sent.
        CallingIdentityScope identity(connection->pid, connection->uid);
        status = mStub->onTransact(code, arguments, &reply, context);
    }
    // A bad status skips the send, so the client sees the connection end instead of a reply. A
    // failed send ends it as well.
    const bool sent = status == OK && sendMessage(socket, 0, reply) == 0;
    // The buffer's share of a large body is the last: serveFrom gives its pages back once the
    // caller has its answer and the connection is back in the pool.
    arguments = ParcelReader();
    if (status != OK) {
        ALOGW("dropped the connection of pid %d: call %u is malformed", connection->pid, code);
    }
    return sent;
}

// A message or hang-up that arrived while the socket was disarmed is reported as soon as it is
// armed again, so none is missed. If arming fails no event would ever come, so this thread, still
// the owner, closes the connection.
void Server::rearm(Connection* connection) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.ptr = connection;
    if (epoll_ctl(mPoolEpoll.get(), EPOLL_CTL_MOD, connection->socket.get(), &event) != 0) {
        finishInTurn(connection);
    }
}

// Limits how many threads run death links at once, so that slow ones cannot occupy the whole pool.
// Beyond the limit the connection is queued and the thread goes back to serving.
void Server::finishInTurn(Connection* connection) {
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mFinishing >= mOptions.maxThreadsForDeaths) {
            mDeaths.push_back(connection);
            return;
        }
        ++mFinishing;
    }
    while (connection != nullptr) {
        finish(connection);
        std::lock_guard<std::mutex> guard(mLock);
        // The queue check and the decrement share one hold of mLock, as do the limit check and the
        // push above. A connection is therefore never queued after the last finishing thread has
        // decided to leave.
        if (mDeaths.empty()) {
            --mFinishing;
            connection = nullptr;
        } else {
            connection = mDeaths.front();
            mDeaths.pop_front();
        }
    }
}

void Server::finish(Connection* connection) {
    // Only the thread that took the connection's event gets here: no one else closes it.
    epoll_ctl(mPoolEpoll.get(), EPOLL_CTL_DEL, connection->socket.get(), nullptr);
    // The peer sees the end before the death links run.
    shutdown(connection->socket.get(), SHUT_RDWR);
    // Runs without mLock, so calls and accepting go on however long the links take.
    connection->deathLinks->notifyDied();

    std::lock_guard<std::mutex> guard(mLock);
    // Exactly one of the two counters still includes this connection: mClosing after
    // shutDownLocked(), the user's count when the peer ended it or a call failed.
    if (connection->closing) {
        --mClosing;
    } else if (--mPerUid[connection->uid] == 0) {
        mPerUid.erase(connection->uid);
    }
    // Destroys the connection and closes its socket and pidfd. stop() waits for the lists to
    // become empty, hence the notification.
    connection->list->erase(connection->position);
    mChanged.notify_all();
}

// Shuts down in a fixed order: dispatcher first so nothing new is admitted, then the name and
// listener, the connections, and last the pool. It waits for running calls to end, so it must not
// be called from within one. Later calls, such as the destructor's, return at once.
void Server::stop() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mStopping) return;
        mStopping = true;
    }
    if (mDispatchWake.ok()) wake(mDispatchWake.get());
    if (mDispatcherStarted) pthread_join(mDispatcher, nullptr);
    if (mDir.ok()) unlinkat(mDir.get(), mName.c_str(), 0);
    mListener.reset();
    {
        std::unique_lock<std::mutex> guard(mLock);
        // Collected first because shutDownLocked() moves nodes into mActive, which would upset a
        // loop over the lists themselves.
        std::vector<Connection*> open;
        for (ConnectionList* list : {&mIdle, &mLinked, &mActive}) {
            for (const auto& connection : *list) open.push_back(connection.get());
        }
        for (Connection* connection : open) shutDownLocked(connection);
        if (!mPool.empty()) {
            // Waiting releases mLock, which finish() needs to erase the connections.
            mChanged.wait(guard,
                          [this] { return mIdle.empty() && mLinked.empty() && mActive.empty(); });
        }
    }
    // Only now, as a pool thread leaves on this event and connections still open would have no one
    // to finish them.
    if (mPoolWake.ok()) wake(mPoolWake.get());
    for (pthread_t thread : mPool) pthread_join(thread, nullptr);
    mPool.clear();
    // With every thread joined, no call can still be running in the stub.
    mStub->onServingStopped();
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
