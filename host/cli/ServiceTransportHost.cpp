/*
 * Copyright 2026 The PanelSquire Authors
 *
 * On the host: the service's socket directory, and shared buffers as sealed memfds.
 */

#include <hidl/HostTransport.h>

#include "cli/ClientSession.h"
#include "cli/ServiceTransport.h"

namespace panelsquire {
namespace cli {

void addTransportOptions(CLI::App& app, GlobalOptions* global) {
    // Set before the option is added, so that the help can show it as the default and it stands
    // when the option is absent.
    global->socketDir = ::android::hardware::host::defaultSocketDir();
    // TakeLast lets the option be repeated: with "--socket-dir a --socket-dir b" the client uses b
    // instead of failing to parse.
    app.add_option("--socket-dir", global->socketDir,
                   "where the service's socket is (PANELSQUIRE_SOCKET_DIR)")
            ->capture_default_str()
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// Call this before getService, which then looks in this directory. The answer is a phrase to be
// put into a message, not a bare path.
std::string useTransport(const GlobalOptions& global) {
    ::android::hardware::host::connectToSocketDir(global.socketDir);
    return "in " + global.socketDir;
}

std::string serviceAddress(const GlobalOptions& global) {
    return global.socketDir;
}

std::string serviceInstance(const ::android::sp<IPanelSquire>& service) {
    // Drawn at random by each service process: unlike its socket's inode, never reused.
    if (service == nullptr) return "";
    // Stays empty when the service answers with a nonzero code. The callback may capture it by
    // reference because a HIDL call runs its callback before it returns.
    std::string id;
    ::android::hardware::Return<void> answer = service->getConfigDataEx(
            kInstanceType, [&](int32_t code, const ::android::hardware::hidl_vec<uint8_t>& data) {
                if (code == 0) id.assign(data.begin(), data.end());
            });
    // A failed transport also answers "", so a caller cannot tell it from a service that does not
    // name itself.
    return answer.isOk() ? id : "";
}

::android::hardware::hidl_memory allocateSharedBuffer(uint64_t size) {
    return ::android::hardware::host::allocateSharedMemory(size);
}

std::string leftOutOfThisBuild() {
    return "";
}

std::string noServiceHint() {
    return "start one with build/bin/panelsquire-service --socket-dir DIR (in the source tree, "
           "source scripts/env.sh starts one and sets PANELSQUIRE_SOCKET_DIR), or name the "
           "directory of a running one with --socket-dir DIR or PANELSQUIRE_SOCKET_DIR";
}

}  // namespace cli
}  // namespace panelsquire
