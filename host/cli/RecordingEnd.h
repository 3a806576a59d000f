/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What a finished recording says about itself in its end packet, read back by the client
 * that made it when the file is on this machine.
 */

#ifndef PANELSQUIRE_HOST_CLI_RECORDINGEND_H
#define PANELSQUIRE_HOST_CLI_RECORDINGEND_H

#include <cstdint>
#include <string>

namespace panelsquire {
namespace cli {

struct RecordingEnd {
    std::string file;  // the file that holds the end packet (a rolling log's newest segment)
    bool ended = false;
    uint64_t framesWritten = 0;
    uint64_t framesLost = 0;
    uint32_t writeErrors = 0;
};

// Reads the end packet of the recording at path; for a rolling log (rolling true), of its
// newest segment "path.NNNNNN". 0, or a negative errno when no file could be read
// (-EBADMSG when the file's framing is broken). A file without an end packet answers 0
// with ended false.
int readRecordingEnd(const std::string& path, bool rolling, RecordingEnd* end);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_RECORDINGEND_H
