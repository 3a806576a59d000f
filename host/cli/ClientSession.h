/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What every subcommand shares: the connection to the service, and the token object whose
 * death tells the service that this client is gone.
 */

#ifndef PANELSQUIRE_HOST_CLI_CLIENTSESSION_H
#define PANELSQUIRE_HOST_CLI_CLIENTSESSION_H

#include <hidl/Status.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquireCallback.h>

#include <string>

#include "cli/CommandLine.h"
#include "cli/Output.h"

namespace panelsquire {
namespace cli {

using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquireCallback;

constexpr const char* kServiceName = "PanelSquireService";

// The token passed to registerCallback: the service only watches its death.
class ClientToken : public IPanelSquireCallback {};

// The service in the socket directory, or null (with the failure reported) when none answers.
::android::sp<IPanelSquire> connectToService(const GlobalOptions& options, Output* output);

// For a call that answered: false, with the failure reported, when the transport failed.
bool reached(const ::android::hardware::details::return_status& answer, const char* step,
             Output* output, int* exitStatus);

// Runs one step that answers a result code. False (with *exitStatus set) when the step failed.
bool step(const char* name, const ::android::hardware::Return<int32_t>& answer, Output* output,
          int* exitStatus);

// Reports the one result of a call that answers a result code; answers the exit status.
int reportResult(const char* name, const ::android::hardware::Return<int32_t>& answer,
                 Output* output);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_CLIENTSESSION_H
