/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A re-run written as a recording of its own, packet by packet from the recording it re-ran.
 */

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include <recordingformat/RecordingReader.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "PipelineAdapter.h"
#include "tuning/TuningAnalysis.h"

namespace tuning {

namespace {

// The new file, opened exclusively (never over another), removed again unless finished.
class OutputFile {
  public:
    // Each early return of writeRerun after create ends here. mPath is still empty when create
    // failed, so a file that already stood at the path is not unlinked.
    ~OutputFile() {
        if (mFile != nullptr) fclose(mFile);
        if (!mKept && !mPath.empty()) ::unlink(mPath.c_str());
    }

    // The "x" in the mode makes fopen fail when the path exists. mPath is set after the open
    // succeeds, because the destructor takes a non-empty mPath as leave to delete that file.
    int create(const std::string& path) {
        mFile = fopen(path.c_str(), "wbxe");
        if (mFile == nullptr) return -errno;
        mPath = path;
        return 0;
    }

    int write(const uint8_t* data, size_t length) {
        return fwrite(data, 1, length, mFile) == length ? 0 : -errno;
    }

    // A full disk may show only when the buffered bytes go out, at the close.
    int finish() {
        // mFile is cleared before the close so that the destructor cannot close the same stream
        // twice.
        FILE* file = mFile;
        mFile = nullptr;
        const bool flushed = fflush(file) == 0;
        // Saved at once, since the fclose below may overwrite errno.
        const int error = errno;
        // The stream is closed even after a failed flush, and the flush's error is the one
        // returned because it came first. On either failure mKept stays false, so the destructor
        // removes the file.
        if (fclose(file) != 0 || !flushed) return flushed ? -errno : -error;
        mKept = true;
        return 0;
    }

  private:
    FILE* mFile = nullptr;
    std::string mPath;
    bool mKept = false;
};

}  // namespace

bool writeRerun(const Recording& recording, const Parameters& configuration,
                const TouchTrack& touches, const std::string& path, std::string* why) {
    const std::vector<uint8_t> block = detail::encodeParameters(configuration);
    // Frames take their touches by position, so the two counts must agree. This is checked before
    // create, so a mismatch leaves the disk untouched.
    if (block.empty() || touches.size() != recording.frames.size()) {
        *why = "the re-run does not fit the recording";
        return false;
    }
    // The block ends in its checksum, four bytes little-endian. The same value goes into the log
    // metadata and each rewritten frame header, so that they name the configuration written here.
    const uint32_t checksum = recordingformat::getLe32(block.data() + block.size() - 4);
    OutputFile out;
    int result = out.create(path);
    if (result != 0) {
        *why = path + ": " + strerror(-result);
        return false;
    }
    // Both this flag and the frame index live outside the loop over files: the segments of a
    // rolling log become one file with one running count of frames.
    bool configurationWritten = false;
    size_t frame = 0;
    for (const std::string& file : recording.files) {
        const int walked = recordingformat::walkRecording(
                file, [&](uint32_t type, const uint8_t* packet, size_t length) {
                    std::vector<uint8_t> replaced;
                    if (type == recordingformat::kTypeConfiguration) {
                        // One configuration packet leads the file; later segments' are left out.
                        recordingformat::ConfigurationPacket config;
                        if (configurationWritten ||
                            !recordingformat::decodeConfigurationPacket(packet, length, &config)) {
                            return true;
                        }
                        std::vector<uint8_t> metadata = config.metadata;
                        if (config.hasMetadata) {
                            // The metadata was copied whole and is then encoded over in place,
                            // with the checksum as the one decoded field changed.
                            config.decoded.configChecksum = checksum;
                            recordingformat::encodeLogMetadata(config.decoded, metadata.data());
                        }
                        replaced = recordingformat::encodeConfigurationPacket(block, metadata);
                        configurationWritten = true;
                    } else if (type == recordingformat::kTypePipelineState) {
                        replaced = detail::restatePacket({packet, packet + length}, block);
                        // A state packet that cannot be restated is left out, not copied with its
                        // old configuration.
                        if (replaced.empty()) return true;
                    } else if (type == recordingformat::kTypeFrame) {
                        recordingformat::Frame decoded;
                        if (!recordingformat::decodeFrame(packet, length, &decoded)) return true;
                        if (frame >= touches.size()) return false;
                        // The index moves on only for a frame that decoded, so a skipped packet
                        // uses up no entry of touches.
                        decoded.touches = touches[frame++];
                        decoded.header.configChecksum = checksum;
                        replaced = recordingformat::encodeFrame(decoded);
                    }
                    // An empty replacement means the packet is of a type not rewritten here, and
                    // its bytes are copied as they stand.
                    result = replaced.empty() ? out.write(packet, length)
                                              : out.write(replaced.data(), replaced.size());
                    return result == 0;
                });
        // An error of the walk names the recording's file, an error of writing names the new one;
        // when both are set, the walk's is reported.
        if (walked != 0 || result != 0) {
            *why = walked != 0 ? file + ": " + strerror(-walked) : path + ": " + strerror(-result);
            return false;
        }
    }
    result = out.finish();
    if (result != 0) {
        *why = path + ": " + strerror(-result);
        return false;
    }
    return true;
}

}  // namespace tuning
