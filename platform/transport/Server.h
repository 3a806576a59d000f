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
 * minute is silent for a minute). Each drops that connection only. When every slot is taken,
 * or a user has taken its share, the connection idle the longest (of that user) is closed to
 * admit the new one, one without death links before one with them; with none idle, the new
 * one is told it is refused and closed. When a connection closes, the death links made over
 * it fire once, on a pool thread.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_SERVER_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_SERVER_H

#include <android-base/unique_fd.h>
#include <pthread.h>
#include <sys/types.h>
#include <utils/RefBase.h>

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
        // A connection that has sent nothing for this long outside a call, and over which no
        // death link was made, is closed.
        std::chrono::milliseconds idleTimeout{30000};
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
        sp<DeathLinks> deathLinks;
        std::chrono::steady_clock::time_point lastHeard;
        bool inCall = false;             // a pool thread serves a call of it
        bool closing = false;            // shut down; the pool closes it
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
    void admit(base::unique_fd socket, const struct ucred& peer);
    // Closes the connections silent for the idle timeout; the time until the next may be.
    int closeIdleLocked();
    // Shuts the connection idle the longest down, of uid (or of anyone when uid is null), one
    // without death links first; false when every one of them is in a call or closing.
    bool evictIdleLocked(const uid_t* uid);
    bool evictFromLocked(ConnectionList* list, const uid_t* uid);
    void shutDownLocked(Connection* connection);
    void moveLocked(Connection* connection, ConnectionList* list);
    // One message of connection, on a pool thread; false when the connection is done.
    bool serveOne(Connection* connection, ReceiveBuffer* buffer);
    void finish(Connection* connection);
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
};

// Starts a thread with SIGINT, SIGTERM and SIGPIPE blocked, so that the host's signal
// handling stays on its main thread. 0 or an errno.
int startTransportThread(pthread_t* thread, void* (*run)(void*), void* argument);

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_SERVER_H
