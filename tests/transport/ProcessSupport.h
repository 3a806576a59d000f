/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Real processes and private directories for tests that cross process boundaries. Every
 * wait is bounded; a child still running when its object goes is killed and reaped.
 */

#ifndef PANELSQUIRE_TESTS_TRANSPORT_PROCESSSUPPORT_H
#define PANELSQUIRE_TESTS_TRANSPORT_PROCESSSUPPORT_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace panelsquire_test {

constexpr std::chrono::milliseconds kGenerousWait{10000};

// Polls condition until it holds or timeout passes; answers its last value.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = kGenerousWait);

// A fresh directory below $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
  public:
    explicit TempDir(const char* prefix = "panelsquire-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

  private:
    std::string mPath;
};

// A child process started with posix_spawn. Its stdout (and, when asked, stderr) goes to a
// pipe the test reads, or to a file.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when it could not be started. With stderrFile, the child's stderr goes there.
    bool start(const std::vector<std::string>& argv, const std::string& stderrFile = "",
               const std::vector<std::string>& extraEnvironment = {});

    pid_t pid() const { return mPid; }
    bool running();

    // The next line of the child's stdout, without its newline; false at its end or timeout.
    bool readLine(std::string* line, std::chrono::milliseconds timeout = kGenerousWait);
    // Everything the child writes to stdout until it closes it.
    std::string readAll(std::chrono::milliseconds timeout = kGenerousWait);

    // Waits for the child to exit; its exit status, or -1 on a timeout or a death by signal
    // (see terminatedBySignal).
    int waitForExit(std::chrono::milliseconds timeout = kGenerousWait);
    bool terminatedBySignal() const { return mSignalled; }

    void kill(int signal);

  private:
    pid_t mPid = -1;
    int mStdout = -1;
    bool mReaped = false;
    bool mSignalled = false;
    int mStatus = 0;
    std::string mPending;
};

// Descriptors open in process pid now (counting /proc/<pid>/fd), -1 when unreadable.
int openFdCount(pid_t pid);
// Threads of process pid now, -1 when unreadable.
int threadCount(pid_t pid);
// The whole content of a file, empty when unreadable.
std::string readTextFile(const std::string& path);

}  // namespace panelsquire_test

#endif  // PANELSQUIRE_TESTS_TRANSPORT_PROCESSSUPPORT_H
