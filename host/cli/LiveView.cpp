/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/LiveView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/TerminalHeatmap.h"

namespace panelsquire {
namespace cli {

namespace {

// What fits the terminal now (it may be resized while watching); 80 x 24 when unknown.
TerminalLayout layoutFor(FILE* out, int rows, int columns) {
    winsize size{};
    // The call fails when out is not a terminal, and a terminal may report a size of zero; both
    // fall back to the default.
    if (ioctl(fileno(out), TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        size.ws_col = 80;
        size.ws_row = 24;
    }
    return TerminalLayout::fitting(rows, columns, size.ws_row, size.ws_col);
}

}  // namespace

// The period is the inverse of the rate, so 10 Hz gives 100 ms; refreshHz must be above zero. The
// first draw is due at once.
LiveView::LiveView(const void* ring, double refreshHz, FILE* out)
    : mFollower(ring),
      mPeriod(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(1.0 / refreshHz))),
      mOut(out),
      mNextDraw(Clock::now()),
      mWindowStart(Clock::now()) {}

LiveView::~LiveView() {
    // Colours and cursor are restored only if poll changed them; otherwise nothing is written.
    if (mStarted) {
        fputs("\x1b[0m\x1b[?25h", mOut);
        fflush(mOut);
    }
}

// Counts one drawn screen and, once a window has lasted a second, works out both rates and starts
// the next window at this frame. Until then the previous rates stand.
void LiveView::measure(const recordingformat::FrameHeader& header, Clock::time_point now) {
    ++mWindowScreens;
    const double seconds = std::chrono::duration<double>(now - mWindowStart).count();
    if (mWindowFrame == 0) {
        mWindowFrame = header.number;
        mWindowTimestampNs = header.timestampNs;
    }
    if (seconds < 1.0) return;
    mViewHz = double(mWindowScreens) / seconds;
    // Both differences are unsigned and would wrap if the numbers went backwards. From frame 100
    // to 580 with timestamps one second apart, the panel rate is 480 Hz, however few of those
    // frames were drawn.
    if (header.timestampNs > mWindowTimestampNs && header.number > mWindowFrame) {
        mPanelHz = double(header.number - mWindowFrame) /
                   (double(header.timestampNs - mWindowTimestampNs) / 1e9);
    }
    mWindowStart = now;
    mWindowScreens = 0;
    mWindowFrame = header.number;
    mWindowTimestampNs = header.timestampNs;
}

void LiveView::poll() {
    const Clock::time_point now = Clock::now();
    if (now < mNextDraw) return;
    if (mFollower.newest(&mPacket) != 0) return;
    if (!recordingformat::decodeFrame(mPacket.data(), mPacket.size(), &mFrame)) return;
    // Moved on only after a frame was decoded, so a poll that found none tries again at the next
    // call. Counting from now keeps a late poll from causing a burst of redraws.
    mNextDraw = now + mPeriod;
    if (!mStarted) {
        mStarted = true;
        fputs("\x1b[2J\x1b[?25l", mOut);  // a clean screen, no cursor blinking over the map
    }
    measure(mFrame.header, now);
    TerminalRates rates;
    rates.panelHz = mPanelHz;
    rates.viewHz = mViewHz;
    rates.skipped = mFollower.skipped();
    const std::string screen = renderTerminalScreen(
            mFrame, rates, layoutFor(mOut, mFrame.header.rows, mFrame.header.columns));
    fwrite(screen.data(), 1, screen.size(), mOut);
    fflush(mOut);
    ++mScreens;
}

}  // namespace cli
}  // namespace panelsquire
