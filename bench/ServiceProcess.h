/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The real service process for a benchmark: started on private directories with its stderr in
 * a file, reached through its socket, stopped and its directories removed.
 */

#ifndef PANELSQUIRE_BENCH_SERVICEPROCESS_H
#define PANELSQUIRE_BENCH_SERVICEPROCESS_H

#include <fcntl.h>
#include <hidl/HostTransport.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Starts the service as a child process in a temporary directory, waits until its interface can be
// fetched, and later ends it and reports on its log. start fills in the pid, paths and proxy that
// the accessors hand out and stop consumes. There is no destructor, so the caller calls stop
// itself, also after a start that returned false, or the child and its directory stay behind.
extern char** environ;

namespace benchsupport {

using ::android::sp;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;

// The real service process on private directories, its stderr in a file.
class ServiceProcess {
  public:
    bool start(int logLevel) {
        char pattern[] = "/tmp/bench-service-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return false;
        mDir = pattern;
        const std::string sockets = mDir + "/sockets";
        mRecordings = mDir + "/recordings";
        const std::string& recordings = mRecordings;
        // Only the recordings directory is made here; for the sockets the service just gets a
        // path.
        std::filesystem::create_directory(recordings);
        mLogPath = mDir + "/service.log";
        const std::string level = std::to_string(logLevel);
        std::vector<std::string> args{PANELSQUIRE_SERVICE_PATH,
                                      "--socket-dir",
                                      sockets,
                                      "--recordings",
                                      recordings,
                                      "--log-level",
                                      level};
        std::vector<char*> argv;
        // These pointers refer to the strings in args, which must stay unchanged until posix_spawn
        // returns.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The file is opened in the child, so this process keeps its own stderr.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, mLogPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return false;

        android::hardware::host::connectToSocketDir(sockets);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls every 5 ms, because the child may not be listening yet; after 20 seconds start
        // gives up and leaves the child to stop.
        while (std::chrono::steady_clock::now() < deadline) {
            mService = IPanelSquire::getService("PanelSquireService");
            if (mService != nullptr) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    pid_t pid() const { return mPid; }
    const std::string& recordingsDir() const { return mRecordings; }

    // Stops it and answers how many lines of its log hold text.
    int stop(const std::string& text) {
        // Drops this object's reference to the proxy while the service still runs; copies a caller
        // took from service() are not affected.
        mService.clear();
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
            // Keeps a repeated stop from signalling a pid the system may have given to another
            // process.
            mPid = -1;
        }
        int count = 0;
        // Read only after the child has exited, when the log is complete. A line holding text
        // twice counts once, and a log that cannot be opened gives 0.
        std::ifstream log(mLogPath);
        std::string line;
        while (std::getline(log, line)) count += line.find(text) != std::string::npos ? 1 : 0;
        std::error_code ignored;
        std::filesystem::remove_all(mDir, ignored);
        return count;
    }

    const sp<IPanelSquire>& service() const { return mService; }

  private:
    std::string mDir;
    std::string mRecordings;
    std::string mLogPath;
    pid_t mPid = -1;
    sp<IPanelSquire> mService;
};

}  // namespace benchsupport

#endif  // PANELSQUIRE_BENCH_SERVICEPROCESS_H
