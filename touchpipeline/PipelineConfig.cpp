/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <touchpipeline/PipelineConfig.h>

#include <zlib.h>

#include <cerrno>

#include <recordingformat/LittleEndian.h>

namespace touchpipeline {

using recordingformat::getLe16;
using recordingformat::getLe32;

namespace {

// Places of the parameters in the block, in the controller's table order.
enum Parameter : size_t {
    // These are indices into the block's table of 32-bit values, not a running count. The places
    // skipped here (2, 5 and 7) still take up room, so closing the gaps would read the wrong
    // parameters.
    kRows = 0,
    kColumns = 1,
    kTouchThreshold = 3,
    kReleaseThreshold = 4,
    kMaxTouchesParameter = 6,
    kBaselineFilterWeight = 8,
    kEdgeRejectNodes = 9,
    kPalmRejectionArea = 10,
};

// The checksum is the block's last four bytes and covers everything before it.
constexpr size_t kChecksumOffset = kConfigBlockSize - 4;

// Stores the reason if the caller wants one and hands the code back, so that a failed check is a
// single return statement.
int refuse(std::string* why, const char* text, int code) {
    if (why != nullptr) *why = text;
    return code;
}

}  // namespace

// Stops at the first rule broken and returns a negative errno value, or 0 when all hold. The
// reason in why is set on failure alone.
int checkPipelineConfig(const PipelineConfig& c, std::string* why) {
    if (c.rows == 0 || c.columns == 0 || c.rows > kMaxNodesPerSide ||
        c.columns > kMaxNodesPerSide) {
        return refuse(why, "rows and columns must be 1 to 256", -EINVAL);
    }
    if (c.maxTouches == 0 || c.maxTouches > kMaxTouches) {
        return refuse(why, "maxTouches must be 1 to 10", -EINVAL);
    }
    if (c.baselineFilterWeight == 0 || c.baselineFilterWeight > 256) {
        return refuse(why, "baselineFilterWeight must be 1 to 256", -EINVAL);
    }
    // Equal thresholds are accepted. Together with the next check this also keeps releaseThreshold
    // within 65535.
    if (c.releaseThreshold > c.touchThreshold) {
        return refuse(why, "releaseThreshold exceeds touchThreshold", -EINVAL);
    }
    if (c.touchThreshold > 65535) return refuse(why, "touchThreshold past 65535", -EINVAL);
    return 0;
}

// Checks run from the cheapest to the most specific: size, magic, version, checksum, then the
// values. The caller's config is written after the last one passes, so a refused block leaves it
// as it was.
int decodeConfigBlock(const uint8_t* block, size_t size, PipelineConfig* config, std::string* why) {
    if (size != kConfigBlockSize || block == nullptr) {
        return refuse(why, "a configuration block has 60 bytes", -EMSGSIZE);
    }
    if (getLe32(block) != kConfigBlockMagic) {
        return refuse(why, "not a configuration block", -EBADMSG);
    }
    // Tested ahead of the checksum, so a block of another layout is reported as unsupported rather
    // than as damaged.
    if (getLe16(block + 4) != kConfigBlockVersion || getLe16(block + 6) != kConfigParameterCount) {
        return refuse(why, "unsupported block version or parameter count", -EPROTO);
    }
    const uint32_t checksum = getLe32(block + kChecksumOffset);
    if (checksum != crc32(crc32(0L, Z_NULL, 0), block, static_cast<uInt>(kChecksumOffset))) {
        return refuse(why, "configuration block checksum mismatch", -EBADMSG);
    }
    // The table starts after the 8 header bytes: index 3 is read at byte 8 + 4 * 3 = 20.
    auto parameter = [block](size_t index) { return getLe32(block + 8 + 4 * index); };
    PipelineConfig c;
    c.rows = parameter(kRows);
    c.columns = parameter(kColumns);
    c.touchThreshold = parameter(kTouchThreshold);
    c.releaseThreshold = parameter(kReleaseThreshold);
    c.maxTouches = parameter(kMaxTouchesParameter);
    c.baselineFilterWeight = parameter(kBaselineFilterWeight);
    c.edgeRejectNodes = parameter(kEdgeRejectNodes);
    c.palmRejectionArea = parameter(kPalmRejectionArea);
    c.configChecksum = checksum;
    // A matching checksum shows that the bytes are intact, not that the values make sense, so the
    // ranges are still checked.
    const int result = checkPipelineConfig(c, why);
    if (result != 0) return result;
    *config = c;
    return 0;
}

}  // namespace touchpipeline
