/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/CsvRows.h"

#include <recordingformat/Layout.h>

#include <charconv>
#include <cstring>

namespace panelsquire {
namespace cli {

using recordingformat::Frame;
using recordingformat::TouchSlot;

void CsvRows::number(uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    mText.append(digits, end);
}

void CsvRows::number(int32_t value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    mText.append(digits, end);
}

// A touch coordinate is node units in 8.8 fixed point; printed as "%.10g" always printed it.
void CsvRows::coordinate(uint16_t fixed) {
    char digits[24];
    const int n = snprintf(digits, sizeof(digits), "%.10g", fixed / 256.0);
    mText.append(digits, size_t(n));
}

void CsvRows::text(const char* value) {
    mText.append(value);
}

void CsvRows::endLine() {
    mText.push_back('\n');
    if (mText.size() >= kFlushAt) flush();
}

void CsvRows::flush() {
    if (mText.empty()) return;
    fwrite(mText.data(), 1, mText.size(), mOut);
    mText.clear();
}

void CsvRows::flatHeader(const Frame& f) {
    text("frame,timestamp_ns");
    for (int r = 0; r < f.header.rows; ++r) {
        for (int c = 0; c < f.header.columns; ++c) {
            text(",r");
            number(int32_t(r));
            mText.push_back('c');
            number(int32_t(c));
        }
    }
    text(",touches");
    for (size_t t = 0; t < recordingformat::kTouchSlots; ++t) {
        const std::string slot = ",t" + std::to_string(t);
        mText += slot + "_id" + slot + "_x" + slot + "_y" + slot + "_strength";
    }
    endLine();
}

void CsvRows::flatRow(const Frame& f) {
    number(f.header.number);
    mText.push_back(',');
    number(f.header.timestampNs);
    for (int32_t value : f.nodes) {
        mText.push_back(',');
        number(value);
    }
    mText.push_back(',');
    number(uint64_t(f.touches.size()));
    for (size_t t = 0; t < recordingformat::kTouchSlots; ++t) {
        if (t >= f.touches.size()) {
            text(",,,,");
            continue;
        }
        const TouchSlot& s = f.touches[t];
        mText.push_back(',');
        number(uint64_t(s.id));
        mText.push_back(',');
        coordinate(s.x);
        mText.push_back(',');
        coordinate(s.y);
        mText.push_back(',');
        number(uint64_t(s.strength));
    }
    endLine();
}

void CsvRows::matrix(const Frame& f) {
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
            if (c != 0) mText.push_back(',');
            number(row[c]);
        }
        endLine();
    }
    for (const TouchSlot& s : f.touches) {
        text("touch,");
        number(uint64_t(s.id));
        mText.push_back(',');
        coordinate(s.x);
        mText.push_back(',');
        coordinate(s.y);
        mText.push_back(',');
        number(uint64_t(s.strength));
        endLine();
    }
    endLine();
}

}  // namespace cli
}  // namespace panelsquire
