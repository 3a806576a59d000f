/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A client's connection to one service: each call sends one message and waits for the reply,
 * for at most the call timeout. Calls from several threads of the client take turns. Once the
 * service has gone, has not answered in time or has refused the connection, every call
 * answers DEAD_OBJECT (failureStatus says which). A client may link to the service's death: a
 * watcher thread, started with the first link, waits for the connection to close (it never reads,
 * so calls keep their one system call each way) and tells the recipients.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_CLIENTCHANNEL_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_CLIENTCHANNEL_H

#include <android-base/unique_fd.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <hidl/Status.h>

#include "transport/DeathLinks.h"
#include "transport/Message.h"
#include "transport/Parcel.h"

namespace android {
namespace hardware {
namespace transport {

// How long a call waits for its reply unless told otherwise.
constexpr std::chrono::milliseconds kDefaultCallTimeout{60000};

// What transact answers, besides DEAD_OBJECT, when the service is out of reach.
constexpr status_t kCallTimedOut = TIMED_OUT;
constexpr status_t kConnectionRefused = -ECONNREFUSED;
constexpr status_t kConnectionClosed = -ECONNABORTED;  // the service closed it, and stays

class ClientChannel : public virtual RefBase {
  public:
    // Connects to name in the directory at path. Null when nothing answers there, or when the
    // directory or the peer answering is not of the directory's owner (see openClientDir).
    static sp<ClientChannel> connect(const std::string& path, const std::string& name);

    explicit ClientChannel(base::unique_fd socket);
    ~ClientChannel() override;

    // Sends a call and gives its reply to readReply, which answers false for a reply it cannot
    // parse (the channel is then closed, and the call answers BAD_VALUE). OK; DEAD_OBJECT when
    // the service is gone; kCallTimedOut when no reply came within the call timeout, and
    // kConnectionRefused when the service refused the connection (both close the channel);
    // kConnectionClosed when the service closed this connection while going on serving
    // others; or another failure status.
    status_t transact(uint32_t code, const ParcelWriter& arguments,
                      const std::function<bool(ParcelReader&)>& readReply);

    // How long each later call waits for its reply; zero or less waits for ever.
    void setCallTimeout(std::chrono::milliseconds timeout);

    // False once a call has found the service gone, or the service has closed its end.
    bool isOpen();

    // The Return status of a failed transact: a dead object for each way the service is out
    // of reach, with a text that says which.
    static Status failureStatus(status_t transactResult);

    // Links recipient to the service's death, holding it weakly. False when the service has
    // gone already or no watcher could be started.
    bool linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                     const wp<hidl::base::V1_0::IBase>& who);
    bool unlinkToDeath(const sp<hidl_death_recipient>& recipient,
                       const hidl::base::V1_0::IBase* who);

  private:
    static void* watch(void* channel);
    void markDead();
    // Receives the reply to the call sent at sentAt, within the call timeout: kTimedOut when
    // it passed first.
    ReceiveResult receiveReply(std::chrono::steady_clock::time_point sentAt, uint32_t* code,
                               ParcelReader* reply);
    // True once a reply is there to read; false when deadline passed first.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    // The socket's receive timeout is the call timeout: a call waits in one read.
    void applyCallTimeoutLocked();
    // After a failed send or an end: what the notice the server may have left before closing
    // says (kConnectionRefused or kConnectionClosed), or DEAD_OBJECT.
    status_t noticeLeft();

    std::mutex mLock;
    base::unique_fd mSocket;
    bool mDead = false;
    status_t mDeadStatus = DEAD_OBJECT;  // what every call answers once dead
    std::chrono::milliseconds mCallTimeout = kDefaultCallTimeout;
    bool mReadTimesOut = false;  // the socket's receive timeout is the call timeout
    ReceiveBuffer mBuffer;

    const sp<DeathLinks> mDeathLinks;
    // The watcher is detached: a connection that died may stay open for the life of the
    // process, and a finished thread must not wait that long to be joined. The channel waits
    // on this instead, which the watcher holds so that it outlives a channel that ends on it.
    struct WatcherEnd {
        std::mutex lock;
        std::condition_variable ended;
        bool running = true;
    };

    std::mutex mWatcherLock;
    bool mWatching = false;
    pthread_t mWatcher{};
    std::shared_ptr<WatcherEnd> mWatcherEnd;
    base::unique_fd mWakeRead;  // closing the write end ends the watcher
    base::unique_fd mWakeWrite;
};

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_CLIENTCHANNEL_H
