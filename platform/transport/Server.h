/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Serves one registered object on its socket with a fixed pool of threads. A dispatcher thread
 * accepts connections and closes the idle ones; a connection is its socket and a small state,
 * watched by one epoll set that the pool's threads wait on. A thread takes a connection whose
 * message has come, runs the call as the peer (pid and uid from SO_PEERCRED), sends the reply
 * and hands the connection back to the set: the calls of one client are served in order, one
 * at a time, and a call that blocks holds one pool thread only.
 *
 * What no client may do: connect as another user (not of the allowed group); send a message
 * over its method's maximum or otherwise malformed; send a call while its last reply is still
 * unread; hold a connection silent for longer than the idle timeout, unless a death link was
 * made over it (a client with a record, which closing would clean up: a recording of a
 * minute is silent for a minute). Each drops that connection only. A connection whose call
 * waits for a pool thread is not silent. When every slot is taken, or a user has taken its
 * share, the connection idle the longest (of that user) is closed to admit the new one, one
 * without death links before one with them, and never one that the object asked to keep (a
 * running recording); with none to close, the new one is told it is refused and closed. A
 * connection the server closes is told so first, when it can take the notice. When a
 * connection closes, the death links made over it fire once, on a pool thread.
 *
 * The pool is shared: one process, and one user, holds at most its share of the threads at
 * once; a call beyond it waits, not idle, for one of that peer's calls to end, and the other
 * peers' calls are served meanwhile. Telling the death links of closed connections likewise
 * takes a bounded part of the pool.
 *
 * The server's own lines go to the process's log (liblog), never while it holds its lock.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_SERVER_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_SERVER_H

#include <android-base/unique_fd.h>
#include <pthread.h>
#include <sys/types.h>
#include <utils/RefBase.h>

#include "transport/PeerProcess.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/DeathLinks.h"
#include "transport/Message.h"
#include "transport/SocketDir.h"
#include "transport/TransportStub.h"

namespace android {
namespace hardware {
namespace transport {

class Server : public virtual RefBase {
  public:
    struct Options {
        gid_t allowedGroup = kNoGroup;       // also allowed besides the service's own user
        size_t threads = 4;                  // the pool that serves calls
        size_t maxConnections = 8192;        // connected at once
        size_t maxConnectionsPerUid = 6144;  // connected at once from one user, below the total
        size_t maxThreadsPerPid = 4;         // pool threads one process's calls hold at once
        size_t maxThreadsPerUid = 3;         // pool threads one user's calls hold at once
        // Pool threads telling closed connections' death links at once (a recorder's clean-up
        // drains its recording): many clients dying together leave the rest to calls.
        size_t maxThreadsForDeaths = 2;
        // A connection that has sent nothing for this long outside a call, and over which no
        // death link was made, is closed.
        std::chrono::milliseconds idleTimeout{30000};
        // How each peer's pidfd is taken at accept; tests choose the fallback.
        PeerPidfdSource peerPidfdSource = PeerPidfdSource::kPeerPidfd;
    };

    // The default options with the pool and group given; the limits fit the descriptors this
    // process may open.
    static Options defaultOptions(size_t threads, gid_t allowedGroup);

    // Listens on name in the opened directory dir and starts serving. Null with *error set
    // (a negative errno) when it cannot.
    static sp<Server> start(int dir, const std::string& name, const sp<TransportStub>& stub,
                            const Options& options, int* error);

    // Serves a socket that is already listening; dir < 0 means there is no socket file to
    // remove on stop.
    Server(base::unique_fd dir, const std::string& name, base::unique_fd listener,
           const sp<TransportStub>& stub, const Options& options);
    ~Server() override;

    // Stops accepting, removes the socket file, closes every connection (their death links
    // fire) and waits for every thread of this server. Idempotent.
    void stop();

    // Connections open now, those being closed included.
    size_t connectionCount();

  private:
    struct Connection;
    using ConnectionList = std::list<std::unique_ptr<Connection>>;

