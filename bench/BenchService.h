/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The real service process for a benchmark, on private directories, its stderr in a file.
 */

#ifndef PANELSQUIRE_BENCH_BENCHSERVICE_H
#define PANELSQUIRE_BENCH_BENCHSERVICE_H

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

// Runs the service as a child process for as long as a benchmark needs it. start makes a temporary
// directory, spawns the service with its paths under it and polls until a proxy arrives; stop ends
// the child, counts matching log lines and deletes the directory. Both work on the same pid, paths
// and proxy, so each start is paired with a stop before the next one. The destructor calls stop
// too, which covers early returns.
extern char** environ;

namespace panelsquire_bench {

class BenchService {
  public:
    BenchService() = default;
    ~BenchService() { stop(""); }
    BenchService(const BenchService&) = delete;
    BenchService& operator=(const BenchService&) = delete;

    // Starts it at logLevel with extra arguments, and connects to it.
    bool start(int logLevel, const std::vector<std::string>& extra = {}) {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/panelsquire-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return false;
        mDir = pattern;
        mSocketDir = mDir + "/sockets";
        std::filesystem::create_directory(mDir + "/recordings");
        std::filesystem::create_directory(configDir());
        mLogPath = mDir + "/service.log";
        std::vector<std::string> args{PANELSQUIRE_SERVICE_PATH,
                                      "--socket-dir",
                                      mSocketDir,
                                      "--recordings",
                                      mDir + "/recordings",
                                      "--config-dir",
                                      configDir(),
                                      "--log-level",
                                      std::to_string(logLevel)};
        // Extra arguments go in before argv is built: argv points into the strings of args, and a
        // later insertion could move them.
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, mLogPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child inherits the calling thread's CPU affinity, so a caller pins itself before
        // start to place the service.
        const int spawned = posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return false;

        android::hardware::host::connectToSocketDir(mSocketDir);
        // The service needs time to open its socket, so a null proxy means try again in 5 ms, for
        // up to 20 seconds. On a timeout the child still runs until stop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            mService = IService::getService("PanelSquireService");
            if (mService != nullptr) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Stops it and answers how many lines of its log hold text.
    int stop(const std::string& text) {
        mService.clear();
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            // Waiting for the exit comes before reading the log, so that lines written during
            // shutdown are counted.
            waitpid(mPid, nullptr, 0);
            mPid = -1;
        }
        int count = 0;
        // A second stop, such as the destructor's, ends here with 0.
        if (mDir.empty()) return count;
        std::ifstream log(mLogPath);
        std::string line;
        while (std::getline(log, line)) count += line.find(text) != std::string::npos ? 1 : 0;
        std::error_code ignored;
        // The error_code overload reports failure without throwing, which matters when the
        // destructor is the caller.
        std::filesystem::remove_all(mDir, ignored);
        mDir.clear();
        return count;
    }

    using IService = ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;
    const android::sp<IService>& service() const { return mService; }
    pid_t pid() const { return mPid; }
    const std::string& socketDir() const { return mSocketDir; }
    std::string configDir() const { return mDir + "/config"; }
    std::string recordingsDir() const { return mDir + "/recordings"; }

  private:
    std::string mDir;
    std::string mSocketDir;
    std::string mLogPath;
    pid_t mPid = -1;
    android::sp<IService> mService;
};

}  // namespace panelsquire_bench

#endif  // PANELSQUIRE_BENCH_BENCHSERVICE_H
