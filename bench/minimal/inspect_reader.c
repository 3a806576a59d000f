/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The least a program can do to sum a recording up as inspect does: packets and frames
 * counted, the numbering's gaps, the span of times, the end packet's counts. The baseline of
 * `panelsquire inspect`.
 *   minimal_inspect_reader FILE
 */

#include <stdio.h>

#include "recording_walk.h"

struct Summary {
    uint64_t packets, frames, first, last, firstNs, lastNs, gaps, missing;
    uint64_t written, dropped;
};

static void sum(uint32_t type, const uint8_t* p, uint32_t length, void* context) {
    (void)length;
    struct Summary* s = context;
    ++s->packets;
    if (type == 0xA002) {
        s->written = le64(p + 16);
        s->dropped = le64(p + 24);
    }
    if (type != 0xA001) return;
    const uint64_t number = le64(p + 16);
    if (s->frames == 0) {
        s->first = number;
        s->firstNs = le64(p + 24);
    } else if (number > s->last + 1) {
        ++s->gaps;
        s->missing += number - s->last - 1;
    }
    ++s->frames;
    s->last = number;
    s->lastNs = le64(p + 24);
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    struct Summary s = {0};
    if (walk(argv[1], sum, &s) != 0) return 1;
    printf("%s\n  packets: %llu\n  frames: %llu (%llu..%llu)\n  duration: %.3f s\n"
           "  gaps: %llu (%llu frames)\n  end: %llu written, %llu dropped\n",
           argv[1], (unsigned long long)s.packets, (unsigned long long)s.frames,
           (unsigned long long)s.first, (unsigned long long)s.last,
           (double)(s.lastNs - s.firstNs) / 1e9, (unsigned long long)s.gaps,
           (unsigned long long)s.missing, (unsigned long long)s.written,
           (unsigned long long)s.dropped);
    return 0;
}
