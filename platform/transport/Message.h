/*
 * Copyright 2026 The PanelSquire Authors
 *
 * One transport message is one SOCK_SEQPACKET record: a header, then the body, with the
 * body's descriptors as SCM_RIGHTS. A body too large for one record travels in a sealed memfd
 * that is the first descriptor; the receiver maps it rather than reading it. Every limit is
 * checked on receipt, the body's size against its method's maximum from the header before a
 * large body is mapped (a record, at most kMaxRecord bytes, is taken whole in one read and
 * checked before anything else is done with it); a message that breaks one is malformed, and
 * every descriptor that came with it is closed.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_MESSAGE_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_MESSAGE_H

#include <android-base/unique_fd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "transport/Parcel.h"

namespace android {
namespace hardware {
namespace transport {

// Bodies above kMaxInlineBody (Parcel.h) travel in a memfd, up to this size.
constexpr uint64_t kMaxBody = 64 * 1024 * 1024;
// Descriptors per message, the memfd of a large body included.
constexpr size_t kMaxFds = 4;

struct MessageHeader {
    uint32_t code;  // the method of a call; 0 in a reply
    uint32_t flags;
    uint64_t bodySize;
};

// The largest record a well-formed message is.
constexpr size_t kMaxRecord = sizeof(MessageHeader) + kMaxInlineBody;

constexpr uint32_t kFlagBodyInFd = 1;

// The server's only message that is not a reply: sent in place of serving a connection that
// is beyond its limits, just before closing it.
constexpr uint32_t kRefusedCode = 0xFFFFFFFFu;
// Sent, when it fits at once, to a connection the server closes while it is open (idle for
// too long, or to make room): its client can tell that from the server going away.
constexpr uint32_t kClosedCode = 0xFFFFFFFEu;

// The largest body a message with this code may carry (at most kMaxBody).
using BodyLimit = std::function<uint64_t(uint32_t code)>;

enum class ReceiveResult {
    kOk,
    kClosed,       // the peer closed its end, sent an empty record, or the connection failed
    kMalformed,    // the message broke a limit; its descriptors were closed
    kTimedOut,     // kOneRead only: the socket's receive timeout passed with nothing
    kInterrupted,  // kOneRead only: a signal came first
};

// How a receive waits: through signals until a message comes, or for one read, which ends
// at the socket's receive timeout (SO_RCVTIMEO) or a signal, for a caller that keeps its own
// deadline.
enum class ReceiveWait { kUntilMessage, kOneRead };

// Where the messages of one reader are received, reused from message to message. The record
// buffer holds the largest record, so that a message takes one read; it is allocated on the
// first receive and never filled, so only the pages that records have reached are resident.
// A large body's mapping lasts until the next receive or release, or for as long as a reader
// of it shares its holder (ParcelReader::readBytesHeld).
class ReceiveBuffer {
  public:
    ReceiveBuffer() = default;
    ~ReceiveBuffer();
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;

    // Receives one message. On kOk, body reads the message in place until the next receive
    // or release.
    ReceiveResult receive(int socket, const BodyLimit& limit, uint32_t* code, ParcelReader* body,
                          ReceiveWait wait = ReceiveWait::kUntilMessage);

    // Gives back the last message's large body.
    void release();

  private:
    ReceiveResult receiveRecord(int socket, ReceiveWait wait, std::vector<base::unique_fd>* fds,
                                size_t* got);

    std::unique_ptr<uint8_t[]> mRecord;  // kMaxRecord bytes once allocated
    std::shared_ptr<const void> mMapped;  // unmaps the large body when the last share goes
};

// Sends one message; 0, or a negative errno (-EPIPE or -ECONNRESET when the peer is gone).
// A large body's bytes are written once, straight from the writer's parts into the memfd.
int sendMessage(int socket, uint32_t code, const ParcelWriter& body);

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_MESSAGE_H
