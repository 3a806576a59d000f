/*
 * Copyright 2026 The PanelSquire Authors
 *
 * watch, apart from its command line: a live recording to the shared ring only (output 1),
 * drawn in the terminal until Ctrl-C.
 */

#ifndef PANELSQUIRE_HOST_CLI_WATCHCOMMAND_H
#define PANELSQUIRE_HOST_CLI_WATCHCOMMAND_H

#include <recordingformat/Packets.h>

#include <cstdint>

namespace panelsquire {
namespace cli {

struct GlobalOptions;

struct WatchOptions {
    recordingformat::DataKind kind = recordingformat::DataKind::kRaw;
    double refreshHz = 15;  // screens per second at most
    uint64_t seconds = 0;   // 0: until interrupted
    int32_t level = 255;
};

int watchLive(const GlobalOptions& global, const WatchOptions& options);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_WATCHCOMMAND_H
