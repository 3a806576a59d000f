/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A 5 x 7 pixel font for the labels written on exported pictures: digits, letters (drawn as
 * capitals) and the punctuation numbers and ranges need. A character it lacks is drawn as #.
 */

#ifndef PANELSQUIRE_HOST_CLI_BITMAPFONT_H
#define PANELSQUIRE_HOST_CLI_BITMAPFONT_H

#include <cstdint>

namespace panelsquire {
namespace cli {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1;  // one blank column between characters

// Whether the pixel at column, row of character c is set.
bool glyphPixel(char c, int column, int row);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_BITMAPFONT_H
