/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Where a logger's packets go on disk: a single dump file or a rolling log. Only the
 * logger's writer uses an output while a recording runs; results are 0 or a negative errno.
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_RECORDINGOUTPUT_H
#define GLINTPAD_EMULATOR_RECORDING_RECORDINGOUTPUT_H

#include <recordingformat/Packets.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace glintPad {
namespace emulator {

// What a recording kept and lost, for its end packet.
using RecordingTally = recordingformat::EndCounts;

class RecordingOutput {
  public:
    virtual ~RecordingOutput() = default;

    // The packet(s) at the head of the recording; a rolling log repeats them in each file.
    virtual int writeHead(const uint8_t* data, size_t length) = 0;
    // Appends count frames, each with the packets around it: every frame given as
    // kPartsPerFrame pieces in order (the pipeline state it starts from, the packets before
    // it, its own head, the rest of the shared packet, the packets after it; the first two
    // and the last may be empty), sizes[i] bytes in all, so that no frame is copied to be
    // written. A frame and its packets stay in one file. *written tells how many reached the
    // disk; a failed write leaves no partial packet behind.
    //
    // The state part points at the frame's pipeline-state packet whenever it has one, but
    // holds its bytes only where the writer needs it; an output puts it in, with
    // includeState(), in front of the first frame of every file it starts, so that each file
    // re-runs on its own.
    static constexpr size_t kPartsPerFrame = 5;
    virtual int writeFrames(iovec* parts, size_t* sizes, size_t count, size_t* written) = 0;
    // Ends the recording with an end packet and closes the file.
    virtual int close(const RecordingTally& tally) = 0;
    // Closes without an end packet and removes the files the output made: for a recording
    // whose head was never written, which no reader could make sense of.
    virtual void discard() = 0;
    // The name of the file written now, for log lines.
    virtual const char* currentName() const = 0;
};

// Makes the state part of a frame's pieces hold its whole packet (when it has one), and counts
// it in *size.
void includeState(iovec* frameParts, size_t* size);

// Writes all of data at the end of fd, or truncates fd back to `offset` and answers the error.
int appendAll(int fd, uint64_t offset, const uint8_t* data, size_t length);
// The same for count pieces, gathered into as few writes as the system allows.
int appendAll(int fd, uint64_t offset, const iovec* parts, size_t count);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_RECORDINGOUTPUT_H
