/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A client's connection to one service: each call sends one message and blocks in recvmsg for
 * the reply. Calls from several threads of the client take turns. Once the service has gone,
 * every call answers DEAD_OBJECT. A client may link to the service's death: a watcher thread,
 * started with the first link, waits for the connection to close (it never reads, so calls
 * keep their one system call each way) and tells the recipients.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_CLIENTCHANNEL_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_CLIENTCHANNEL_H

#include <android-base/unique_fd.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "transport/DeathLinks.h"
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

    explicit ClientChannel(base::unique_fd socket);
    ~ClientChannel() override;

    // Sends a call and gives its reply to readReply, which answers false for a reply it cannot
    // parse (the channel is then closed, and the call answers BAD_VALUE). OK, DEAD_OBJECT when
    // the service is gone, or another failure status.
    status_t transact(uint32_t code, const ParcelWriter& arguments,
                      const std::function<bool(ParcelReader&)>& readReply);

    // Links recipient to the service's death, holding it weakly. False when the service has
    // gone already or no watcher could be started.
    bool linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                     const wp<hidl::base::V1_0::IBase>& who);
    bool unlinkToDeath(const sp<hidl_death_recipient>& recipient,
                       const hidl::base::V1_0::IBase* who);

  private:
    static void* watch(void* channel);
    void markDead();

    std::mutex mLock;
    base::unique_fd mSocket;
    bool mDead = false;
    ReceiveBuffer mBuffer;

    const sp<DeathLinks> mDeathLinks;
    std::mutex mWatcherLock;
    bool mWatching = false;
    pthread_t mWatcher{};
    base::unique_fd mWakeRead;  // closing the write end ends the watcher
    base::unique_fd mWakeWrite;
};

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_CLIENTCHANNEL_H
