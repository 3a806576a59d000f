/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A recording's configuration as the page shows it: each parameter of the block in its
 * configuration packet, beside the running controller's value. Naming a block's parameters
 * takes the controller's parameter table, which the client reads; the viewer is handed a
 * describer that does it.
 */

#ifndef PANELSQUIRE_HOST_VIEWER_PARAMETERVIEW_H
#define PANELSQUIRE_HOST_VIEWER_PARAMETERVIEW_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace panelsquire {
namespace viewer {

struct ParameterRow {
    std::string name;
    bool haveRecorded = false;
    int64_t recorded = 0;
    bool haveRunning = false;
    int64_t running = 0;
};

struct ParameterView {
    bool decoded = false;  // the recording's configuration could be read
    std::string error;     // why not
    bool haveRunning = false;
    bool differs = false;  // from the running controller, in any parameter
    bool hasChecksum = false;
    uint32_t checksum = 0;
    std::vector<ParameterRow> rows;  // in the order of the controller's block
};

// Describes the configuration of the recording whose first file is at the path given.
using ConfigurationDescriber = std::function<ParameterView(const std::string& path)>;

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_PARAMETERVIEW_H
