/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/Picture.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "cli/BitmapFont.h"

namespace panelsquire {
namespace cli {

// Keeps a picture as one flat byte array, three bytes a pixel and row after row, draws into it and
// writes it out as PNG. Drawing ends in set(), which drops pixels outside the picture, so shapes
// may hang over an edge. Pixel x, y starts at byte (y * width + x) * 3: in a picture 10 wide, x 2,
// y 1 is byte 36.
Picture::Picture(int width, int height, Rgb background)
    : mWidth(width), mHeight(height), mPixels(size_t(width) * height * 3) {
    fill(0, 0, width, height, background);
}

Rgb Picture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return Rgb{};
    const uint8_t* p = &mPixels[(size_t(y) * mWidth + x) * 3];
    return Rgb{p[0], p[1], p[2]};
}

void Picture::set(int x, int y, Rgb colour) {
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return;
    uint8_t* p = &mPixels[(size_t(y) * mWidth + x) * 3];
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

void Picture::fill(int x, int y, int width, int height, Rgb colour) {
    // A width or height of zero or less draws nothing.
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) set(column, row, colour);
    }
}

void Picture::ring(double cx, double cy, double radius, double thickness, Rgb colour) {
    const int reach = static_cast<int>(std::ceil(radius + thickness));
    for (int y = int(cy) - reach; y <= int(cy) + reach; ++y) {
        for (int x = int(cx) - reach; x <= int(cx) + reach; ++x) {
            // Distances are taken from pixel centres, hence the 0.5. Radius 5 with thickness 2
            // colours the pixels 4 to 6 away.
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (std::fabs(d - radius) <= thickness / 2) set(x, y, colour);
        }
    }
}

void Picture::text(int x, int y, const std::string& text, Rgb colour, int scale) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int left = x + int(i) * kGlyphAdvance * scale;
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int column = 0; column < kGlyphWidth; ++column) {
                if (!glyphPixel(text[i], column, row)) continue;
                fill(left + column * scale, y + row * scale, scale, scale, colour);
            }
        }
    }
}

int Picture::textWidth(const std::string& text, int scale) {
    // The last glyph's advance counts one font pixel less, as no gap follows it.
    return text.empty() ? 0 : (int(text.size()) * kGlyphAdvance - 1) * scale;
}

int Picture::writePng(const std::string& path, std::string* why) const {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(mWidth);
    image.height = static_cast<png_uint_32>(mHeight);
    image.format = PNG_FORMAT_RGB;
    FILE* file = fopen(path.c_str(), "wbe");
    if (file == nullptr) {
        const int error = errno;
        *why = path + ": " + strerror(error);
        return -error;
    }
    const int written =
            png_image_write_to_stdio(&image, file, 0, mPixels.data(), mWidth * 3, nullptr);
    bool flushed = fflush(file) == 0;
    // Read before fclose, which may change errno; the first failure is the one reported.
    int error = errno;
    // A full disk may show only when the file is closed.
    if (fclose(file) != 0 && flushed) {
        flushed = false;
        error = errno;
    }
    if (!written || !flushed) {
        *why = path + ": " + (written ? strerror(error) : image.message);
        // A failed write leaves no partial file behind. When libpng refused, its own message is
        // used and the code is -EIO.
        png_image_free(&image);
        unlink(path.c_str());
        return written ? -error : -EIO;
    }
    return 0;
}

}  // namespace cli
}  // namespace panelsquire
