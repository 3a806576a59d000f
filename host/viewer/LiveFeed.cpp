/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/LiveFeed.h"

#include <thread>
#include <vector>

#include "viewer/FrameReading.h"
#include "viewer/FrameWire.h"

namespace panelsquire {
namespace viewer {

using ::android::sp;
using ::android::hardware::Return;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquireCallback;

namespace {

constexpr int32_t kOutputLiveOnly = 1;
// How often a stop wakes the watcher until it has seen the stop.
constexpr auto kStopNudge = std::chrono::milliseconds(1);
constexpr auto kRateWindow = std::chrono::milliseconds(500);
// Longer than the slowest panel's frame interval by far: past it the page says so.
constexpr auto kSilenceLimit = std::chrono::seconds(2);
constexpr auto kReconnectInterval = std::chrono::seconds(1);

// The service watches this object's death to clean up after the viewer.
class LiveToken : public IPanelSquireCallback {};

}  // namespace

LiveFeed::LiveFeed(sp<IPanelSquire> service, LiveFeedClient client)
    : mService(std::move(service)), mClient(std::move(client)) {}

LiveFeed::~LiveFeed() {
    stop();
}

void LiveFeed::fail(const std::string& step, int32_t code) {
    failWith(step + " failed (" + std::to_string(code) + ")");
}

void LiveFeed::failWith(const std::string& why) {
    std::lock_guard<std::mutex> lock(mLock);
    mStatus.running = false;
    mStatus.error = why;
}

bool LiveFeed::start(uint8_t kind) {
    std::lock_guard<std::mutex> control(mControlLock);
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStatus.kind = kind;
    }
    if (mClient.reconnect && !mKeeping.exchange(true)) mKeeper = std::thread(&LiveFeed::keep, this);
    if (mService == nullptr) {
        std::lock_guard<std::mutex> lock(mLock);
        mStatus.error = "no service answers";
        return false;
    }
    return openAndRecord(kind);
}

bool LiveFeed::openAndRecord(uint8_t kind) {
    Return<int32_t> opened = mService->open();
    if (!opened.isOk() || opened != 0) {
        fail("open", opened.isOk() ? static_cast<int32_t>(opened) : -1);
        return false;
    }
    mRecordOpen = true;
    sp<LiveToken> token = new LiveToken();
    Return<int32_t> registered = mService->registerCallback(token);
    if (!registered.isOk() || registered != 0) {
        fail("registerCallback", registered.isOk() ? static_cast<int32_t>(registered) : -1);
        return false;
    }
    return startRecording(kind);
}

bool LiveFeed::startRecording(uint8_t kind) {
    auto stepOk = [this](const char* name, const Return<int32_t>& answer) {
        if (answer.isOk() && answer == 0) return true;
        fail(name, answer.isOk() ? static_cast<int32_t>(answer) : -1);
        return false;
    };
    if (!stepOk("setRecordOutput", mService->setRecordOutput(kOutputLiveOnly))) return false;
    // The controller takes the kind for the recordings prepared after it.
    if (!mClient.chooseDataKind(mService, kind)) {
        failWith(std::string("the controller refused the data kind ") + dataKindName(kind));
        return false;
    }
    if (!stepOk("prepareRecord", mService->prepareRecord())) return false;
    if (mRing == nullptr) {
        mRing = mClient.handRing(mService);
        if (mRing == nullptr) {
            failWith("no shared ring could be handed to the service");
            return false;
        }
    }
    if (!stepOk("startRecord", mService->startRecord())) return false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStatus.running = true;
        mStatus.error.clear();
        mStatus.kind = kind;
        mLastFrameAt = std::chrono::steady_clock::now();
    }
    mWatching = true;
    mWatcherDone = false;
    mWatcher = std::thread(&LiveFeed::watch, this);
    return true;
}

void LiveFeed::stopWatcher() {
    if (!mWatcher.joinable()) return;
    mWatching = false;
    // A wake that comes just before the watcher sleeps is lost: wake it until it is out.
    while (!mWatcherDone.load()) {
        LiveRingFollower::wakeWaiters(mRing);
        std::this_thread::sleep_for(kStopNudge);
    }
    mWatcher.join();
}

bool LiveFeed::silent() const {
    std::lock_guard<std::mutex> lock(mLock);
    return std::chrono::steady_clock::now() - mLastFrameAt >= kSilenceLimit;
}

void LiveFeed::stopRecording() {
    stopWatcher();
    bool wasRunning;
    {
        std::lock_guard<std::mutex> lock(mLock);
        wasRunning = mStatus.running;
        mStatus.running = false;
    }
    if (wasRunning) mService->stopRecord();
}

