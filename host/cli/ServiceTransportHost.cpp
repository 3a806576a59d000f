/*
 * Copyright 2026 The PanelSquire Authors
 *
 * On the host: the service's socket directory, and shared buffers as sealed memfds.
 */

#include <hidl/HostTransport.h>

#include "cli/ServiceTransport.h"

namespace panelsquire {
namespace cli {

void addTransportOptions(CLI::App& app, GlobalOptions* global) {
    global->socketDir = ::android::hardware::host::defaultSocketDir();
    app.add_option("--socket-dir", global->socketDir,
                   "where the service's socket is (PANELSQUIRE_SOCKET_DIR)")
            ->capture_default_str()
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

std::string useTransport(const GlobalOptions& global) {
    ::android::hardware::host::connectToSocketDir(global.socketDir);
    return "in " + global.socketDir;
}

::android::hardware::hidl_memory allocateSharedBuffer(uint64_t size) {
    return ::android::hardware::host::allocateSharedMemory(size);
}

}  // namespace cli
}  // namespace panelsquire
