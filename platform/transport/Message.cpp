/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "transport/Message.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace android {
namespace hardware {
namespace transport {

namespace {

// Room for kMaxFds descriptors; more are cut off by the kernel and flag MSG_CTRUNC.
union ControlBuffer {
    char bytes[CMSG_SPACE(sizeof(int) * kMaxFds)];
    cmsghdr align;
};

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool readAllAt(int fd, uint8_t* data, size_t size) {
    off_t offset = 0;
    while (size > 0) {
        ssize_t got = pread(fd, data, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// A memfd holding the body, for bodies too large for one record.
base::unique_fd bodyInMemfd(const std::vector<uint8_t>& body) {
    base::unique_fd fd(memfd_create("transport-body", MFD_CLOEXEC));
    if (!fd.ok()) return fd;
    if (!writeAll(fd.get(), body.data(), body.size())) return base::unique_fd();
    return fd;
}

}  // namespace

int sendMessage(int socket, uint32_t code, const ParcelWriter& body) {
    const std::vector<uint8_t>& bytes = body.data();
    const std::vector<base::unique_fd>& fds = body.fds();
    MessageHeader header{code, 0, bytes.size()};

    base::unique_fd largeBody;
    if (bytes.size() > kMaxInlineBody) {
        if (bytes.size() > kMaxBody || fds.size() + 1 > kMaxFds) return -EMSGSIZE;
        largeBody = bodyInMemfd(bytes);
        if (!largeBody.ok()) return -ENOMEM;
        header.flags = kFlagBodyInFd;
    } else if (fds.size() > kMaxFds) {
        return -EMSGSIZE;
    }

    iovec parts[2];
    parts[0] = {&header, sizeof(header)};
    parts[1] = {const_cast<uint8_t*>(bytes.data()), largeBody.ok() ? 0 : bytes.size()};

    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = parts[1].iov_len > 0 ? 2 : 1;

    ControlBuffer control;
    size_t fdCount = fds.size() + (largeBody.ok() ? 1 : 0);
    if (fdCount > 0) {
        memset(&control, 0, sizeof(control));
        message.msg_control = control.bytes;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
        cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
        int* slots = reinterpret_cast<int*>(CMSG_DATA(cmsg));
        size_t next = 0;
        if (largeBody.ok()) slots[next++] = largeBody.get();
        for (const base::unique_fd& fd : fds) slots[next++] = fd.get();
    }

    for (;;) {
        ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent >= 0) return 0;
        if (errno != EINTR) return -errno;
    }
}

ReceiveResult ReceiveBuffer::receive(int socket, uint32_t* code, ParcelReader* body) {
    // A large body of the last message is not kept for the life of the connection.
    if (!mLargeBody.empty()) std::vector<uint8_t>().swap(mLargeBody);

    iovec part{mRecord.data(), mRecord.size()};
    ControlBuffer control;
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof(control.bytes);

    ssize_t got;
    do {
        got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return ReceiveResult::kClosed;

    // Take ownership of every descriptor first, so that each is closed on any return below:
    // an empty record may carry descriptors too.
    std::vector<base::unique_fd> fds;
    for (cmsghdr* cmsg = CMSG_FIRSTHDR(&message); cmsg != nullptr;
         cmsg = CMSG_NXTHDR(&message, cmsg)) {
        if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS) continue;
        size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const int* slots = reinterpret_cast<const int*>(CMSG_DATA(cmsg));
        for (size_t i = 0; i < count; ++i) {
            int fd;
            memcpy(&fd, slots + i, sizeof(fd));
            fds.emplace_back(fd);
        }
    }
    // An empty record cannot be told from the peer's end of stream: either ends the connection.
    if (got == 0) return ReceiveResult::kClosed;
    if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return ReceiveResult::kMalformed;
    if (static_cast<size_t>(got) < sizeof(MessageHeader)) return ReceiveResult::kMalformed;

    MessageHeader header;
    memcpy(&header, mRecord.data(), sizeof(header));
    size_t inlineSize = static_cast<size_t>(got) - sizeof(MessageHeader);

    if (header.flags == 0) {
        if (header.bodySize != inlineSize) return ReceiveResult::kMalformed;
        *code = header.code;
        *body = ParcelReader(mRecord.data() + sizeof(MessageHeader), inlineSize, std::move(fds));
        return ReceiveResult::kOk;
    }

    if (header.flags != kFlagBodyInFd || inlineSize != 0 || fds.empty()) {
        return ReceiveResult::kMalformed;
    }
    if (header.bodySize <= kMaxInlineBody || header.bodySize > kMaxBody) {
        return ReceiveResult::kMalformed;
    }
    base::unique_fd bodyFd = std::move(fds.front());
    fds.erase(fds.begin());
    struct stat status;
    if (fstat(bodyFd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uint64_t>(status.st_size) != header.bodySize) {
        return ReceiveResult::kMalformed;
    }
    mLargeBody.resize(header.bodySize);
    if (!readAllAt(bodyFd.get(), mLargeBody.data(), mLargeBody.size())) {
        return ReceiveResult::kMalformed;
    }
    *code = header.code;
    *body = ParcelReader(mLargeBody.data(), mLargeBody.size(), std::move(fds));
    return ReceiveResult::kOk;
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
