/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/ClientUid.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace panelsquire {
namespace viewer {

namespace {

// Asks the kernel, over a sock_diag netlink socket, who owns the client's end of a TCP connection.
// clientUid() has describeClientSocket() turn the accepted descriptor into a lookup key as seen
// from the client, sends it as one request and takes the uid from the reply. NetlinkSocket owns
// the descriptor for that exchange, so every early return closes it. Each lookup opens its own
// socket, and calls share no state.
class NetlinkSocket {
  public:
    NetlinkSocket() : mFd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket() {
        if (mFd >= 0) close(mFd);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int get() const { return mFd; }

  private:
    const int mFd;
};

// The client's socket: its source is our peer, its destination our end.
bool describeClientSocket(int fd, inet_diag_req_v2* request) {
    sockaddr_storage local = {};
    sockaddr_storage peer = {};
    socklen_t localLength = sizeof(local);
    socklen_t peerLength = sizeof(peer);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        local.ss_family != peer.ss_family) {
        return false;
    }
    request->sdiag_family = static_cast<uint8_t>(local.ss_family);
    request->sdiag_protocol = IPPROTO_TCP;
    request->idiag_states = ~0u;
    // The kernel's cookie for the client's socket is not known here, so the lookup goes by
    // addresses and ports.
    request->id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request->id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (local.ss_family == AF_INET) {
        const auto* ours = reinterpret_cast<const sockaddr_in*>(&local);
        const auto* theirs = reinterpret_cast<const sockaddr_in*>(&peer);
        // Swapped on purpose: a client on port 40000 connected to our port 8080 is looked up as
        // source 40000, destination 8080. Ports and addresses are copied in network byte order,
        // which both structures use.
        request->id.idiag_sport = theirs->sin_port;
        request->id.idiag_dport = ours->sin_port;
        // An IPv4 address fills the first 4 of the field's 16 bytes; the others stay zero from the
        // caller's initialization.
        memcpy(request->id.idiag_src, &theirs->sin_addr, sizeof(theirs->sin_addr));
        memcpy(request->id.idiag_dst, &ours->sin_addr, sizeof(ours->sin_addr));
        return true;
    }
    if (local.ss_family == AF_INET6) {
        const auto* ours = reinterpret_cast<const sockaddr_in6*>(&local);
        const auto* theirs = reinterpret_cast<const sockaddr_in6*>(&peer);
        request->id.idiag_sport = theirs->sin6_port;
        request->id.idiag_dport = ours->sin6_port;
        memcpy(request->id.idiag_src, &theirs->sin6_addr, sizeof(theirs->sin6_addr));
        memcpy(request->id.idiag_dst, &ours->sin6_addr, sizeof(ours->sin6_addr));
        return true;
    }
    return false;
}

}  // namespace

int64_t clientUid(int fd) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message = {};
    if (!describeClientSocket(fd, &message.request)) return -1;
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without a dump flag this asks for the one socket described, not for a listing of the table.
    message.header.nlmsg_flags = NLM_F_REQUEST;

    NetlinkSocket diag;
    if (diag.get() < 0) return -1;
    // The kernel answers at once; a bound keeps a strange kernel from holding a thread.
    timeval wait = {0, 200 * 1000};
    setsockopt(diag.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    if (send(diag.get(), &message, sizeof(message), 0) != ssize_t(sizeof(message))) return -1;

    // Aligned because the reply's header is read in place through a cast pointer.
    alignas(nlmsghdr) char answer[1024];
    const ssize_t n = recv(diag.get(), answer, sizeof(answer), 0);
    if (n <= 0) return -1;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    // A lookup that fails is answered with an error message, whose type differs, so it ends in -1
    // here. The length test comes before the payload is read.
    if (!NLMSG_OK(header, static_cast<size_t>(n)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return -1;
    }
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // The 32-bit uid is widened to 64 bits, so no uid can be mistaken for the -1 of a failure.
    return found->idiag_uid;
}

}  // namespace viewer
}  // namespace panelsquire