void LiveFeed::stop() {
    if (mKeeping.exchange(false)) {
        {
            std::lock_guard<std::mutex> lock(mKeeperLock);
            mKeeperWake.notify_all();
        }
        mKeeper.join();
    }
    std::lock_guard<std::mutex> control(mControlLock);
    stopRecording();
    if (mRecordOpen) {
        mService->close();
        mRecordOpen = false;
    }
    wakeAll();
}

bool LiveFeed::switchKind(uint8_t kind) {
    std::lock_guard<std::mutex> control(mControlLock);
    if (!mRecordOpen) return false;
    stopRecording();
    return startRecording(kind);
}

bool LiveFeed::serviceAnswers() {
    return mService != nullptr && mService->getRecordPacketSize().isOk();
}

void LiveFeed::keep() {
    std::unique_lock<std::mutex> lock(mKeeperLock);
    while (mKeeping.load()) {
        mKeeperWake.wait_for(lock, kReconnectInterval);
        if (!mKeeping.load()) break;
        bool running;
        {
            std::lock_guard<std::mutex> status(mLock);
            running = mStatus.running;
        }
        // Frames coming, or a live view never started and no reason to think it could be.
        if (running && !silent()) continue;
        reconnect();
    }
}

void LiveFeed::reconnect() {
    std::lock_guard<std::mutex> control(mControlLock);
    if (serviceAnswers()) {
        // Only quiet (a stalled panel), or refused: the connection stands, nothing to renew.
        return;
    }
    ::android::sp<IPanelSquire> fresh = mClient.reconnect();
    if (fresh == nullptr) {
        failWith("no frames: the service went away; reconnecting once it answers again");
        return;
    }
    // The old connection's record and ring went with the service.
    stopWatcher();
    uint8_t kind;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStatus.running = false;
        kind = mStatus.kind;
        mService = fresh;
    }
    mRecordOpen = false;
    mRing = nullptr;
    openAndRecord(kind);
}

::android::sp<IPanelSquire> LiveFeed::service() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mService;
}

// Sleeps on the ring until the logger publishes: one wake-up per frame, none while no frame
// comes (the silence and the rate are worked out when they are asked for).
void LiveFeed::watch() {
    LiveRingFollower ring(mRing);
    uint64_t last = ring.published();
    uint64_t windowStartCount = last;
    auto windowStart = std::chrono::steady_clock::now();
    std::vector<uint8_t> packet;
    ViewFrame frame;  // its room kept from frame to frame
    while (mWatching.load()) {
        const uint64_t published = ring.waitPublished(last);
        if (published == last) continue;
        last = published;
        const auto now = std::chrono::steady_clock::now();
        // Only the newest frame matters: any older unread ones are skipped.
        if (!ring.newest(&packet)) continue;
        if (!decodeViewFrame(packet.data(), packet.size(), &frame)) continue;
        std::lock_guard<std::mutex> lock(mLock);
        if (now - windowStart >= kRateWindow) {
            const double seconds = std::chrono::duration<double>(now - windowStart).count();
            mStatus.sourceHz = static_cast<double>(published - windowStartCount) / seconds;
            windowStart = now;
            windowStartCount = published;
        }
        mLastFrameAt = now;
        mStatus.error.clear();
        ++mSequence;
        mStatus.framesSeen = published;
        mStatus.rows = frame.rows;
        mStatus.columns = frame.columns;
        mLatest = std::make_shared<const std::string>(
                encodeWireFrame(frame, mSequence, static_cast<float>(mStatus.sourceHz)));
        mNewFrame.notify_all();
    }
    mWatcherDone = true;
}

std::shared_ptr<const std::string> LiveFeed::waitForFrame(uint32_t after,
                                                          std::chrono::milliseconds timeout,
                                                          uint32_t* sequence) {
    std::unique_lock<std::mutex> lock(mLock);
    bool ready = mNewFrame.wait_for(
            lock, timeout, [&] { return mWoken || (mLatest != nullptr && mSequence != after); });
    if (!ready || mLatest == nullptr || mSequence == after) return nullptr;
    *sequence = mSequence;
    return mLatest;
}

void LiveFeed::wakeAll() {
    std::lock_guard<std::mutex> lock(mLock);
    mWoken = true;
    mNewFrame.notify_all();
}

LiveStatus LiveFeed::status() const {
    std::lock_guard<std::mutex> lock(mLock);
    LiveStatus status = mStatus;
    if (!status.running) return status;
    const auto quiet = std::chrono::steady_clock::now() - mLastFrameAt;
    // A window without a frame: the source has stopped, whatever it did before.
    if (quiet >= 2 * kRateWindow) status.sourceHz = 0;
    if (quiet >= kSilenceLimit && status.error.empty()) {
        status.error =
                "no frame for " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(quiet).count()) +
                " s: has the service stopped?";
    }
    return status;
}

}  // namespace viewer
}  // namespace panelsquire
