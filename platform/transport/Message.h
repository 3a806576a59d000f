/*
 * Copyright 2026 The PanelSquire Authors
 *
 * One transport message is one SOCK_SEQPACKET record: a header, then the body, with the
 * body's descriptors as SCM_RIGHTS. A body too large for one record travels in a memfd that
 * is the first descriptor. Every limit is checked on receipt; a message that breaks one is
 * malformed and its descriptors are closed.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_MESSAGE_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_MESSAGE_H

#include <android-base/unique_fd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/Parcel.h"

namespace android {
namespace hardware {
namespace transport {

// Bodies up to this size travel in the record itself.
constexpr size_t kMaxInlineBody = 64 * 1024;
// Bodies above it travel in a memfd, up to this size.
constexpr uint64_t kMaxBody = 64 * 1024 * 1024;
// Descriptors per message, the memfd of a large body included.
constexpr size_t kMaxFds = 4;

struct MessageHeader {
    uint32_t code;  // the method of a call; 0 in a reply
    uint32_t flags;
    uint64_t bodySize;
};

constexpr uint32_t kFlagBodyInFd = 1;

enum class ReceiveResult {
    kOk,
    kClosed,     // the peer closed its end, or the connection failed
    kMalformed,  // the message broke a limit; its descriptors were closed
};

// Where messages of one connection are received: allocated once, reused for every message.
class ReceiveBuffer {
  public:
    ReceiveBuffer() : mRecord(sizeof(MessageHeader) + kMaxInlineBody) {}

    // Receives one message. On kOk, body reads the message in place until the next receive.
    ReceiveResult receive(int socket, uint32_t* code, ParcelReader* body);

  private:
    std::vector<uint8_t> mRecord;
    std::vector<uint8_t> mLargeBody;
};

// Sends one message; 0, or a negative errno (-EPIPE or -ECONNRESET when the peer is gone).
int sendMessage(int socket, uint32_t code, const ParcelWriter& body);

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_MESSAGE_H
