/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/RecordingEnd.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace panelsquire {
namespace cli {

namespace {

constexpr uint32_t kEndPacketType = 0x0000A002;
constexpr size_t kPacketHeaderSize = 12;
constexpr size_t kEndPacketSize = 36;

uint64_t littleEndian(const uint8_t* bytes, size_t size) {
    uint64_t value = 0;
    for (size_t i = size; i > 0; --i) value = value << 8 | bytes[i - 1];
    return value;
}

// The segment of the rolling log at path with the highest number, or "" when none.
std::string newestSegment(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(dir.c_str()), closedir);
    if (listing == nullptr) return "";
    std::string newest;
    unsigned long long highest = 0;
    while (dirent* entry = readdir(listing.get())) {
        std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
        const char* digits = name.c_str() + prefix.size();
        char* end = nullptr;
        unsigned long long number = strtoull(digits, &end, 10);
        if (*end != '\0' || *digits < '0' || *digits > '9') continue;
        if (newest.empty() || number > highest) {
            highest = number;
            newest = dir + "/" + name;
        }
    }
    return newest;
}

}  // namespace

int readRecordingEnd(const std::string& path, bool rolling, RecordingEnd* end) {
    *end = RecordingEnd();
    end->file = rolling ? newestSegment(path) : path;
    if (end->file.empty()) return -ENOENT;
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(end->file.c_str(), "rb"), fclose);
    if (file == nullptr) return -errno;
    std::vector<uint8_t> packet(kEndPacketSize);
    while (fread(packet.data(), 1, kPacketHeaderSize, file.get()) == kPacketHeaderSize) {
        uint32_t type = static_cast<uint32_t>(littleEndian(packet.data(), 4));
        uint64_t length = littleEndian(packet.data() + 8, 4);
        if (littleEndian(packet.data() + 4, 4) != 0 || length < kPacketHeaderSize) return -EBADMSG;
        if (type == kEndPacketType && length == kEndPacketSize) {
            if (fread(packet.data() + kPacketHeaderSize, 1, kEndPacketSize - kPacketHeaderSize,
                      file.get()) != kEndPacketSize - kPacketHeaderSize) {
                return -EBADMSG;
            }
            end->ended = true;
            end->framesWritten = littleEndian(packet.data() + 16, 8);
            end->framesLost = littleEndian(packet.data() + 24, 8);
            end->writeErrors = static_cast<uint32_t>(littleEndian(packet.data() + 32, 4));
            continue;
        }
        if (fseek(file.get(), static_cast<long>(length - kPacketHeaderSize), SEEK_CUR) != 0) {
            return -EBADMSG;
        }
    }
    return ferror(file.get()) ? -EIO : 0;
}

}  // namespace cli
}  // namespace panelsquire
