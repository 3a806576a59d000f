/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Any bytes as a recording file, through the recording format library's walker, its packet
 * decoders and its summary, as tools read recordings. A walk that ends well has visited
 * every byte of the file; a broken one answers -EBADMSG and never visits past its end.
 */

#include <recordingformat/Packets.h>
#include <recordingformat/RecordingReader.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, int result) {
    fprintf(stderr, "%s (%d)\n", what, result);
    abort();
}

// Every decoder the library has, on every packet; they must only ever answer false.
void decodeAll(const uint8_t* packet, size_t length) {
    using namespace recordingformat;
    Frame frame;
    decodeFrame(packet, length, &frame);
    EndCounts end;
    decodeEndPacket(packet, length, &end);
    ConfigurationPacket configuration;
    decodeConfigurationPacket(packet, length, &configuration);
    LogMetadata metadata;
    decodeLogMetadata(packet, length, &metadata);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace recordingformat;
    const int fd = memfd_create("recording", MFD_CLOEXEC);
    if (fd < 0) fail("memfd_create", -errno);
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) fail("write", -errno);
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    uint64_t packets = 0;
    size_t visited = 0;
    int walked = walkRecording(path, [&](uint32_t, const uint8_t* packet, size_t length) {
        ++packets;
        visited += length;
        decodeAll(packet, length);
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
    // The same file twice reads as two segments of one recording.
    summarizeRecording(std::vector<std::string>{path, path}, &summary);
    readFrames({path}, [](const Frame&) { return true; });
    close(fd);
    return 0;
}
