/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/PatientServer.h"

#include "viewer/ClientUid.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace panelsquire {
namespace viewer {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the server is stopping.
constexpr auto kStopCheck = std::chrono::milliseconds(100);
constexpr size_t kReadBuffer = 4096;

// Waits for events on fd until deadline; true when they came.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Recomputed on every pass, so an interrupted poll does not lengthen the wait. The cast
        // truncates, so less than a millisecond left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                Clock::now());
        if (left.count() <= 0) return false;
        struct pollfd entry = {fd, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        // A hang-up or socket error also ends up here, so true means the next call on the socket
        // has something to report, not that data is there.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// An address that is neither IPv4 nor IPv6 gives an empty ip and leaves the port as it was.
void addressOf(const sockaddr_storage& address, std::string* ip, int* port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        *port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof(text));
        *port = ntohs(in->sin6_port);
    }
    *ip = text;
}

// One connection's socket. Reads share the deadline of the request being read; what a
// client sent ahead stays buffered for its next request.
class DeadlineStream : public httplib::Stream {
  public:
    DeadlineStream(int fd, std::chrono::milliseconds writeTimeout)
        : mFd(fd), mWriteTimeout(writeTimeout) {}

    // Must run before each request is processed: until the first call the deadline is the clock's
    // epoch, and reads from the socket would time out at once.
    void startRequest(Clock::time_point readDeadline) { mReadDeadline = readDeadline; }
    bool hasBuffered() const { return mBegin < mEnd; }

    bool is_readable() const override {
        return hasBuffered() || waitFor(mFd, POLLIN, mReadDeadline);
    }
    bool is_writable() const override {
        return waitFor(mFd, POLLOUT, Clock::now() + mWriteTimeout);
    }

    // Bytes already buffered are handed out without looking at the deadline. Only a read that
    // needs the socket waits, and the deadline does not move when bytes arrive, so trickling gains
    // no time.
    ssize_t read(char* ptr, size_t size) override {
        if (!hasBuffered()) {
            if (!waitFor(mFd, POLLIN, mReadDeadline)) return -1;
            ssize_t n;
            do {
                n = recv(mFd, mBuffer, sizeof(mBuffer), 0);
            } while (n < 0 && errno == EINTR);
            // Zero means the peer closed its side, negative an error. The buffer stays empty in
            // both cases.
            if (n <= 0) return n;
            mBegin = 0;
            mEnd = static_cast<size_t>(n);
        }
        // May return less than asked for. With 4096 bytes buffered, a read of 1000 leaves 3096 for
        // the next one.
        const size_t n = std::min(size, mEnd - mBegin);
        memcpy(ptr, mBuffer + mBegin, n);
        mBegin += n;
        return static_cast<ssize_t>(n);
    }

    // Unlike reads, each write gets a fresh timeout. It may send only part of the data, and the
    // count returned tells how much.
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do {
            // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise
            // SIGPIPE, which by default ends the process.
            n = send(mFd, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address = {};
        socklen_t length = sizeof(address);
        if (getpeername(mFd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            addressOf(address, &ip, &port);
        }
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address = {};
        socklen_t length = sizeof(address);
        if (getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            addressOf(address, &ip, &port);
        }
    }
    socket_t socket() const override { return mFd; }

  private:
    const int mFd;
    const std::chrono::milliseconds mWriteTimeout;
    Clock::time_point mReadDeadline;
    char mBuffer[kReadBuffer];
    size_t mBegin = 0;
    size_t mEnd = 0;
};

}  // namespace

PatientServer::PatientServer(ConnectionLimits limits) : mLimits(limits), mOwnUid(getuid()) {}

// Each true must be paired with one release of the same uid once the connection is done, or its
// slot stays taken.
bool PatientServer::admit(int64_t uid) {
    // A uid the table cannot tell is let in: the page must not fail where sock_diag is missing.
    if (uid < 0 || uid == mOwnUid) return true;
    std::lock_guard<std::mutex> guard(mCountsLock);
    // A uid seen for the first time starts at zero. With the default limit of 8, the ninth
    // simultaneous connection is refused.
    size_t& count = mForeignCounts[uid];
    if (count >= mLimits.foreignConnections) return false;
    ++count;
    return true;
}

void PatientServer::release(int64_t uid) {
    // Mirrors the test in admit: these connections were not counted, so there is nothing to give
    // back.
    if (uid < 0 || uid == mOwnUid) return;
    std::lock_guard<std::mutex> guard(mCountsLock);
    auto counted = mForeignCounts.find(uid);
    if (counted == mForeignCounts.end()) return;
    // Dropping the entry at zero keeps the map from growing with uids that have left.
    if (--counted->second == 0) mForeignCounts.erase(counted);
}

// The socket is closed on both paths: here when refused, otherwise at the end of serve.
bool PatientServer::process_and_close_socket(socket_t sock) {
    const int64_t uid = clientUid(sock);
    if (!admit(uid)) {
        close(sock);
        return false;
    }
    const bool served = serve(sock);
    release(uid);
    return served;
}

bool PatientServer::serve(socket_t sock) {
    DeadlineStream stream(sock, mLimits.writeTimeout);
    const auto opened = Clock::now();
    bool served = true;
    while (svr_sock_ != INVALID_SOCKET) {
        // The idle wait, in slices, so that a stopping server is not held by idle clients.
        const auto idleUntil = Clock::now() + mLimits.keepAliveIdle;
        // Bytes of a next request may already sit in the buffer, where poll cannot see them, so
        // the buffer is checked before waiting.
        bool arrived = stream.hasBuffered();
        while (!arrived && svr_sock_ != INVALID_SOCKET && Clock::now() < idleUntil) {
            arrived = waitFor(sock, POLLIN, std::min(idleUntil, Clock::now() + kStopCheck));
        }
        if (!arrived || svr_sock_ == INVALID_SOCKET) break;
        // The read time starts once bytes are there, so the idle wait does not use it up.
        stream.startRequest(Clock::now() + mLimits.requestReadTime);
        // Decided before the request is handled, so a request that finds the connection too old is
        // still answered, then the loop ends. At the default 20 s, one arriving at 19 s leaves the
        // connection open.
        const bool last = Clock::now() - opened >= mLimits.connectionLifetime;
        bool closed = false;
        served = process_request(stream, last, closed, nullptr);
        if (!served || closed || last) break;
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return served;
}

}  // namespace viewer
}  // namespace panelsquire
