/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Serves one registered object on its socket. An accept thread takes connections; each
 * connection gets a thread of its own that blocks in recvmsg, runs each call as the peer (pid
 * and uid from SO_PEERCRED) and sends the reply: calls of one client are served in order, calls
 * of several clients on several threads. A peer of another user (and not of the allowed group)
 * is refused. A malformed message drops its connection only. When a connection closes, the
 * death links made over it fire on its thread.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_SERVER_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_SERVER_H

#include <android-base/unique_fd.h>
#include <pthread.h>
#include <sys/types.h>
#include <utils/RefBase.h>

#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "transport/DeathLinks.h"
#include "transport/TransportStub.h"

namespace android {
namespace hardware {
namespace transport {

class Server : public virtual RefBase {
  public:
    struct Options {
        gid_t allowedGroup;     // also allowed besides the service's own user, or kNoGroup
        size_t maxConnections;  // served at once; more wait in the listen queue
    };

    // Listens on name in the opened directory dir and starts accepting. Null with *error set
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

    // Connections being served now.
    size_t connectionCount();

  private:
    struct Connection {
        Server* server = nullptr;
        base::unique_fd socket;
        pid_t pid = 0;
        uid_t uid = 0;
        sp<DeathLinks> deathLinks;
        pthread_t thread{};
        // Set, and the socket closed, by the connection's own thread as it ends; the thread is
        // joined later, by the accept thread before its next accept or by stop.
        bool finished = false;
    };

    // Returns 0 or an errno.
    int startAccepting();
    static void* acceptThread(void* server);
    static void* connectionThread(void* connection);
    void acceptLoop();
    void serve(Connection* connection);
    bool peerAllowed(int socket, const struct ucred& peer);
    void joinFinished();
    size_t activeCountLocked() const;  // connections whose thread still serves
    bool hasRoomLocked() const;
    bool hasFinishedLocked() const;

    base::unique_fd mDir;
    const std::string mName;
    base::unique_fd mListener;
    const sp<TransportStub> mStub;
    const Options mOptions;

    std::mutex mLock;
    std::condition_variable mChanged;
    bool mStopping = false;
    pthread_t mAcceptThread{};
    bool mAcceptStarted = false;
    std::list<std::unique_ptr<Connection>> mConnections;
};

// Starts a thread with SIGINT, SIGTERM and SIGPIPE blocked, so that the host's signal
// handling stays on its main thread. 0 or an errno.
int startTransportThread(pthread_t* thread, void* (*run)(void*), void* argument);

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_SERVER_H
