/*
 * Copyright 2026 The PanelSquire Authors
 */

#define LOG_TAG "hidl-transport"

#include "transport/Server.h"

#include <fcntl.h>
#include <hwbinder/IPCThreadState.h>
#include <log/log.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <utility>
#include <vector>

#include "transport/Message.h"
#include "transport/SocketDir.h"

namespace android {
namespace hardware {
namespace transport {

int startTransportThread(pthread_t* thread, void* (*run)(void*), void* argument) {
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    int error = pthread_create(thread, nullptr, run, argument);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

sp<Server> Server::start(int dir, const std::string& name, const sp<TransportStub>& stub,
                         const Options& options, int* error) {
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
        unlinkat(dir, name.c_str(), 0);
        *error = -ENOMEM;
        return nullptr;
    }
    int started = server->startAccepting();
    if (started != 0) {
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

int Server::startAccepting() {
    std::lock_guard<std::mutex> guard(mLock);
    int error = startTransportThread(&mAcceptThread, &Server::acceptThread, this);
    mAcceptStarted = error == 0;
    return error;
}

void* Server::acceptThread(void* server) {
    static_cast<Server*>(server)->acceptLoop();
    return nullptr;
}

void* Server::connectionThread(void* connection) {
    Connection* self = static_cast<Connection*>(connection);
    self->server->serve(self);
    return nullptr;
}

size_t Server::connectionCount() {
    std::lock_guard<std::mutex> guard(mLock);
    return activeCountLocked();
}

size_t Server::activeCountLocked() const {
    size_t count = 0;
    for (const auto& connection : mConnections) {
        if (!connection->finished) ++count;
    }
    return count;
}

bool Server::peerAllowed(int socket, const ucred& peer) {
    if (peer.uid == geteuid()) return true;
    if (mOptions.allowedGroup == kNoGroup) return false;
    if (peer.gid == mOptions.allowedGroup) return true;
    gid_t groups[64];
    socklen_t length = sizeof(groups);
    if (getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups, &length) != 0) return false;
    for (size_t i = 0; i < length / sizeof(gid_t); ++i) {
        if (groups[i] == mOptions.allowedGroup) return true;
    }
    return false;
}

void Server::joinFinished() {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> guard(mLock);
        for (auto it = mConnections.begin(); it != mConnections.end();) {
            if ((*it)->finished) {
                finished.push_back(std::move(*it));
                it = mConnections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& connection : finished) pthread_join(connection->thread, nullptr);
}

bool Server::hasRoomLocked() const {
    return activeCountLocked() < mOptions.maxConnections;
}

bool Server::hasFinishedLocked() const {
    for (const auto& connection : mConnections) {
        if (connection->finished) return true;
    }
    return false;
}

void Server::acceptLoop() {
    for (;;) {
        joinFinished();
        {
            std::unique_lock<std::mutex> guard(mLock);
            // Wait for room for one more connection, or for a finished one to reap.
            mChanged.wait(guard,
                          [this] { return mStopping || hasRoomLocked() || hasFinishedLocked(); });
            if (mStopping) return;
            if (!hasRoomLocked()) continue;
        }

        int accepted = accept4(mListener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;
            std::unique_lock<std::mutex> guard(mLock);
            if (mStopping || error == EINVAL || error == EBADF) return;
            // Out of descriptors or memory: try again once a connection ends, or a little later.
            mChanged.wait_for(guard, std::chrono::milliseconds(100));
            continue;
        }
        base::unique_fd socket(accepted);

        ucred peer{};
        socklen_t length = sizeof(peer);
        if (getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            !peerAllowed(socket.get(), peer)) {
            ALOGW("refused a connection from pid %d uid %u", peer.pid, peer.uid);
            continue;
        }

        std::unique_ptr<Connection> connection(new (std::nothrow) Connection());
        sp<DeathLinks> deathLinks = new (std::nothrow) DeathLinks();
        if (connection == nullptr || deathLinks == nullptr) continue;
        connection->server = this;
        connection->socket = std::move(socket);
        connection->pid = peer.pid;
        connection->uid = peer.uid;
        connection->deathLinks = deathLinks;

        std::lock_guard<std::mutex> guard(mLock);
        if (mStopping) return;
        Connection* raw = connection.get();
        mConnections.push_back(std::move(connection));
        if (startTransportThread(&raw->thread, &Server::connectionThread, raw) != 0) {
            mConnections.pop_back();
        }
    }
}

void Server::serve(Connection* connection) {
    const int socket = connection->socket.get();
    ReceiveBuffer buffer;
    CallContext context{connection->deathLinks};
    for (;;) {
        uint32_t code = 0;
        ParcelReader arguments;
        if (buffer.receive(socket, &code, &arguments) != ReceiveResult::kOk) break;
        ParcelWriter reply;
        status_t status;
        {
            CallingIdentityScope identity(connection->pid, connection->uid);
            status = mStub->onTransact(code, arguments, &reply, context);
        }
        if (status != OK) break;
        if (sendMessage(socket, 0, reply) != 0) break;
    }
    // The peer sees the end before the death links run.
    shutdown(socket, SHUT_RDWR);
    connection->deathLinks->notifyDied();

    std::lock_guard<std::mutex> guard(mLock);
    connection->socket.reset();
    connection->finished = true;
    mChanged.notify_all();
}

void Server::stop() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mStopping) return;
        mStopping = true;
        mChanged.notify_all();
    }
    if (mListener.ok()) shutdown(mListener.get(), SHUT_RDWR);
    if (mAcceptStarted) pthread_join(mAcceptThread, nullptr);
    if (mDir.ok()) unlinkat(mDir.get(), mName.c_str(), 0);
    {
        std::unique_lock<std::mutex> guard(mLock);
        for (const auto& connection : mConnections) {
            if (!connection->finished) shutdown(connection->socket.get(), SHUT_RDWR);
        }
        mChanged.wait(guard, [this] { return activeCountLocked() == 0; });
    }
    joinFinished();
    mListener.reset();
    mStub->onServingStopped();
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
