/*
 * Copyright 2026 The PanelSquire Authors
 *
 * inspect: summarises recording files as the recording format describes them (a sequence of
 * packets, each starting with its type, a zero word and its length). Needs no service.
 */

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Output.h"

namespace panelsquire {
namespace cli {

namespace {

constexpr uint32_t kTypeConfiguration = 0x0000A000;
constexpr uint32_t kTypeFrame = 0x0000A001;
constexpr uint32_t kTypeEnd = 0x0000A002;
constexpr size_t kPacketHeaderSize = 12;

struct Summary {
    uint64_t bytes = 0;
    uint64_t packets = 0;
    uint64_t frames = 0;
    uint64_t configurations = 0;
    bool ended = false;
    bool intact = true;  // false when a packet's framing is broken
};

uint32_t littleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// Walks the file by packet lengths; false when it cannot be read at all.
bool summarise(const std::string& path, Summary* summary) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    struct stat status;
    if (fstat(fileno(file), &status) != 0) {
        fclose(file);
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
    uint8_t header[kPacketHeaderSize];
    for (;;) {
        size_t got = fread(header, 1, sizeof(header), file);
        if (got == 0) break;
        uint32_t length = littleEndian32(header + 8);
        // A packet must fit what is left of the file.
        if (got < sizeof(header) || littleEndian32(header + 4) != 0 || length < kPacketHeaderSize ||
            summary->bytes + length > fileSize ||
            fseek(file, static_cast<long>(length - kPacketHeaderSize), SEEK_CUR) != 0) {
            summary->intact = false;
            break;
        }
        summary->bytes += length;
        ++summary->packets;
        uint32_t type = littleEndian32(header);
        if (type == kTypeFrame) ++summary->frames;
        if (type == kTypeConfiguration) ++summary->configurations;
        if (type == kTypeEnd) summary->ended = true;
    }
    fclose(file);
    return true;
}

int runInspect(const GlobalOptions& global, const std::vector<std::string>& files) {
    Output output(global.json);
    Summary total;
    for (const std::string& file : files) {
        Summary one;
        if (!summarise(file, &one)) {
            fprintf(stderr, "panelsquire: cannot read %s: %s\n", file.c_str(), strerror(errno));
            return kExitFailed;
        }
        total.bytes += one.bytes;
        total.packets += one.packets;
        total.frames += one.frames;
        total.configurations += one.configurations;
        total.ended = total.ended || one.ended;
        total.intact = total.intact && one.intact;
    }
    output.add("files", static_cast<int64_t>(files.size()));
    output.add("packets", static_cast<int64_t>(total.packets));
    output.add("frames", static_cast<int64_t>(total.frames));
    output.add("bytes", static_cast<int64_t>(total.bytes));
    output.addFlag("ended", total.ended);
    output.addFlag("ok", total.intact);
    output.print();
    return total.intact ? kExitOk : kExitFailed;
}

}  // namespace

void addInspectCommand(CommandLine& line) {
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App* command = line.addCommand(
            line.app(), "inspect", "summarise recordings (no service needed)",
            [files](const GlobalOptions& global) { return runInspect(global, *files); });
    command->footer(
            "Summarises recordings (a rolling log's segments together): packets, frames,\n"
            "bytes, and whether each file ends with its end-of-recording packet.");
    command->add_option("FILE", *files, "recordings")->required();
}

}  // namespace cli
}  // namespace panelsquire
