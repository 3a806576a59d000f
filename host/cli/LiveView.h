/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The live heatmap in the terminal, drawn from a shared ring while the service records into
 * it. The caller polls it from its own wait loop (watch's, or record's with --watch); it
 * redraws with the newest frame at most at its refresh rate and skips the frames between,
 * so a panel at 480 Hz never floods the terminal.
 */

#ifndef PANELSQUIRE_HOST_CLI_LIVEVIEW_H
#define PANELSQUIRE_HOST_CLI_LIVEVIEW_H

#include <recordingformat/Packets.h>
#include <recordingformat/SharedRing.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace panelsquire {
namespace cli {

class LiveView {
  public:
    // Draws on out (a terminal) at most refreshHz times a second.
    LiveView(const void* ring, double refreshHz, FILE* out);
    // Leaves the cursor below the last screen, visible again.
    ~LiveView();

    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    // Redraws if a refresh is due and a new frame is there; never blocks.
    void poll();
    uint64_t screensDrawn() const { return mScreens; }

  private:
    using Clock = std::chrono::steady_clock;

    void measure(const recordingformat::FrameHeader& header, Clock::time_point now);

    recordingformat::SharedRingFollower mFollower;
    Clock::duration mPeriod;
    FILE* mOut;
    Clock::time_point mNextDraw;
    std::vector<uint8_t> mPacket;
    recordingformat::Frame mFrame;
    uint64_t mScreens = 0;
    bool mStarted = false;
    // A window of about a second for the rates.
    Clock::time_point mWindowStart;
    uint64_t mWindowScreens = 0;
    uint64_t mWindowFrame = 0;
    uint64_t mWindowTimestampNs = 0;
    double mPanelHz = 0;
    double mViewHz = 0;
};

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_LIVEVIEW_H
