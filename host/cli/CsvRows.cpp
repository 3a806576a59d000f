/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/CsvRows.h"

#include <recordingformat/Layout.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace panelsquire {
namespace cli {

using recordingformat::Frame;
using recordingformat::TouchSlot;

namespace {

// The longest a line's fixed part may be beside its nodes: numbers, touch slots, names.
constexpr size_t kLineExtra = 1024;
// The most one node takes: ",-32768" in a row, ",r1023c1023" in the header.
constexpr size_t kNodeBytes = 12;

// Formats frames as CSV into one buffer that goes to the stream in large pieces. A header, row or
// matrix block first calls room with the bound computed here, and the small append methods then
// write without checking, so its text must stay within that bound. For 32 x 20 nodes it is 640 *
// 12 + 1024 = 8704 bytes. The destructor flushes what is left, so the stream has to be open until
// then.
size_t lineBytes(const Frame& f) {
    return size_t(f.header.rows) * f.header.columns * kNodeBytes + kLineExtra;
}

}  // namespace

void CsvRows::room(size_t bytes) {
    if (mUsed + bytes <= mCapacity) return;
    // Comes before the array is replaced below, because the old contents are not carried over to
    // the new one.
    flush();
    if (bytes <= mCapacity) return;
    // kFlushAt is 262144, so the first allocation has at least 263168 bytes, and a later one
    // happens only for a larger bound.
    mCapacity = std::max(bytes, kFlushAt + kLineExtra);
    mText = std::make_unique<char[]>(mCapacity);
}

void CsvRows::number(uint64_t value) {
    // to_chars writes no terminator and returns the end of its text, from which the new fill
    // follows. A uint64_t has at most 20 digits, so 24 bytes hold it.
    mUsed = size_t(std::to_chars(&mText[mUsed], &mText[mUsed] + 24, value).ptr - &mText[0]);
}

void CsvRows::number(int32_t value) {
    // The longest value, -2147483648, takes 11 characters.
    mUsed = size_t(std::to_chars(&mText[mUsed], &mText[mUsed] + 16, value).ptr - &mText[0]);
}

// A touch coordinate is node units in 8.8 fixed point; printed as "%.10g" always printed it.
void CsvRows::coordinate(uint16_t fixed) {
    // A fixed value of 640 is 640 / 256 = 2.5. snprintf adds a NUL that mUsed does not count, so
    // the next append overwrites it.
    mUsed += size_t(snprintf(&mText[mUsed], 24, "%.10g", fixed / 256.0));
}

void CsvRows::text(const char* value) {
    const size_t n = strlen(value);
    memcpy(&mText[mUsed], value, n);
    mUsed += n;
}

void CsvRows::touch(const TouchSlot& s) {
    number(uint64_t(s.id));
    put(',');
    coordinate(s.x);
    put(',');
    coordinate(s.y);
    put(',');
    number(uint64_t(s.strength));
}

void CsvRows::endLine() {
    put('\n');
    // In matrix this can happen in the middle of a block; the buffer is then empty, so the room
    // made for the whole block still suffices.
    if (mUsed >= kFlushAt) flush();
}

void CsvRows::flush() {
    if (mUsed == 0) return;
    fwrite(mText.get(), 1, mUsed, mOut);
    mUsed = 0;
}

void CsvRows::flatHeader(const Frame& f) {
    room(lineBytes(f));
    text("frame,timestamp_ns");
    for (int r = 0; r < f.header.rows; ++r) {
        for (int c = 0; c < f.header.columns; ++c) {
            text(",r");
            number(int32_t(r));
            put('c');
            number(int32_t(c));
        }
    }
    text(",touches");
    for (size_t t = 0; t < recordingformat::kTouchSlots; ++t) {
        const std::string slot = ",t" + std::to_string(t);
        text((slot + "_id" + slot + "_x" + slot + "_y" + slot + "_strength").c_str());
    }
    endLine();
}

void CsvRows::flatRow(const Frame& f) {
    room(lineBytes(f));
    number(f.header.number);
    put(',');
    number(f.header.timestampNs);
    // Nodes lie row by row, as matrix indexes them too, so the values fall under the columns in
    // flatHeader's order.
    for (int32_t value : f.nodes) {
        put(',');
        number(value);
    }
    put(',');
    number(uint64_t(f.touches.size()));
    for (size_t t = 0; t < recordingformat::kTouchSlots; ++t) {
        if (t >= f.touches.size()) {
            // Four empty fields stand for id, x, y and strength, so a row has as many columns as
            // the header however many touches the frame holds.
            text(",,,,");
            continue;
        }
        put(',');
        touch(f.touches[t]);
    }
    endLine();
}

void CsvRows::matrix(const Frame& f) {
    // The block's lines together take no more than one flat row.
    room(lineBytes(f));
    text("frame,");
    number(f.header.number);
    text(",timestamp_ns,");
    number(f.header.timestampNs);
    text(",kind,");
    text(recordingformat::dataKindName(f.header.kind));
    text(",touches,");
    number(uint64_t(f.touches.size()));
    endLine();
    for (int r = 0; r < f.header.rows; ++r) {
        const int32_t* row = f.nodes.data() + size_t(r) * f.header.columns;
        for (int c = 0; c < f.header.columns; ++c) {
            if (c != 0) put(',');
            number(row[c]);
        }
        endLine();
    }
    for (const TouchSlot& s : f.touches) {
        text("touch,");
        touch(s);
        endLine();
    }
    endLine();
}

}  // namespace cli
}  // namespace panelsquire
