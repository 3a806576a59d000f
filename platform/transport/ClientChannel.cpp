/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "transport/ClientChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "transport/Server.h"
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

ClientChannel::ClientChannel(base::unique_fd socket)
    : mSocket(std::move(socket)), mDeathLinks(new DeathLinks()) {}

ClientChannel::~ClientChannel() {
    std::lock_guard<std::mutex> guard(mWatcherLock);
    if (!mWatching) return;
    mWakeWrite.reset();
    // The last reference may go on the watcher itself, from a recipient.
    if (pthread_equal(mWatcher, pthread_self())) {
        pthread_detach(mWatcher);
    } else {
        pthread_join(mWatcher, nullptr);
    }
}

void* ClientChannel::watch(void* channel) {
    ClientChannel* self = static_cast<ClientChannel*>(channel);
    pollfd waiting[2] = {{self->mSocket.get(), POLLRDHUP, 0}, {self->mWakeRead.get(), POLLIN, 0}};
    for (;;) {
        int ready = poll(waiting, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || waiting[1].revents != 0) return nullptr;  // the channel is going
        if (waiting[0].revents != 0) break;
    }
    self->markDead();
    return nullptr;
}

void ClientChannel::markDead() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        mDead = true;
    }
    mDeathLinks->notifyDied();
}

bool ClientChannel::linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                                const wp<hidl::base::V1_0::IBase>& who) {
    {
        std::lock_guard<std::mutex> guard(mWatcherLock);
        if (!mWatching) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) return false;
            mWakeRead.reset(ends[0]);
            mWakeWrite.reset(ends[1]);
            if (startTransportThread(&mWatcher, &ClientChannel::watch, this) != 0) return false;
            mWatching = true;
        }
    }
    return mDeathLinks->link(recipient, cookie, who);
}

bool ClientChannel::unlinkToDeath(const sp<hidl_death_recipient>& recipient,
                                  const hidl::base::V1_0::IBase* who) {
    return mDeathLinks->unlink(recipient, who);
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
