/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The minimal programs' walk over a recording: read() in 1 MiB steps, each packet handed on
 * in place. No check beyond what keeps the walk in bounds: the least a reader can do.
 */

#ifndef BENCH_MINIMAL_RECORDING_WALK_H
#define BENCH_MINIMAL_RECORDING_WALK_H

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define WALK_STEP (1u << 20)
#define WALK_MAX_PACKET (16u << 20)

static inline uint32_t le32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

static inline uint64_t le64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

typedef void (*packet_fn)(uint32_t type, const uint8_t* packet, uint32_t length, void* context);

// 0 at the file's end, -1 for a broken file.
static int walk(const char* path, packet_fn visit, void* context) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return -1;
    uint8_t* buffer = (uint8_t*)malloc(WALK_MAX_PACKET + WALK_STEP);
    size_t begin = 0;
    size_t end = 0;
    int result = 0;
    for (;;) {
        const size_t have = end - begin;
        const uint32_t length = have >= 12 ? le32(buffer + begin + 8) : 0;
        if (have >= 12 && (length < 12 || length > WALK_MAX_PACKET)) {
            result = -1;
            break;
        }
        if (have < 12 || have < length) {
            memmove(buffer, buffer + begin, have);
            end = have;
            begin = 0;
            const ssize_t n = read(fd, buffer + end, WALK_STEP);
            if (n < 0) result = -1;
            if (n <= 0) break;
            end += (size_t)n;
            continue;
        }
        visit(le32(buffer + begin), buffer + begin, length, context);
        begin += length;
    }
    if (end != begin) result = -1;
    free(buffer);
    close(fd);
    return result;
}

#endif  // BENCH_MINIMAL_RECORDING_WALK_H
