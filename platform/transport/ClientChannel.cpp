/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "transport/ClientChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

#include "transport/Server.h"
#include "transport/SocketDir.h"
#include "transport/StatusAccess.h"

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
    : mSocket(std::move(socket)), mDeathLinks(new DeathLinks()) {
    applyCallTimeoutLocked();
}

ClientChannel::~ClientChannel() {
    std::lock_guard<std::mutex> guard(mWatcherLock);
    if (!mWatching) return;
    mWakeWrite.reset();
    // The last reference may go on the watcher itself, from a recipient: it touches nothing
    // of the channel after that.
    if (pthread_equal(mWatcher, pthread_self())) return;
    std::unique_lock<std::mutex> end(mWatcherEnd->lock);
    mWatcherEnd->ended.wait(end, [this] { return !mWatcherEnd->running; });
}

void* ClientChannel::watch(void* channel) {
    ClientChannel* self = static_cast<ClientChannel*>(channel);
    // Taken first: the channel waits for its end before it goes.
    const std::shared_ptr<WatcherEnd> end = self->mWatcherEnd;
    pollfd waiting[2] = {{self->mSocket.get(), POLLRDHUP, 0}, {self->mWakeRead.get(), POLLIN, 0}};
    bool died = false;
    for (;;) {
        int ready = poll(waiting, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || waiting[1].revents != 0) break;  // the channel is going
        if (waiting[0].revents != 0) {
            died = true;
            break;
        }
    }
    if (died) self->markDead();
    std::lock_guard<std::mutex> guard(end->lock);
    end->running = false;
    end->ended.notify_all();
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
            mWatcherEnd = std::make_shared<WatcherEnd>();
            if (startTransportThread(&mWatcher, &ClientChannel::watch, this) != 0) return false;
            pthread_detach(mWatcher);
            mWatching = true;
        }
    }
    return mDeathLinks->link(recipient, cookie, who);
}

bool ClientChannel::unlinkToDeath(const sp<hidl_death_recipient>& recipient,
                                  const hidl::base::V1_0::IBase* who) {
    return mDeathLinks->unlink(recipient, who);
}

void ClientChannel::setCallTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard<std::mutex> guard(mLock);
    mCallTimeout = timeout;
    applyCallTimeoutLocked();
}

void ClientChannel::applyCallTimeoutLocked() {
    timeval wait{};  // zero: no timeout
    if (mCallTimeout.count() > 0) {
        wait.tv_sec = static_cast<time_t>(mCallTimeout.count() / 1000);
        wait.tv_usec = static_cast<suseconds_t>(mCallTimeout.count() % 1000 * 1000);
    }
    // Should the kernel refuse it, each call waits for its reply in poll before it reads.
    mReadTimesOut = setsockopt(mSocket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)) == 0;
}

Status ClientChannel::failureStatus(status_t transactResult) {
    switch (transactResult) {
        case kCallTimedOut:
            return HostStatusAccess::transportFailure(DEAD_OBJECT, "service did not answer");
        case kConnectionRefused:
            return HostStatusAccess::transportFailure(
                    DEAD_OBJECT, "service refused the connection: too many connections");
        case kConnectionClosed:
            return HostStatusAccess::transportFailure(
                    DEAD_OBJECT,
                    "service closed the connection (idle for too long, or to make room for "
                    "another)");
        default:
            return Status::fromStatusT(transactResult);
    }
}

ReceiveResult ClientChannel::receiveReply(std::chrono::steady_clock::time_point sentAt,
                                          uint32_t* code, ParcelReader* reply) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
            mCallTimeout.count() > 0 ? sentAt + mCallTimeout : Clock::time_point::max();
    if (!mReadTimesOut && !waitUntil(deadline)) return ReceiveResult::kTimedOut;
    for (;;) {
        // One read, which the socket's timeout bounds: a call makes no other wait.
        ReceiveResult received = mBuffer.receive(
                mSocket.get(), [](uint32_t) { return kMaxBody; }, code, reply,
                ReceiveWait::kOneRead);
        if (received != ReceiveResult::kInterrupted && received != ReceiveResult::kTimedOut) {
            return received;
        }
        // A signal ended the read (or the timeout did): the rest is waited out against the
        // deadline, so that signals do not keep the call waiting past it.
        if (!waitUntil(deadline)) return ReceiveResult::kTimedOut;
    }
}

bool ClientChannel::waitUntil(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    const bool bounded = deadline != Clock::time_point::max();
    for (;;) {
        int wait = -1;
        if (bounded) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0) return false;
            wait = static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
        }
        pollfd waiting{mSocket.get(), POLLIN, 0};
        int ready = poll(&waiting, 1, wait);
        if (ready > 0) return true;  // a reply, an end or an error: receive tells which
        if (ready == 0) return false;
        if (errno != EINTR) return true;
    }
}

bool ClientChannel::isOpen() {
    std::lock_guard<std::mutex> guard(mLock);
    if (mDead) return false;
    pollfd waiting{mSocket.get(), POLLRDHUP, 0};
    return poll(&waiting, 1, 0) == 0;
}

namespace {

status_t noticeStatus(uint32_t code) {
    if (code == kRefusedCode) return kConnectionRefused;
    if (code == kClosedCode) return kConnectionClosed;
    return DEAD_OBJECT;
}

}  // namespace

status_t ClientChannel::noticeLeft() {
    uint32_t code = 0;
    ParcelReader ignored;
    pollfd waiting{mSocket.get(), POLLIN, 0};
    if (poll(&waiting, 1, 0) != 1) return DEAD_OBJECT;
    if (mBuffer.receive(
                mSocket.get(), [](uint32_t) { return uint64_t(0); }, &code, &ignored) !=
        ReceiveResult::kOk) {
        return DEAD_OBJECT;
    }
    return noticeStatus(code);
}

status_t ClientChannel::transact(uint32_t code, const ParcelWriter& arguments,
                                 const std::function<bool(ParcelReader&)>& readReply) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mDead) return mDeadStatus;

    const auto sentAt = std::chrono::steady_clock::now();
    int sent = sendMessage(mSocket.get(), code, arguments);
    if (sent != 0) {
        if (sent == -EMSGSIZE || sent == -ENOMEM) return sent;
        mDead = true;
        mDeadStatus = noticeLeft();
        return mDeadStatus;
    }

    uint32_t replyCode = 0;
    ParcelReader reply;
    ReceiveResult received = receiveReply(sentAt, &replyCode, &reply);
    if (received == ReceiveResult::kTimedOut) {
        // A late reply could only be taken for the next call's: the channel is done.
        mDead = true;
        mDeadStatus = kCallTimedOut;
        shutdown(mSocket.get(), SHUT_RDWR);
        return mDeadStatus;
    }
    if (received == ReceiveResult::kClosed) {
        // A server that refused or closed the connection while the call was on its way
        // reports a reset first, then the notice it had left.
        mDead = true;
        mDeadStatus = noticeLeft();
        return mDeadStatus;
    }
    if (received == ReceiveResult::kOk && noticeStatus(replyCode) != DEAD_OBJECT) {
        mDead = true;
        mDeadStatus = noticeStatus(replyCode);
        return mDeadStatus;
    }
    bool understood = received == ReceiveResult::kOk && replyCode == 0 && readReply(reply) &&
                      reply.consumedAll();
    mBuffer.release();
    if (!understood) {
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
