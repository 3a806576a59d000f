/*
 * Copyright 2026 The PanelSquire Authors
 *
 * viewer_fixture: what the browser tests need to know about a recording, read with the
 * recording-format library, and the gap they make in one.
 *
 *   viewer_fixture cut IN OUT FIRST COUNT   OUT is IN without frames FIRST.. (indices), COUNT
 *                                           of them, counted as lost by the logger
 *   viewer_fixture frame FILE INDEX         {"number":N,"rows":R,"columns":C,"nodes":[...]}
 *   viewer_fixture count FILE               the number of frames
 *   viewer_fixture node FILE NODE           [v0,v1,...]: the node's value in every frame
 */

#include <recordingformat/Layout.h>
#include <recordingformat/Packets.h>
#include <recordingformat/RecordingReader.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace recordingformat;

int cut(const char* in, const char* out, size_t first, size_t count) {
    FILE* file = fopen(out, "wbx");
    if (file == nullptr) return perror(out), 1;
    size_t index = 0;
    int result = walkRecording(in, [&](uint32_t type, const uint8_t* packet, size_t length) {
        std::vector<uint8_t> copy(packet, packet + length);
        FrameHeader header;
        if (type == kTypeFrame && decodeFrameHeader(packet, length, &header)) {
            size_t at = index++;
            if (at >= first && at < first + count) return true;
            if (at >= first + count) {
                putFrameDroppedBefore(copy.data(),
                                      header.droppedBefore + static_cast<uint32_t>(count));
            }
        }
        return fwrite(copy.data(), 1, copy.size(), file) == copy.size();
    });
    if (fclose(file) != 0 || result != 0) return fprintf(stderr, "cut failed: %d\n", result), 1;
    return 0;
}

int frame(const char* path, size_t wanted) {
    size_t index = 0;
    bool found = false;
    int result = readFrames({path}, [&](const Frame& frame) {
        if (index++ != wanted) return true;
        printf("{\"number\":%llu,\"rows\":%u,\"columns\":%u,\"nodes\":[",
               static_cast<unsigned long long>(frame.header.number), frame.header.rows,
               frame.header.columns);
        for (size_t n = 0; n < frame.nodes.size(); ++n) {
            printf("%s%d", n == 0 ? "" : ",", frame.nodes[n]);
        }
        printf("]}\n");
        found = true;
        return false;
    });
    if (result != 0 || !found) return fprintf(stderr, "no frame %zu\n", wanted), 1;
    return 0;
}

int count(const char* path) {
    size_t frames = 0;
    int result = readFrames({path}, [&](const Frame&) { return ++frames, true; });
    if (result != 0) return fprintf(stderr, "cannot read %s: %d\n", path, result), 1;
    printf("%zu\n", frames);
    return 0;
}

int node(const char* path, size_t wanted) {
    std::string values;
    int result = readFrames({path}, [&](const Frame& frame) {
        if (wanted >= frame.nodes.size()) return false;
        values += (values.empty() ? "" : ",") + std::to_string(frame.nodes[wanted]);
        return true;
    });
    if (result != 0) return fprintf(stderr, "cannot read %s: %d\n", path, result), 1;
    printf("[%s]\n", values.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "cut" && argc == 6) {
        return cut(argv[2], argv[3], strtoul(argv[4], nullptr, 10), strtoul(argv[5], nullptr, 10));
    }
    if (command == "frame" && argc == 4) return frame(argv[2], strtoul(argv[3], nullptr, 10));
    if (command == "count" && argc == 3) return count(argv[2]);
    if (command == "node" && argc == 4) return node(argv[2], strtoul(argv[3], nullptr, 10));
    fprintf(stderr,
            "usage: viewer_fixture cut IN OUT FIRST COUNT | frame FILE INDEX | count FILE | node "
            "FILE NODE\n");
    return 2;
}
