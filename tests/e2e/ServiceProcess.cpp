/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "tests/e2e/ServiceProcess.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace panelsquire_test {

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
    args.insert(args.end(), {PANELSQUIRE_SERVICE_PATH, "--socket-dir", mSocketDir, "--recordings",
                             mRecordingsDir, "--config-dir", mConfigDir, "--log-level", "0"});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (!mProcess.start(args, mLogPath)) return false;
    return waitUntil([this] {
               return !mProcess.running() || access(socketPath().c_str(), F_OK) == 0;
           }) &&
           mProcess.running();
}

int ServiceProcess::stop(int signal) {
    mProcess.kill(signal);
    return mProcess.waitForExit();
}

std::vector<std::string> ServiceProcess::logLines(const std::string& text) const {
    std::vector<std::string> lines;
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

bool ServiceProcess::waitForLog(const std::string& text) {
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
