/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The live panel: the viewer's own live-only recording (output 1), whose frames the service's
 * logger copies into a shared ring. It runs beside any other client's recording. One thread
 * sleeps on the ring until the logger wakes it with a frame, and keeps only the newest one,
 * ready to send; a page asks for the next one when it has drawn the last, so frames reach
 * each page at the rate it draws and nothing queues up (the newest frame wins).
 */

#ifndef PANELSQUIRE_HOST_VIEWER_LIVEFEED_H
#define PANELSQUIRE_HOST_VIEWER_LIVEFEED_H

#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquireCallback.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace panelsquire {
namespace viewer {

using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;

struct LiveStatus {
    bool running = false;
    std::string error;        // why there is no live view, when there is none
    uint8_t kind = 0;         // data kind asked for
    double sourceHz = 0;      // frames per second the ring received lately
    uint64_t framesSeen = 0;  // frames published into the ring since the start
    uint16_t rows = 0;
    uint16_t columns = 0;
};

// What the live feed needs of the client around it.
struct LiveFeedClient {
    // Hands a fresh shared ring to this process's logger in service: its region, mapped for
    // as long as the client lives (until the next hand-over), or null when none could be made.
    std::function<const void*(const ::android::sp<IPanelSquire>& service)> handRing;
    // Chooses the data kind of the recordings prepared next; false when refused.
    std::function<bool(const ::android::sp<IPanelSquire>& service, uint8_t kind)> chooseDataKind;
    // A new connection to the service, once the one there was went away; null while none
    // answers. Empty: the feed does not reconnect.
    std::function<::android::sp<IPanelSquire>()> reconnect;
};

class LiveFeed {
  public:
    LiveFeed(::android::sp<IPanelSquire> service, LiveFeedClient client);
    ~LiveFeed();
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    // Any thread may call any of these.
    // Opens a record, starts the live recording of `kind` and the ring's watcher. False, with
    // the failing step and its result in status().error, when the service refused. From then
    // on, until stop(), a service that goes away is reconnected to once it answers again.
    bool start(uint8_t kind);
    // Stops the watcher and the recording and closes the record. Safe to call twice.
    void stop();
    // Starts the live recording again with another data kind.
    bool switchKind(uint8_t kind);

    // Waits up to `timeout` for a frame newer than `after` (0 takes any): the newest, encoded
    // for the page, with its sequence in *sequence. Null when none came in time.
    std::shared_ptr<const std::string> waitForFrame(uint32_t after,
                                                    std::chrono::milliseconds timeout,
                                                    uint32_t* sequence);
    // Wakes every waiter, for a server that is stopping.
    void wakeAll();

    LiveStatus status() const;
    // The connection in use, which a reconnection replaces; null without one.
    ::android::sp<IPanelSquire> service() const;

  private:
    bool openAndRecord(uint8_t kind);
    bool startRecording(uint8_t kind);
    void stopRecording();
    // Ends the watcher, which may be asleep on the ring.
    void stopWatcher();
    void watch();
    // No frame for kSilenceLimit.
    bool silent() const;
    // Every kReconnectInterval while the feed runs: when frames stopped and the service no
    // longer answers, a new connection and the live recording started on it again.
    void keep();
    bool serviceAnswers();
    void reconnect();
    void fail(const std::string& step, int32_t code);
    void failWith(const std::string& why);

    // Serialises start, stop and switchKind: pages may switch kinds at the same moment.
    std::mutex mControlLock;
    ::android::sp<IPanelSquire> mService;
    LiveFeedClient mClient;
    const void* mRing = nullptr;
    std::thread mWatcher;
    std::atomic<bool> mWatching{false};
    std::atomic<bool> mWatcherDone{true};
    bool mRecordOpen = false;
    std::thread mKeeper;
    std::atomic<bool> mKeeping{false};
    std::mutex mKeeperLock;
    std::condition_variable mKeeperWake;

    mutable std::mutex mLock;
    std::condition_variable mNewFrame;
    // Guarded by mLock.
    LiveStatus mStatus;
    std::shared_ptr<const std::string> mLatest;
    uint32_t mSequence = 0;
    std::chrono::steady_clock::time_point mLastFrameAt;
    bool mWoken = false;
};

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_LIVEFEED_H
