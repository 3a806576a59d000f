/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "tests/e2e/ServiceProcess.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <hidl/HostTransport.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <atomic>
#include <sstream>

namespace panelsquire_test {

using ::android::sp;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;

// Runs one service process in a temporary directory of its own and builds the command lines that
// clients need to reach it. The constructor creates the recordings and config directories but not
// the socket directory, and start counts as successful once the socket appears. The log file is
// the main way to observe the service: waitForLog polls it for a line to come, while logLines
// first sends a numbered mark through the service so that earlier lines have arrived.
ServiceProcess::ServiceProcess() : mDir("panelsquire-e2e") {
    mSocketDir = mDir.file("sockets");
    mRecordingsDir = mDir.file("recordings");
    mConfigDir = mDir.file("config");
    mLogPath = mDir.file("service.log");
    mkdir(mRecordingsDir.c_str(), 0700);
    mkdir(mConfigDir.c_str(), 0700);
}

std::string ServiceProcess::socketPath() const {
    return mSocketDir + "/vendor.orv.hardware.glintpad.panelsquire@1.0::IPanelSquire-" +
           "PanelSquireService";
}

bool ServiceProcess::start(const std::vector<std::string>& extraArgs,
                           const std::vector<std::string>& launcher) {
    std::vector<std::string> args = launcher;
    // The launcher's words come first, so a wrapper command can start the service; with none, the
    // service path itself is the command.
    args.insert(args.end(), {PANELSQUIRE_SERVICE_PATH, "--socket-dir", mSocketDir, "--recordings",
                             mRecordingsDir, "--config-dir", mConfigDir, "--log-level", "0"});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (!mProcess.start(args, mLogPath)) return false;
    // An early exit ends the wait too, so a service that fails at once is noticed quickly; the
    // running check after it turns that into false.
    return waitUntil([this] {
               return !mProcess.running() || access(socketPath().c_str(), F_OK) == 0;
           }) &&
           mProcess.running();
}

int ServiceProcess::stop(int signal) {
    mProcess.kill(signal);
    return mProcess.waitForExit();
}

void ServiceProcess::waitForLinesSoFar() {
    // An event the controller does not know: it logs it and changes nothing.
    constexpr int32_t kMarkEvent = -7001;
    // Shared by all instances, so no two marks from this test process carry the same number.
    static std::atomic<int32_t> marks{0};
    // A process that has ended writes nothing more, so its log can be read as it is.
    if (!mProcess.running()) return;
    android::hardware::host::connectToSocketDir(mSocketDir);
    sp<IPanelSquire> service = IPanelSquire::getService("PanelSquireService");
    if (service == nullptr) return;
    const int32_t mark = ++marks;
    const bool answered = service->sendEvent(kMarkEvent, mark).isOk();
    service.clear();
    // Without an answer the mark may never be logged, and waiting for it would only use up the
    // time limit.
    if (answered) {
        // The first mark is looked for as "unknown event -7001 (1)". This has to use waitForLog,
        // since logLines would call back into this method.
        waitForLog("unknown event " + std::to_string(kMarkEvent) + " (" + std::to_string(mark) +
                   ")");
    }
}

std::vector<std::string> ServiceProcess::logLines(const std::string& text) {
    waitForLinesSoFar();
    std::vector<std::string> lines;
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

bool ServiceProcess::waitForLog(const std::string& text) {
    // Reads the file directly and sends no mark, so it also works while the service is going down.
    return waitUntil([&] { return log().find(text) != std::string::npos; });
}

std::vector<std::string> ServiceProcess::cli(const std::vector<std::string>& args) const {
    std::vector<std::string> line{PANELSQUIRE_CLI_PATH, "--socket-dir", mSocketDir};
    line.insert(line.end(), args.begin(), args.end());
    return line;
}

std::vector<std::string> ServiceProcess::client(const std::vector<std::string>& args) const {
    std::vector<std::string> line{E2E_CLIENT_PATH, mSocketDir};
    line.insert(line.end(), args.begin(), args.end());
    return line;
}

}  // namespace panelsquire_test
