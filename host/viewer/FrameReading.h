/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the viewer takes from recordings and from the shared ring, in its own terms. Reading
 * the bytes is the recording-format library's work; this is the one place that calls it.
 */

#ifndef PANELSQUIRE_HOST_VIEWER_FRAMEREADING_H
#define PANELSQUIRE_HOST_VIEWER_FRAMEREADING_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace panelsquire {
namespace viewer {

struct ViewTouch {
    uint16_t id = 0;
    uint16_t x = 0;  // column, 8.8 fixed point
    uint16_t y = 0;  // row, 8.8 fixed point
    uint16_t strength = 0;
};

struct ViewFrame {
    uint64_t number = 0;
    uint64_t timestampNs = 0;
    uint32_t droppedBefore = 0;
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint8_t kind = 0;  // the format's data kind code: 0 raw, 1 baseline, 2 delta
    bool nodesSigned = false;
    uint32_t configChecksum = 0;
    // rows x columns, row by row, 16 bits as the file stores them (two's complement when
    // signed): a recording held open costs no more than its file.
    std::vector<uint16_t> nodes;
    std::vector<ViewTouch> touches;

    int32_t node(size_t index) const {
        return nodesSigned ? int32_t(int16_t(nodes[index])) : int32_t(nodes[index]);
    }
};

// A recording's contents: its frames in order, and what its head and tail packets say.
struct RecordingContents {
    std::vector<ViewFrame> frames;
    double rateHz = 0;  // measured from the frames' numbers and times
    bool hasEnd = false;
    bool checksumChanges = false;  // frames changed configuration on the way
};

// False unless packet is a well-formed frame packet.
bool decodeViewFrame(const uint8_t* packet, size_t length, ViewFrame* frame);

// Reads a whole recording: one file, or a rolling log's segments oldest first. False with
// *error saying why (a file that is not a recording, a broken packet, an unreadable path).
bool readRecording(const std::vector<std::string>& segments, RecordingContents* contents,
                   std::string* error);

// The paths as recordings: a rolling log's segments together, in order; others alone.
std::vector<std::vector<std::string>> groupRecordingPaths(const std::vector<std::string>& paths);
// A rolling log's segment path without its number; any other path as it stands.
std::string recordingName(const std::string& path);

// Follows the shared ring a logger copies live frames into, from the frames published after
// it was made. One thread at a time.
class LiveRingFollower {
  public:
    explicit LiveRingFollower(const void* region);
    ~LiveRingFollower();
    LiveRingFollower(const LiveRingFollower&) = delete;
    LiveRingFollower& operator=(const LiveRingFollower&) = delete;

    // Frames the logger has published into the region, 0 before any.
    uint64_t published() const;
    // Sleeps until more than `seen` frames are published or wakeWaiters() is called (from
    // any thread): the count then. No CPU is spent while nothing comes.
    uint64_t waitPublished(uint64_t seen) const;
    // Ends the waits on a region now.
    static void wakeWaiters(const void* region);
    // The newest frame not handed over yet, skipping older unread ones. False when none.
    bool newest(std::vector<uint8_t>* packet);

  private:
    struct State;
    std::unique_ptr<State> mState;
};

// "raw", "baseline", "delta"; false for any other name.
bool dataKindFromName(const std::string& name, uint8_t* kind);
const char* dataKindName(uint8_t kind);

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_FRAMEREADING_H
