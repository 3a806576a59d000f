/*
 * Copyright 2026 The PanelSquire Authors
 *
 * inspect, apart from its command line: summarises recordings on stdout.
 */

#ifndef PANELSQUIRE_HOST_CLI_INSPECTCOMMAND_H
#define PANELSQUIRE_HOST_CLI_INSPECTCOMMAND_H

#include <string>
#include <vector>

namespace panelsquire {
namespace cli {

struct InspectOptions {
    std::vector<std::string> files;  // a rolling log's segments among them read as one
    bool json = false;
};

// kExitOk when every file is a whole recording, kExitFailed otherwise (each says why).
int inspectRecordings(const InspectOptions& options);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_INSPECTCOMMAND_H
