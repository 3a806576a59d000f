/*
 * Copyright 2026 The PanelSquire Authors
 *
 * An RGB picture to draw on (rectangles, circles, text in the 5 x 7 font) and save as PNG
 * through libpng. Coordinates outside the picture are clipped.
 */

#ifndef PANELSQUIRE_HOST_CLI_PICTURE_H
#define PANELSQUIRE_HOST_CLI_PICTURE_H

#include <string>
#include <vector>

#include "cli/Heatmap.h"

namespace panelsquire {
namespace cli {

class Picture {
  public:
    Picture(int width, int height, Rgb background);

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    Rgb at(int x, int y) const;

    void fill(int x, int y, int width, int height, Rgb colour);
    // A ring of the given radius and thickness around cx, cy.
    void ring(double cx, double cy, double radius, double thickness, Rgb colour);
    // Text with its top left corner at x, y; each font pixel drawn as scale x scale.
    void text(int x, int y, const std::string& text, Rgb colour, int scale = 1);
    static int textWidth(const std::string& text, int scale = 1);

    // 0, or -errno with why filled (the file could not be written, or libpng refused).
    int writePng(const std::string& path, std::string* why) const;

  private:
    void set(int x, int y, Rgb colour);

    int mWidth;
    int mHeight;
    std::vector<uint8_t> mPixels;  // RGB, row by row
};

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_PICTURE_H
