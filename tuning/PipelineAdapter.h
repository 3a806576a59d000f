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

// False with why for a name that is no parameter or a value outside its range.
bool checkParameter(const std::string& name, int64_t value, std::string* why);

// Runs the pipeline over every frame, each file from its own starting state.
bool runPipeline(const Recording& recording, const Parameters& configuration, TouchTrack* touches,
                 std::string* why);

}  // namespace detail
}  // namespace tuning

#endif  // TUNING_PIPELINEADAPTER_H
