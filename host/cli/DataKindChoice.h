/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Chooses the data kind of the caller's next recording with the controller's setDataKind
 * debug command (docs/controller.md). The caller must have opened its record.
 */

#ifndef PANELSQUIRE_HOST_CLI_DATAKINDCHOICE_H
#define PANELSQUIRE_HOST_CLI_DATAKINDCHOICE_H

#include <recordingformat/Packets.h>

#include "cli/ClientSession.h"
#include "cli/Output.h"

namespace panelsquire {
namespace cli {

// The names --data takes: raw, baseline, delta.
const std::vector<std::string>& dataKindNames();

// False, with the failure reported and *exitStatus set, when the controller refused. One
// that knows no such command (-EOPNOTSUPP) records raw counts, so raw is taken as chosen.
bool chooseDataKind(const ::android::sp<IPanelSquire>& service, recordingformat::DataKind kind,
                    Output* output, int* exitStatus);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_DATAKINDCHOICE_H
