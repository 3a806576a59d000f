/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Any record, with any descriptors, through the transport's message decoder and then the
 * body's readers, as the server and the client receive messages. The record goes over a real
 * SOCK_SEQPACKET pair. Whatever it holds, the process ends each input with exactly the
 * descriptors it started with: a message that is dropped closes every descriptor it brought.
 *
 * An input is laid out as:
 *   byte 0      descriptors: bits 0-2 how many (at most 6), bits 3-4 the first one's kind
 *               (0 a pipe, 1 a small sealed memfd, 2 the body in a sealed memfd, 3 the body
 *               in a writable memfd; the others are pipes); bit 5 the server's limits (the
 *               method's maximum) rather than the client's
 *   byte 1      the record: 0 whole, 1 empty, n >= 2 only its first n - 2 bytes
 *   bytes 2-17  the header as it goes on the wire (code, flags, body size)
 *   byte 18     how many reads of the body follow, then one byte for each
 *   the rest    the body
 */

#include <dirent.h>
#include <fcntl.h>
#include <hidl/HidlSupport.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interface/InterfaceParcel.h"
#include "transport/Message.h"
#include "transport/Parcel.h"

namespace {

using ::android::base::unique_fd;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::transport::kMaxBody;
using ::android::hardware::transport::MessageHeader;
using ::android::hardware::transport::ParcelReader;
using ::android::hardware::transport::ReceiveBuffer;
using ::android::hardware::transport::ReceiveResult;
namespace interface = ::vendor::orv::hardware::glintpad::panelsquire::V1_0;

constexpr size_t kMaxFds = 6;
// A body memfd is never made larger than this, whatever the header declares.
constexpr uint64_t kMaxMemfdBody = 256 * 1024;

int openDescriptorCount() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) abort();
    int count = 0;
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}

unique_fd memfdHolding(const uint8_t* bytes, size_t available, uint64_t size, bool sealed) {
    unique_fd fd(memfd_create("fuzz-body", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.ok()) abort();
    size = std::min(size, kMaxMemfdBody);
    if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0) abort();
    size_t copied = std::min<size_t>(available, size);
    if (copied > 0 && pwrite(fd.get(), bytes, copied, 0) != static_cast<ssize_t>(copied)) abort();
    if (sealed && fcntl(fd.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW) != 0) {
        abort();
    }
    return fd;
}

// Descriptors of the kinds the first byte asks for; the pipes' other ends close at once.
std::vector<unique_fd> makeDescriptors(uint8_t shape, uint64_t declared, const uint8_t* body,
                                       size_t bodySize) {
    std::vector<unique_fd> fds;
    size_t count = std::min<size_t>(shape & 7, kMaxFds);
    for (size_t i = 0; i < count; ++i) {
        int kind = i == 0 ? (shape >> 3) & 3 : 0;
        if (kind == 1) {
            fds.push_back(memfdHolding(nullptr, 0, 4096, true));
        } else if (kind == 2 || kind == 3) {
            fds.push_back(memfdHolding(body, bodySize, declared, kind == 2));
        } else {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) abort();
            close(ends[0]);
            fds.emplace_back(ends[1]);
        }
    }
    return fds;
}

bool sendRecord(int socket, const std::vector<uint8_t>& record, const std::vector<unique_fd>& fds) {
    iovec part{const_cast<uint8_t*>(record.data()), record.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
    if (!fds.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        int* slots = reinterpret_cast<int*>(CMSG_DATA(cmsg));
        for (size_t i = 0; i < fds.size(); ++i) slots[i] = fds[i].get();
    }
    return sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0;
}

// Reads the body as the readers of calls and replies do, in the order the input says.
void readBody(ParcelReader* body, const uint8_t* reads, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int32_t value32;
        uint64_t value64;
        bool flag;
        hidl_string text;
        hidl_vec<uint8_t> bytes;
        unique_fd fd;
        hidl_memory memory;
        switch (reads[i] % 8) {
            case 0:
                body->readInt32(&value32);
                break;
            case 1:
                body->readUint64(&value64);
                break;
            case 2:
                body->readBool(&flag);
                break;
            case 3:
                if (body->readString(&text) && text.size() > 0) {
                    volatile char last = text.c_str()[text.size() - 1];
                    (void)last;
                }
                break;
            case 4:
                body->readBytes(&bytes);
                break;
            case 5:
                if (body->readBytesInPlace(&bytes) && bytes.size() > 0) {
                    volatile uint8_t last = bytes[bytes.size() - 1];
                    (void)last;
                }
                break;
            case 6:
                body->takeFd(&fd);
                break;
            case 7:
                interface::readMemory(body, &memory);
                break;
        }
    }
    body->consumedAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kPrefix = 2 + sizeof(MessageHeader) + 1;
    if (size < kPrefix) return 0;
    const uint8_t shape = data[0];
    const uint8_t cut = data[1];
    MessageHeader header;
    memcpy(&header, data + 2, sizeof(header));
    const size_t readCount = std::min<size_t>(data[kPrefix - 1], size - kPrefix);
    const uint8_t* reads = data + kPrefix;
    const uint8_t* body = reads + readCount;
    const size_t bodySize = size - kPrefix - readCount;

    const int before = openDescriptorCount();
    {
        std::vector<uint8_t> record(data + 2, data + 2 + sizeof(header));
        record.insert(record.end(), body, body + bodySize);
        if (cut == 1) record.clear();
        if (cut >= 2) record.resize(std::min<size_t>(record.size(), cut - 2));

        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) abort();
        unique_fd sender(ends[0]);
        unique_fd receiver(ends[1]);
        std::vector<unique_fd> fds = makeDescriptors(shape, header.bodySize, body, bodySize);
        bool sent = sendRecord(sender.get(), record, fds);
        fds.clear();
        // The receiver never waits: a record that could not be sent is not waited for.
        sender.reset();

        if (sent) {
            const bool serverLimits = (shape & 0x20) != 0;
            ReceiveBuffer buffer;
            uint32_t code = 0;
            ParcelReader reader;
            ReceiveResult result = buffer.receive(
                    receiver.get(),
                    [serverLimits](uint32_t method) {
                        return serverLimits ? interface::maxArgumentsSizeOf(method) : kMaxBody;
                    },
                    &code, &reader);
            if (result == ReceiveResult::kOk) readBody(&reader, reads, readCount);
        }
    }
    const int after = openDescriptorCount();
    if (after != before) {
        fprintf(stderr, "descriptors before %d, after %d\n", before, after);
        abort();
    }
    return 0;
}
