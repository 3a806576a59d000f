/*
 * Copyright 2026 The PanelSquire Authors
 *
 * How one frame travels to the page: a small binary message, read there with a DataView and
 * one typed array over the nodes, so a 64 x 64 frame is 8 KiB rather than a JSON text of
 * numbers. Little-endian:
 *
 *     0  u32  "PSVF" (0x46565350)
 *     4  u16  rows
 *     6  u16  columns
 *     8  u8   data kind (0 raw, 1 baseline, 2 delta)
 *     9  u8   1 when the nodes are signed
 *    10  u16  touches (valid slots)
 *    12  u32  frames the recording lost before this one
 *    16  f64  frame number
 *    24  f64  time of the frame, CLOCK_MONOTONIC milliseconds
 *    32  u32  sequence: the live feed's frame counter, or the frame's index in a recording
 *    36  f32  frames per second at the source (live: as produced, recording: as recorded)
 *    40  10 touch slots of 8 bytes: id, x, y, strength (u16; x, y nodes in 8.8 fixed point)
 *   120  rows x columns nodes, 16 bits each, row by row (int16 when signed, else uint16)
 */

#ifndef PANELSQUIRE_HOST_VIEWER_FRAMEWIRE_H
#define PANELSQUIRE_HOST_VIEWER_FRAMEWIRE_H

#include <cstdint>
#include <string>

#include "viewer/FrameReading.h"

namespace panelsquire {
namespace viewer {

constexpr uint32_t kWireMagic = 0x46565350;
constexpr size_t kWireHeaderSize = 120;
constexpr size_t kWireTouchSlots = 10;

std::string encodeWireFrame(const ViewFrame& frame, uint32_t sequence, float sourceHz);

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_FRAMEWIRE_H
