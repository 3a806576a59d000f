/*
 * Copyright 2026 The PanelSquire Authors
 *
 * How the client reaches the service: the one part of the client that differs between the
 * host, where the service listens in a socket directory, and a device, where the hardware
 * service manager finds it, and where the device build leaves a subcommand out.
 * ServiceTransportHost.cpp and ServiceTransportDevice.cpp each define these for their build.
 */

#ifndef PANELSQUIRE_HOST_CLI_SERVICETRANSPORT_H
#define PANELSQUIRE_HOST_CLI_SERVICETRANSPORT_H

#include <hidl/HidlSupport.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#include "cli/CommandLine.h"

namespace panelsquire {
namespace cli {

// Adds the global options that say where the service is (the host's --socket-dir).
void addTransportOptions(CLI::App& app, GlobalOptions* global);

// Makes the following getService look where the options say. Answers where that is, for a
// message when nothing answers there.
std::string useTransport(const GlobalOptions& global);

// Where the service is, as saved sessions remember it (the host's socket directory).
std::string serviceAddress(const GlobalOptions& global);
// What names the service process behind service, never the same for two processes; "" when
// service is null or does not say. Its saved sessions end with that process.
std::string serviceInstance(
        const ::android::sp<::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire>&
                service);

// A shared memory region for setSharedMemory; invalid when none can be had.
::android::hardware::hidl_memory allocateSharedBuffer(uint64_t size);

// What to do when no service answers: how to start one, or how to name where it is.
std::string noServiceHint();

// What this build leaves out and why, for the overview's help; empty when nothing.
std::string leftOutOfThisBuild();

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_SERVICETRANSPORT_H
