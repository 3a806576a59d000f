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

#include <atomic>
#include <string>

#include "cli/CommandLine.h"
#include "cli/Output.h"

namespace panelsquire {
namespace cli {

using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquireCallback;

constexpr const char* kServiceName = "PanelSquireService";
// The configuration data type under which the emulated framework names its recordings
// directory.
constexpr const char* kRecordingsDirectoryType = "configuration:host:recordings";
// The one under which it names the service process, never the same for two (host only).
constexpr const char* kInstanceType = "configuration:host:instance";

// Whether the service has died, as the transport tells it: a client waiting on a recording
// notices within moments instead of at its next call.
class ServiceWatch : public ::android::hardware::hidl_death_recipient {
  public:
    // False when the death could not be watched.
    bool watch(const ::android::sp<IPanelSquire>& service);
    bool died() const { return mDied.load(); }

    void serviceDied(uint64_t cookie,
                     const ::android::wp<::android::hidl::base::V1_0::IBase>& who) override;

  private:
    std::atomic<bool> mDied{false};
};

// The directory the service writes recordings to, as an absolute path on this machine; ""
// when the framework does not say.
std::string recordingsDirectory(const ::android::sp<IPanelSquire>& service);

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
