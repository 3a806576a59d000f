/*
 * Copyright 2026 The PanelSquire Authors
 *
 * export's CSV text against printf of the same fields: signed and unsigned extremes, touch
 * coordinates with every fraction, output past the buffer's flush point, and a panel whose
 * one line is larger than the buffer.
 */

#include <gtest/gtest.h>
#include <recordingformat/Layout.h>
#include <recordingformat/Packets.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

#include "cli/CsvRows.h"

namespace panelsquire {
namespace cli {
namespace {

using recordingformat::Frame;

// Declared apart from its definition because GCC does not take an attribute after the parameter
// list of a definition. The attribute has the compiler check the arguments from the second on
// against the format, as it does for printf.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    // vsnprintf cuts off what does not fit, so a longer format needs a larger buffer. Two full
    // 64-bit numbers with their comma take 41 characters.
    char text[64];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// The flat row as one printf per field would write it.
std::string flatRowByPrintf(const Frame& f) {
    std::string row = printed("%" PRIu64 ",%" PRIu64, f.header.number, f.header.timestampNs);
    for (int32_t value : f.nodes) row += printed(",%d", value);
    row += printed(",%zu", f.touches.size());
    for (size_t t = 0; t < recordingformat::kTouchSlots; ++t) {
        if (t >= f.touches.size()) {
            // An unused slot still gets its four commas, so every row has the same number of
            // fields as the header, however many touches the frame has.
            row += ",,,,";
            continue;
        }
        const recordingformat::TouchSlot& s = f.touches[t];
        // Coordinates count in steps of 1/256. Ten significant digits round the longest ones:
        // 65535 / 256 is 255.99609375 and is printed as 255.9960938.
        row += printed(",%u,%.10g,%.10g,%u", s.id, s.x / 256.0, s.y / 256.0, s.strength);
    }
    return row + "\n";
}

Frame frameOf(uint16_t rows, uint16_t columns, uint64_t number, bool nodesSigned) {
    Frame f;
    f.header.number = number;
    // Counting down from the maximum keeps the timestamps at the top of the unsigned range, where
    // a signed conversion would show as a minus sign.
    f.header.timestampNs = UINT64_MAX - number;
    f.header.rows = rows;
    f.header.columns = columns;
    f.header.nodesSigned = nodesSigned;
    const int32_t low = nodesSigned ? -32768 : 0;
    const int32_t high = nodesSigned ? 32767 : 65535;
    for (size_t n = 0; n < size_t(rows) * columns; ++n) {
        // Two of three nodes are the extremes of the range, the third varies with n. Signed, node
        // 2 is 2 - 500 = -498; unsigned, the factor is 0 and it stays 2.
        f.nodes.push_back(n % 3 == 0   ? low
                          : n % 3 == 1 ? high
                                       : int32_t(n % 1000) - 500 * nodesSigned);
    }
    // Gives 0 to 10 touches. The flat test numbers its frames in steps of 977, so the first three
    // have 0, 9 and 7 touches.
    for (uint16_t t = 0; t < number % 11; ++t) {
        f.touches.push_back({t, uint16_t(65535 - t * 257), uint16_t(t * 3 + 1), uint16_t(t)});
    }
    return f;
}

std::string written(const std::function<void(CsvRows&)>& write) {
    FILE* out = tmpfile();
    EXPECT_NE(out, nullptr);
    {
        CsvRows rows(out);
        write(rows);
    }  // what is left is flushed when the rows go
    // The rows are destroyed by now, so the file position is the length of the complete text.
    std::string text(size_t(ftell(out)), '\0');
    rewind(out);
    EXPECT_EQ(text.size(), fread(text.data(), 1, text.size(), out));
    fclose(out);
    return text;
}

TEST(CsvRowsTest, FlatRowsAreWhatPrintfWritesPastTheFlushPoint) {
    struct Case {
        uint16_t rows, columns;
        bool nodesSigned;
        int frames;
    } cases[] = {
            {64, 64, true, 40},  // some 1.2 MB: several flushes
            {32, 18, false, 200},
            {1024, 1024, true, 2},  // one line beyond the buffer
    };
    for (const Case& c : cases) {
        std::string expected;
        const std::string text = written([&](CsvRows& rows) {
            for (int i = 0; i < c.frames; ++i) {
                const Frame f = frameOf(c.rows, c.columns, uint64_t(i) * 977, c.nodesSigned);
                if (i == 0) rows.flatHeader(f);
                rows.flatRow(f);
                // Built from the same frames but without the header line, so the comparison below
                // starts after the first newline.
                expected += flatRowByPrintf(f);
            }
        });
        const size_t headerEnd = text.find('\n');
        ASSERT_NE(headerEnd, std::string::npos);
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix check.
        EXPECT_EQ(0u, text.rfind("frame,timestamp_ns,r0c0,r0c1,", 0));
        EXPECT_NE(std::string::npos, text.substr(0, headerEnd)
                                             .find(printed(",r%dc%d,touches,t0_id,t0_x,t0_y",
                                                           c.rows - 1, c.columns - 1)));
        // Compared inside EXPECT_TRUE so that a failure prints the panel's size and not two texts
        // of a megabyte or more.
        EXPECT_TRUE(text.substr(headerEnd + 1) == expected) << c.rows << " x " << c.columns;
    }
}

TEST(CsvRowsTest, MatrixBlocksHoldEveryRowAndTouch) {
    // Frame number 10 brings 10 touches. The six nodes are -32768, 32767, -498, -32768, 32767 and
    // -495, printed below as three rows of two.
    const Frame f = frameOf(3, 2, 10, true);
    const std::string text = written([&](CsvRows& rows) { rows.matrix(f); });
    std::string expected = "frame,10,timestamp_ns," + std::to_string(f.header.timestampNs) +
                           ",kind,raw,touches,10\n-32768,32767\n-498,-32768\n32767,-495\n";
    for (const recordingformat::TouchSlot& s : f.touches) {
        expected +=
                printed("touch,%u,%.10g,%.10g,%u\n", s.id, s.x / 256.0, s.y / 256.0, s.strength);
    }
    // The added newline is the empty line that ends a block.
    EXPECT_EQ(expected + "\n", text);
}

}  // namespace
}  // namespace cli
}  // namespace panelsquire
