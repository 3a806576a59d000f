/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/RecordingEnd.h"

#include <dirent.h>
#include <recordingformat/RecordingReader.h>

#include <cerrno>
#include <memory>

namespace panelsquire {
namespace cli {

namespace {

// The segment of the rolling log at path with the highest number, or "" when none.
std::string newestSegment(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    // The listing closes on every return; unique_ptr skips its deleter for a null pointer, so a
    // failed opendir needs no closing. Its cause is dropped: the caller sees only "", which
    // readRecordingEnd answers as -ENOENT.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(dir.c_str()), closedir);
    if (listing == nullptr) return "";
    std::string newest;
    uint64_t highest = 0;
    while (dirent* entry = readdir(listing.get())) {
        std::string candidate = dir + "/" + entry->d_name;
        std::string base;
        uint64_t number = 0;
        if (!recordingformat::splitSegmentName(candidate, &base, &number) || base != path) {
            continue;
        }
        // readdir gives no useful order, so each match is compared: 7, 12, 9 leaves 12. The empty
        // test lets in a first segment numbered 0, which is not above the starting highest.
        if (newest.empty() || number > highest) {
            highest = number;
            newest = candidate;
        }
    }
    return newest;
}

}  // namespace

int readRecordingEnd(const std::string& path, bool rolling, RecordingEnd* end) {
    *end = RecordingEnd();
    end->file = rolling ? newestSegment(path) : path;
    if (end->file.empty()) return -ENOENT;
    recordingformat::RecordingSummary summary;
    int result = recordingformat::summarizeRecording(end->file, &summary);
    if (result != 0) return result;
    // The counts are copied whether or not an end packet was found, so look at ended before using
    // them.
    end->ended = summary.hasEnd;
    end->framesWritten = summary.end.framesWritten;
    end->framesLost = summary.end.framesDropped;
    end->writeErrors = summary.end.writeErrors;
    return 0;
}

}  // namespace cli
}  // namespace panelsquire
