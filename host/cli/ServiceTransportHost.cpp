/*
 * Copyright 2026 The PanelSquire Authors
 *
 * On the host: the service's socket directory, and shared buffers as sealed memfds.
 */

#include <hidl/HostTransport.h>
#include <sys/stat.h>

#include "cli/ClientSession.h"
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

std::string serviceAddress(const GlobalOptions& global) {
    return global.socketDir;
}

std::string serviceInstance(const GlobalOptions& global) {
    // A service that starts again makes its socket anew.
    std::string socket = global.socketDir + "/" + IPanelSquire::descriptor + "-" + kServiceName;
    struct stat status;
    if (stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return "";
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

::android::hardware::hidl_memory allocateSharedBuffer(uint64_t size) {
    return ::android::hardware::host::allocateSharedMemory(size);
}

std::string leftOutOfThisBuild() {
    return "";
}

std::string noServiceHint() {
    return "start one with build/bin/panelsquire-service --socket-dir DIR (bash scripts/run.sh "
           "--keep does it and says how), or name the directory of a running one with "
           "--socket-dir DIR or PANELSQUIRE_SOCKET_DIR";
}

}  // namespace cli
}  // namespace panelsquire