    struct Connection {
        base::unique_fd socket;
        pid_t pid = 0;
        uid_t uid = 0;
        PeerProcess process;  // taken at accept, so that it follows the pid's process then
        sp<DeathLinks> deathLinks;
        std::chrono::steady_clock::time_point lastHeard;
        bool inCall = false;             // a pool thread serves a call of it
        bool waiting = false;            // its call waits for its peer's share of the pool
        bool closing = false;            // shut down; the pool closes it
        // Set by the object while closing would end work a client left running.
        std::atomic<bool> keepOpen{false};
        ConnectionList* list = nullptr;  // mIdle or mLinked, or mActive in a call or closing
        ConnectionList::iterator position;
    };

    // Returns 0 or an errno.
    int startThreads();
    static void* dispatcherThread(void* server);
    static void* poolThread(void* server);
    void dispatch();
    void servePool();
    // Accepts every connection waiting; the errno that ended it (EAGAIN when none is left).
    int acceptAll();
    void admit(base::unique_fd socket, const struct ucred& peer, PeerProcess process);
    // Closes the connections silent for the idle timeout, adding their pids to closed; the
    // time until the next may be.
    int closeIdleLocked(std::vector<pid_t>* closed);
    // Shuts the connection idle the longest down, of uid (or of anyone when uid is null), one
    // without death links first, and answers its pid; -1 when every one of them is in a call,
    // closing, has a call waiting or is kept open.
    pid_t evictIdleLocked(const uid_t* uid);
    pid_t evictFromLocked(ConnectionList* list, const uid_t* uid);
    // With notify, the peer is told that the server closed it (not that the server went).
    void shutDownLocked(Connection* connection, bool notify = false);
    // True when a message of connection is there to be read.
    static bool hasMessageWaiting(const Connection* connection);
    // Takes a share of the pool for connection's call: false when its peer holds its share
    // already, and connection then waits in mWaiting.
    bool takeShareLocked(Connection* connection);
    // Gives the share back; the first waiting connection that may now be served, or null.
    Connection* releaseShareLocked(Connection* connection);
    // Serves connection, then the waiting ones its calls' ends let in, on this thread.
    void serveFrom(Connection* connection, ReceiveBuffer* buffer);
    void moveLocked(Connection* connection, ConnectionList* list);
    // One message of connection, on a pool thread; false when the connection is done. A large
    // body stays mapped in buffer until the caller releases it.
    bool serveOne(Connection* connection, ReceiveBuffer* buffer);
    void finish(Connection* connection);
    // Finishes connection, then the ones that waited for the death threads' share, on this
    // thread; with that share taken, connection waits in mDeaths instead.
    void finishInTurn(Connection* connection);
    void rearm(Connection* connection);
    bool peerAllowed(int socket, const struct ucred& peer);
    size_t liveCountLocked(const uid_t* uid) const;

    base::unique_fd mDir;
    const std::string mName;
    base::unique_fd mListener;
    const sp<TransportStub> mStub;
    const Options mOptions;

    base::unique_fd mDispatchEpoll;  // the listener and mDispatchWake
    base::unique_fd mPoolEpoll;      // the connections and mPoolWake
    base::unique_fd mDispatchWake;   // eventfd: the dispatcher is to stop
    base::unique_fd mPoolWake;       // eventfd: the pool is to stop
    pthread_t mDispatcher{};
    bool mDispatcherStarted = false;
    std::vector<pthread_t> mPool;

    std::mutex mLock;
    std::condition_variable mChanged;
    bool mStopping = false;
    // Connections outside a call, the one heard from longest ago first: those without death
    // links, which the idle timeout closes, and those with.
    ConnectionList mIdle;
    ConnectionList mLinked;
    ConnectionList mActive;
    std::map<uid_t, size_t> mPerUid;  // connections not closing, by peer uid
    size_t mClosing = 0;
    // Pool threads serving calls, by peer; and the calls waiting for their peer's share, in
    // the order they came.
    std::map<pid_t, size_t> mThreadsPerPid;
    std::map<uid_t, size_t> mThreadsPerUid;
    std::list<Connection*> mWaiting;
    size_t mFinishing = 0;           // pool threads in finish
    std::list<Connection*> mDeaths;  // closed, waiting for one of them
};

// Starts a thread with SIGINT, SIGTERM and SIGPIPE blocked, so that the host's signal
// handling stays on its main thread. 0 or an errno.
int startTransportThread(pthread_t* thread, void* (*run)(void*), void* argument);

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_SERVER_H
