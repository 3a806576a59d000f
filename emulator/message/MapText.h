/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The message map's text form is JSON: an object is a map, an array a SerializableMapArray,
 * strings, booleans and integers (those that fit 64 signed bits) are values. null, fractions
 * and exponents have no place in a map and fail the read. The top level is always an object;
 * keys are written in the map's order, which is ascending byte order.
 *
 * unserialize is all or nothing: text it cannot read leaves the map empty. A duplicate key
 * keeps its last value. Reading is iterative, so no text can exhaust the stack.
 */

#ifndef GLINTPAD_EMULATOR_MESSAGE_MAPTEXT_H
#define GLINTPAD_EMULATOR_MESSAGE_MAPTEXT_H

#include <cerrno>
#include <cstddef>

namespace glintPad {
namespace mapText {

// The largest text unserialize reads; longer text answers kErrorTooLarge.
constexpr size_t kMaxTextBytes = 1u << 20;

// Most objects and arrays open at one point, the top-level object included; deeper text
// answers kErrorMalformed.
constexpr size_t kMaxDepth = 32;

// unserialize's answers besides 0 (negative errno values, as the framework's other codes).
constexpr int kErrorMalformed = -EBADMSG;  // not JSON, not UTF-8, too deep, or not a map
constexpr int kErrorTooLarge = -EMSGSIZE;

}  // namespace mapText
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_MESSAGE_MAPTEXT_H
