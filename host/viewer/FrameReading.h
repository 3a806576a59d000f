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
    std::vector<int32_t> nodes;  // rows x columns, row by row
    std::vector<ViewTouch> touches;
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

// The client's side of a shared ring of live frames.
class LiveRingReader {
  public:
    // Writes the header a client fills before handing the region to the service.
    static void initHeader(void* region, uint64_t regionSize);

    explicit LiveRingReader(const void* region) : mRegion(region) {}
    // Sequence number of the newest whole frame, 0 before any.
    uint64_t published() const;
    // Copies frame `sequence` out. False when it is not there (not yet, or overwritten).
    bool read(uint64_t sequence, std::vector<uint8_t>* packet) const;

  private:
    const void* mRegion;
};

// "raw", "baseline", "delta"; false for any other name.
bool dataKindFromName(const std::string& name, uint8_t* kind);
const char* dataKindName(uint8_t kind);

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_FRAMEREADING_H
