/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "transport/ClientChannel.h"

#include <sys/socket.h>

#include <cerrno>
#include <new>

#include "transport/SocketDir.h"

namespace android {
namespace hardware {
namespace transport {

sp<ClientChannel> ClientChannel::connect(const std::string& path, const std::string& name) {
    base::unique_fd dir;
    if (openClientDir(path, &dir) != 0) return nullptr;
    base::unique_fd socket;
    if (connectAt(dir.get(), name, &socket) != 0) return nullptr;
    // Only the directory's owner may answer on its sockets.
    if (!peerOwnsDir(socket.get(), dir.get())) return nullptr;
    return new (std::nothrow) ClientChannel(std::move(socket));
}

bool ClientChannel::isDead() {
    std::lock_guard<std::mutex> guard(mLock);
    return mDead;
}

status_t ClientChannel::transact(uint32_t code, const ParcelWriter& arguments,
                                 const std::function<bool(ParcelReader&)>& readReply) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mDead) return DEAD_OBJECT;

    int sent = sendMessage(mSocket.get(), code, arguments);
    if (sent != 0) {
        if (sent == -EMSGSIZE || sent == -ENOMEM) return sent;
        mDead = true;
        return DEAD_OBJECT;
    }

    uint32_t replyCode = 0;
    ParcelReader reply;
    ReceiveResult received = mBuffer.receive(mSocket.get(), &replyCode, &reply);
    if (received == ReceiveResult::kClosed) {
        mDead = true;
        return DEAD_OBJECT;
    }
    if (received != ReceiveResult::kOk || replyCode != 0 || !readReply(reply) ||
        !reply.consumedAll()) {
        // Out of step with the service: no later reply could be trusted.
        mDead = true;
        shutdown(mSocket.get(), SHUT_RDWR);
        return BAD_VALUE;
    }
    return OK;
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
