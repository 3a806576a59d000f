/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The real panelsquire-service as a child process, on private temporary directories.
 */

#ifndef PANELSQUIRE_TESTS_E2E_SERVICEPROCESS_H
#define PANELSQUIRE_TESTS_E2E_SERVICEPROCESS_H

#include <string>
#include <vector>

#include "tests/transport/ProcessSupport.h"

namespace panelsquire_test {

class ServiceProcess {
  public:
    ServiceProcess();

    // Starts the service and waits until it answers on its socket. With a launcher, the
    // service's command line is handed to it (a shell that sets limits, then execs it).
    bool start(const std::vector<std::string>& extraArgs = {},
               const std::vector<std::string>& launcher = {});
    // SIGTERM (or the signal given), then its exit status (-1 on a timeout or a death by
    // signal).
    int stop(int signal = 15);

    ChildProcess& process() { return mProcess; }
    pid_t pid() const { return mProcess.pid(); }
    const std::string& socketDir() const { return mSocketDir; }
    const std::string& recordingsDir() const { return mRecordingsDir; }
    const std::string& configDir() const { return mConfigDir; }
    std::string socketPath() const;
    // Where the service's stderr goes; made before start, it may be a fifo.
    const std::string& logPath() const { return mLogPath; }
    std::string log() const { return readTextFile(mLogPath); }
    // The log lines holding text, in order, with every line logged before the call (see
    // waitForLinesSoFar).
    std::vector<std::string> logLines(const std::string& text);
    // Waits until the log holds text.
    bool waitForLog(const std::string& text);

    // A client command line: the CLI with this service's socket dir, then args.
    std::vector<std::string> cli(const std::vector<std::string>& args) const;
    std::vector<std::string> client(const std::vector<std::string>& args) const;

  private:
    // The service writes a line a moment after the call that logged it returns. This logs a
    // line of our own through a call and waits until it is written: the lines of every call
    // that returned before are then written too. Nothing to wait for once it has exited.
    void waitForLinesSoFar();

    TempDir mDir;
    std::string mSocketDir;
    std::string mRecordingsDir;
    std::string mConfigDir;
    std::string mLogPath;
    ChildProcess mProcess;
};

}  // namespace panelsquire_test

#endif  // PANELSQUIRE_TESTS_E2E_SERVICEPROCESS_H
