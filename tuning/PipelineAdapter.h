/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The one place the analyses meet the touch pipeline: its parameters by name, and a run of it
 * over a recording's raw frames.
 */

#ifndef TUNING_PIPELINEADAPTER_H
#define TUNING_PIPELINEADAPTER_H

#include <string>
#include <vector>

#include "tuning/TuningAnalysis.h"

namespace tuning {
namespace detail {

// The parameter block of a configuration packet, by name. False when it is no block.
bool nameParameters(const std::vector<uint8_t>& block, Parameters* parameters);

// The configuration block of parameters (every one of the block's must be there), with its
// checksum; empty when one is missing.
std::vector<uint8_t> encodeParameters(const Parameters& parameters);

// The same packet for another configuration block: the state it holds, the block replaced.
// Empty when it does not decode.
std::vector<uint8_t> restatePacket(const std::vector<uint8_t>& packet,
                                   const std::vector<uint8_t>& block);

// False with why for a name that is no parameter or a value outside its range.
bool checkParameter(const std::string& name, int64_t value, std::string* why);

// checkParameter, and false for a parameter a re-run cannot change (kFixedParameters).
bool checkChange(const std::string& name, int64_t value, std::string* why);

// Runs the pipeline over every frame, starting over at every state packet: with
// configuration, or with null as recorded (each state packet's own block from there on).
bool runPipeline(const Recording& recording, const Parameters* configuration,
                 TouchTrack* touches, std::string* why);

}  // namespace detail
}  // namespace tuning

#endif  // TUNING_PIPELINEADAPTER_H
