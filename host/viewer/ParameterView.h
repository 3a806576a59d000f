/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A recording's configuration as the page shows it: each parameter of the block in its
 * configuration packet, beside the running controller's value.
 */

#ifndef PANELSQUIRE_HOST_VIEWER_PARAMETERVIEW_H
#define PANELSQUIRE_HOST_VIEWER_PARAMETERVIEW_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace panelsquire {
namespace viewer {

// Answers the running controller's parameter block, or false when no controller answers.
using RunningConfiguration = std::function<bool(std::vector<uint8_t>*)>;

struct ParameterRow {
    std::string name;
    uint32_t recorded = 0;
    bool haveRunning = false;
    uint32_t running = 0;
};

struct ParameterView {
    bool decoded = false;  // the recording's block could be read
    std::string error;     // why not
    bool haveRunning = false;
    bool differs = false;  // from the running controller, in any parameter
    uint32_t checksum = 0;
    std::vector<ParameterRow> rows;
};

ParameterView describeParameters(const std::vector<uint8_t>& recorded,
                                 const RunningConfiguration& controller);

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_PARAMETERVIEW_H
