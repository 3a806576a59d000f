/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the touch pipeline is tuned with: the parameters of the controller's 60-byte
 * configuration block that detection reads (docs/controller.md lays the block out). A
 * configuration comes from a block, as a recording's configuration packet or the controller
 * holds it, or is filled in by hand for an offline re-run with other values.
 */

#ifndef TOUCHPIPELINE_PIPELINECONFIG_H
#define TOUCHPIPELINE_PIPELINECONFIG_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace touchpipeline {

// The configuration block: "TCfg", version 1, twelve u32 parameters, the CRC-32 of the rest.
constexpr uint32_t kConfigBlockMagic = 0x67664354;
constexpr uint16_t kConfigBlockVersion = 1;
constexpr size_t kConfigParameterCount = 12;
constexpr size_t kConfigBlockSize = 8 + 4 * kConfigParameterCount + 4;

// Panels up to this many nodes a side; the frame producer holds its shapes to it as well.
constexpr uint32_t kMaxNodesPerSide = 256;
// Touch slots a frame packet holds, the most maxTouches can ask for.
constexpr uint32_t kMaxTouches = 10;

struct PipelineConfig {
    uint32_t rows = 32;
    uint32_t columns = 18;
    uint32_t touchThreshold = 200;       // delta a peak must reach for a new touch
    uint32_t releaseThreshold = 150;     // delta below which a held touch ends; the blob floor
    uint32_t maxTouches = 10;            // strongest touches reported
    uint32_t baselineFilterWeight = 16;  // baseline tracking, in 1/256 per frame
    uint32_t edgeRejectNodes = 1;        // peaks this close to an edge are no touch
    uint32_t palmRejectionArea = 12;     // a blob of this many nodes is a palm; 0 off
    uint32_t configChecksum = 0;         // of the block it came from (0: made by hand)
};

// 0 when a pipeline can run config; -EINVAL otherwise (a shape of 0 or past kMaxNodesPerSide,
// maxTouches 0 or past kMaxTouches, a weight of 0 or past 256, releaseThreshold above
// touchThreshold), and why, if given, says which.
int checkPipelineConfig(const PipelineConfig& config, std::string* why = nullptr);

// Reads the pipeline's parameters out of a configuration block: -EMSGSIZE for another size,
// -EBADMSG for another magic or a checksum that does not match, -EPROTO for another version or
// parameter count, then checkPipelineConfig's answer. *config is left alone on failure.
int decodeConfigBlock(const uint8_t* block, size_t size, PipelineConfig* config,
                      std::string* why = nullptr);

}  // namespace touchpipeline

#endif  // TOUCHPIPELINE_PIPELINECONFIG_H
