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

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

namespace android {
namespace hardware {
namespace transport {

namespace {

// Room for kMaxFds descriptors; more are cut off by the kernel and flag MSG_CTRUNC.
union ControlBuffer {
    char bytes[CMSG_SPACE(sizeof(int) * kMaxFds)];
    // Not used by name: it gives bytes the alignment of a cmsghdr, which the CMSG macros rely on.
    cmsghdr align;
};

// What a large body's memfd must be sealed against (the sender seals it so).
constexpr int kBodySeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;

// Every descriptor that came with a received record, owned, so that any return closes them.
std::vector<base::unique_fd> takeDescriptors(msghdr* message) {
    std::vector<base::unique_fd> fds;
    for (cmsghdr* cmsg = CMSG_FIRSTHDR(message); cmsg != nullptr;
         cmsg = CMSG_NXTHDR(message, cmsg)) {
        if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len counts the header but not the padding after the data: with two descriptors it
        // is CMSG_LEN(0) + 8, and 8 / 4 gives 2.
        size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const int* slots = reinterpret_cast<const int*>(CMSG_DATA(cmsg));
        for (size_t i = 0; i < count; ++i) {
            int fd;
            memcpy(&fd, slots + i, sizeof(fd));
            fds.emplace_back(fd);
        }
    }
    return fds;
}

bool isSealedBody(int fd, uint64_t size) {
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    // The size must match exactly: receive maps as many bytes as the header announced, and
    // touching a mapped page beyond the file's end raises SIGBUS.
    if (static_cast<uint64_t>(status.st_size) != size) return false;
    int seals = fcntl(fd, F_GET_SEALS);
    // A file that cannot be sealed gives -1, which would pass the mask test, hence the check of
    // the sign. All three seals must be there, not just one.
    return seals >= 0 && (seals & kBodySeals) == kBodySeals;
}

}  // namespace

int sendMessage(int socket, uint32_t code, const ParcelWriter& body) {
    const std::vector<base::unique_fd>& fds = body.fds();
    const size_t size = body.size();
    MessageHeader header{code, 0, size};

    base::unique_fd largeBody;
    std::vector<iovec> parts;
    if (!body.ok()) return -ENOMEM;
    if (size > kMaxInlineBody) {
        // The memfd takes one of the kMaxFds places: a 70000-byte body can go with 3 descriptors
        // (3 + 1 = 4) but not with 4.
        if (size > kMaxBody || fds.size() + 1 > kMaxFds) return -EMSGSIZE;
        largeBody = body.sealedMemfd();
        if (!largeBody.ok()) return -ENOMEM;
        header.flags = kFlagBodyInFd;
        parts.push_back({&header, sizeof(header)});
    } else {
        if (fds.size() > kMaxFds) return -EMSGSIZE;
        parts = body.parts();
        // The insert may move the array, so its address is taken only after this.
        parts.insert(parts.begin(), iovec{&header, sizeof(header)});
    }

    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = parts.size();

    ControlBuffer control;
    size_t fdCount = fds.size() + (largeBody.ok() ? 1 : 0);
    if (fdCount > 0) {
        memset(&control, 0, sizeof(control));
        message.msg_control = control.bytes;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
        cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        // This length leaves out the padding at the end, while msg_controllen includes it: for one
        // descriptor on 64-bit Linux they are 20 and 24.
        cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
        int* slots = reinterpret_cast<int*>(CMSG_DATA(cmsg));
        size_t next = 0;
        // With kFlagBodyInFd set, receive takes the first descriptor for the body, so the memfd
        // must come before the writer's own.
        if (largeBody.ok()) slots[next++] = largeBody.get();
        for (const base::unique_fd& fd : fds) slots[next++] = fd.get();
    }

    for (;;) {
        ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
        // A SOCK_SEQPACKET record goes whole or not at all, so there is no partial send to carry
        // on from.
        if (sent >= 0) return 0;
        if (errno != EINTR) return -errno;
    }
}

ReceiveBuffer::~ReceiveBuffer() {
    release();
}

void ReceiveBuffer::release() {
    // Drops only this buffer's share: a reader that took the holder through readBytesHeld keeps
    // the mapping in place.
    mMapped.reset();
}

ReceiveResult ReceiveBuffer::receiveRecord(int socket, ReceiveWait wait,
                                           std::vector<base::unique_fd>* fds, size_t* got) {
    // Not filled: the kernel writes every byte that is read.
    if (mRecord == nullptr) {
        mRecord.reset(new (std::nothrow) uint8_t[kMaxRecord]);
        if (mRecord == nullptr) return ReceiveResult::kClosed;
    }
    iovec part{mRecord.get(), kMaxRecord};
    ControlBuffer control;
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof(control.bytes);

    ssize_t received;
    do {
        received = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR && wait == ReceiveWait::kUntilMessage);
    if (received < 0 && wait == ReceiveWait::kOneRead) {
        if (errno == EINTR) return ReceiveResult::kInterrupted;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ReceiveResult::kTimedOut;
    }
    // Under kUntilMessage a receive timeout set on the socket ends here too, as kClosed, since
    // kTimedOut is only for kOneRead.
    if (received < 0) return ReceiveResult::kClosed;
    *fds = takeDescriptors(&message);
    // An empty record cannot be told from the peer's end of stream: either ends the connection.
    if (received == 0) return ReceiveResult::kClosed;
    // Checked after the descriptors were taken: those that did arrive are then owned by the
    // caller's vector and get closed with it.
    if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return ReceiveResult::kMalformed;
    *got = static_cast<size_t>(received);
    return ReceiveResult::kOk;
}

ReceiveResult ReceiveBuffer::receive(int socket, const BodyLimit& limit, uint32_t* code,
                                     ParcelReader* body, ReceiveWait wait) {
    // Done before the wait, so a large body is not kept mapped while the connection is idle.
    // Anything still read in place from the last message is invalid from here.
    release();
    *body = ParcelReader();

    // The record whole, in one read: any return below closes the descriptors it carried.
    std::vector<base::unique_fd> fds;
    size_t got = 0;
    ReceiveResult result = receiveRecord(socket, wait, &fds, &got);
    if (result != ReceiveResult::kOk) return result;
    if (got < sizeof(MessageHeader)) return ReceiveResult::kMalformed;

    MessageHeader header;
    memcpy(&header, mRecord.get(), sizeof(header));
    const bool inFd = header.flags == kFlagBodyInFd;
    if (header.flags != 0 && !inFd) return ReceiveResult::kMalformed;
    if (header.bodySize > kMaxBody || header.bodySize > limit(header.code)) {
        return ReceiveResult::kMalformed;
    }
    // Each size has one permitted form: 65536 bytes must come in the record, 65537 in a memfd. A
    // flag that disagrees with the size is refused.
    if (inFd != (header.bodySize > kMaxInlineBody)) return ReceiveResult::kMalformed;
    // The header takes 16 bytes, so a 100-byte inline body needs a record of exactly 116, and a
    // body in a memfd a record of exactly 16.
    if (got != sizeof(header) + (inFd ? 0 : header.bodySize)) return ReceiveResult::kMalformed;

    if (!inFd) {
        *code = header.code;
        *body = ParcelReader(mRecord.get() + sizeof(header), header.bodySize, std::move(fds));
        return ReceiveResult::kOk;
    }

    if (fds.empty() || !isSealedBody(fds.front().get(), header.bodySize)) {
        return ReceiveResult::kMalformed;
    }
    void* mapped = mmap(nullptr, header.bodySize, PROT_READ, MAP_SHARED, fds.front().get(), 0);
    if (mapped == MAP_FAILED) return ReceiveResult::kMalformed;
    const size_t mappedSize = header.bodySize;
    // munmap needs the length, so the deleter carries it: the last share may go long after this
    // header is gone.
    mMapped = std::shared_ptr<const void>(mapped, [mappedSize](const void* p) {
        munmap(const_cast<void*>(p), mappedSize);
    });
    // Closes the memfd, whose mapping stays valid without it. What remains are the sender's own
    // descriptors, so takeFd starts at the first of them and consumedAll does not count the memfd.
    fds.erase(fds.begin());
    *code = header.code;
    *body = ParcelReader(static_cast<const uint8_t*>(mapped), mappedSize, std::move(fds), mMapped);
    return ReceiveResult::kOk;
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
