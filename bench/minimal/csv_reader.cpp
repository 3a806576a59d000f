/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The least a program can do to write a recording's frames as export --csv's flat layout:
 * the same bytes, from a plain walk and the standard library's number formatter. The baseline of
 * `panelsquire export --csv`.
 *   minimal_csv_reader FILE > OUT
 */

#include <stdio.h>

#include <charconv>

#include "recording_walk.h"

// Turns each frame packet that walk() finds into one CSV row, with a header line ahead of the
// first. The small helpers append at `used` in this one buffer without checking for room, so
// frame() makes room before it formats. main() must flush once more after the walk, or the last
// rows would be lost.
static char out[1u << 18];
static size_t used;
static int headerDone;

static void flush(void) {
    fwrite(out, 1, used, stdout);
    used = 0;
}

static void text(const char* s) {
    const size_t n = strlen(s);
    memcpy(out + used, s, n);
    used += n;
}

// A 64-bit value has at most 20 digits, so 24 bytes are enough.
static void number(uint64_t v) {
    used = (size_t)(std::to_chars(out + used, out + used + 24, v).ptr - out);
}

// The low 8 bits are the fraction: 384 prints as 1.5.
static void coordinate(uint16_t fixed) {
    used += (size_t)snprintf(out + used, 32, "%.10g", fixed / 256.0);
}

static void frame(uint32_t type, const uint8_t* p, uint32_t length, void* context) {
    (void)length;
    (void)context;
    if (type != 0xA001) return;
    const uint16_t rows = (uint16_t)(p[36] | p[37] << 8);
    const uint16_t columns = (uint16_t)(p[38] | p[39] << 8);
    const uint16_t touches = (uint16_t)(p[40] | p[41] << 8);
    const int isSigned = (p[43] & 0x80) != 0;
    const size_t nodes = (size_t)rows * columns;
    // Reserves 16 bytes a node and 1024 for the rest: a 32 x 18 frame flushes once `used` passes
    // 262144 - 9216 - 1024 = 251904.
    if (used > sizeof(out) - 16 * nodes - 1024) flush();
    if (!headerDone) {
        headerDone = 1;
        text("frame,timestamp_ns");
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) used += (size_t)sprintf(out + used, ",r%dc%d", r, c);
        }
        text(",touches");
        for (int t = 0; t < 10; ++t) {
            used += (size_t)sprintf(out + used, ",t%d_id,t%d_x,t%d_y,t%d_strength", t, t, t, t);
        }
        out[used++] = '\n';
        // Empties the buffer again, as the room reserved above was for one line and the first row
        // still follows.
        flush();
    }
    number(le64(p + 16));
    out[used++] = ',';
    number(le64(p + 24));
    for (size_t i = 0; i < nodes; ++i) {
        const uint16_t stored = (uint16_t)(p[48 + 2 * i] | p[49 + 2 * i] << 8);
        out[used++] = ',';
        // number() takes unsigned values, so the sign is written apart: 0xFFFE becomes - and 2.
        // Widening to 32 bits first lets -32768 be negated.
        if (isSigned && (int16_t)stored < 0) {
            out[used++] = '-';
            number((uint64_t)(-(int32_t)(int16_t)stored));
        } else {
            number(isSigned ? (uint64_t)(int16_t)stored : stored);
        }
    }
    const size_t count = touches < 10 ? touches : 10;
    out[used++] = ',';
    number(count);
    // The touch slots start at the next multiple of 4 after the nodes: 15 nodes take 30 bytes,
    // rounded up to 32.
    const uint8_t* slots = p + 48 + ((nodes * 2 + 3) & ~(size_t)3);
    for (size_t t = 0; t < 10; ++t) {
        if (t >= count) {
            // Empty fields keep the column count equal to the header's.
            text(",,,,");
            continue;
        }
        const uint8_t* s = slots + 8 * t;
        out[used++] = ',';
        number((uint16_t)(s[0] | s[1] << 8));
        out[used++] = ',';
        coordinate((uint16_t)(s[2] | s[3] << 8));
        out[used++] = ',';
        coordinate((uint16_t)(s[4] | s[5] << 8));
        out[used++] = ',';
        number((uint16_t)(s[6] | s[7] << 8));
    }
    out[used++] = '\n';
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int result = walk(argv[1], frame, NULL);
    // Runs for a broken file too, so the rows before the break are still written.
    flush();
    return result == 0 ? 0 : 1;
}
