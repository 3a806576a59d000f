/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Any bytes as a recording file, through the walker and the summary that tools read
 * recordings with. A walk that ends well has visited every byte of the file; a broken one
 * answers -EBADMSG and never visits past the file's end.
 */

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "emulator/recording/RecordingReader.h"
#include "emulator/recording/UniqueFd.h"

namespace {

using glintPad::emulator::UniqueFd;

[[noreturn]] void fail(const char* what, int result) {
    fprintf(stderr, "%s (%d)\n", what, result);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace glintPad::emulator;
    UniqueFd file(memfd_create("recording", MFD_CLOEXEC));
    if (!file.valid()) fail("memfd_create", -errno);
    for (size_t done = 0; done < size;) {
        ssize_t n = write(file.get(), data + done, size - done);
        if (n <= 0) fail("write", -errno);
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(file.get());

    uint64_t packets = 0;
    size_t visited = 0;
    int walked = walkRecording(path, [&](uint32_t, const uint8_t* packet, size_t length) {
        ++packets;
        visited += length;
        FrameHeader header;
        decodeFrameHeader(packet, length, &header);
        return true;
    });
    if (walked != 0 && walked != -EBADMSG) fail("walk answered an unexpected result", walked);
    if (walked == 0 && visited != size) fail("a clean walk left bytes unvisited", walked);
    if (visited > size) fail("the walk visited past the end of the file", walked);

    RecordingSummary summary;
    int summarized = summarizeRecording(path, &summary);
    if (summarized != walked) fail("the summary and the walk disagree", summarized);
    if (summary.packets != packets || summary.frames + summary.unknownPackets > packets) {
        fail("the summary miscounts packets", summarized);
    }
    return 0;
}
