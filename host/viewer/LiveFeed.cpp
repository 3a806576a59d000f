/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/LiveFeed.h"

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
// Polling the ring this often sees every frame of a 480 Hz panel without a busy loop.
constexpr auto kPollInterval = std::chrono::milliseconds(1);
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
    }
    mWatching = true;
    mWatcher = std::thread(&LiveFeed::watch, this);
    return true;
}

void LiveFeed::stopRecording() {
    if (mWatcher.joinable()) {
        mWatching = false;
        mWatcher.join();
    }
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
        if (running && !mSilent.load()) continue;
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
    if (mWatcher.joinable()) {
        mWatching = false;
        mWatcher.join();
    }
    uint8_t kind;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStatus.running = false;
        kind = mStatus.kind;
        mService = fresh;
    }
    mRecordOpen = false;
    mRing = nullptr;
    mSilent = false;
    openAndRecord(kind);
}

::android::sp<IPanelSquire> LiveFeed::service() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mService;
}

void LiveFeed::watch() {
    LiveRingFollower ring(mRing);
    uint64_t last = ring.published();
    uint64_t windowStartCount = last;
    auto windowStart = std::chrono::steady_clock::now();
    auto lastFrameAt = windowStart;
    std::vector<uint8_t> packet;
    while (mWatching.load()) {
        std::this_thread::sleep_for(kPollInterval);
        uint64_t published = ring.published();
        auto now = std::chrono::steady_clock::now();
        if (now - windowStart >= kRateWindow) {
            double seconds = std::chrono::duration<double>(now - windowStart).count();
            std::lock_guard<std::mutex> lock(mLock);
            mStatus.sourceHz = static_cast<double>(published - windowStartCount) / seconds;
            windowStart = now;
            windowStartCount = published;
            mSilent = published == last && now - lastFrameAt >= kSilenceLimit;
            if (mSilent.load()) {
                mStatus.error = "no frame for " +
                                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                       now - lastFrameAt)
                                                       .count()) +
                                " s: has the service stopped?";
            }
        }
        if (published == last) continue;
        last = published;
        lastFrameAt = now;
        mSilent = false;
        ViewFrame frame;
        // Only the newest frame matters: any older unread ones are skipped.
        if (!ring.newest(&packet)) continue;
        if (!decodeViewFrame(packet.data(), packet.size(), &frame)) continue;
        std::lock_guard<std::mutex> lock(mLock);
        mStatus.error.clear();
        ++mSequence;
        mStatus.framesSeen = published;
        mStatus.rows = frame.rows;
        mStatus.columns = frame.columns;
        mLatest = std::make_shared<const std::string>(
                encodeWireFrame(frame, mSequence, static_cast<float>(mStatus.sourceHz)));
        mNewFrame.notify_all();
    }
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
    return mStatus;
}

}  // namespace viewer
}  // namespace panelsquire
