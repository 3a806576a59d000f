/*
 * Copyright 2026 The PanelSquire Authors
 *
 * One frame of a recording by its number, without reading what comes before it. Frame
 * numbers grow through a recording and its frames all have the size of the first, so a
 * binary search over the file's bytes finds the frame: at each probe the next frame packet
 * is recognised by its head (type, zero word, length, magic and the first frame's shape),
 * and taken only when the framing of the packets after it holds as well. The cost is some
 * twenty probes of a few KiB, whatever the file's length. When the search cannot tell (the
 * number is not there, the file is no regular file, its numbers do not grow), it answers
 * false and the caller walks the recording, as a reader without a seek would.
 */

#ifndef RECORDINGFORMAT_FRAMESEEK_H
#define RECORDINGFORMAT_FRAMESEEK_H

#include <recordingformat/Packets.h>

#include <cstdint>
#include <string>
#include <vector>

namespace recordingformat {

// The frame numbered `number` of the segments (a rolling log's oldest first) into *frame.
bool seekFrame(const std::vector<std::string>& segments, uint64_t number, Frame* frame);

}  // namespace recordingformat

#endif  // RECORDINGFORMAT_FRAMESEEK_H
