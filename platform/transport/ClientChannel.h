/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A client's connection to one service: each call sends one message and blocks in recvmsg for
 * the reply. Calls from several threads of the client take turns. Once the service has gone,
 * every call answers DEAD_OBJECT.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_CLIENTCHANNEL_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_CLIENTCHANNEL_H

#include <android-base/unique_fd.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "transport/Message.h"
#include "transport/Parcel.h"

namespace android {
namespace hardware {
namespace transport {

class ClientChannel : public virtual RefBase {
  public:
    // Connects to name in the directory at path. Null when nothing answers there, or when the
    // directory or the peer answering is not of the directory's owner (see openClientDir).
    static sp<ClientChannel> connect(const std::string& path, const std::string& name);

    explicit ClientChannel(base::unique_fd socket) : mSocket(std::move(socket)) {}

    // Sends a call and gives its reply to readReply, which answers false for a reply it cannot
    // parse (the channel is then closed, and the call answers BAD_VALUE). OK, DEAD_OBJECT when
    // the service is gone, or another failure status.
    status_t transact(uint32_t code, const ParcelWriter& arguments,
                      const std::function<bool(ParcelReader&)>& readReply);

    bool isDead();

  private:
    std::mutex mLock;
    base::unique_fd mSocket;
    bool mDead = false;
    ReceiveBuffer mBuffer;
};

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_CLIENTCHANNEL_H
