/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "tests/transport/ProcessSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Gives the tests temporary directories, child processes with captured output, and counts of a
// process's descriptors and threads. ChildProcess::start spawns a program with its stdout on a
// pipe; readLine and readAll draw from that pipe through the shared buffer mPending, so text read
// beyond one line is kept for the next call. The exit status is collected in running, which
// waitForExit polls by way of waitUntil. Once mReaped is set the pid is no longer waited for or
// signalled, since the system may have given it to another process.
extern char** environ;

namespace panelsquire_test {

// Polls every 5 ms and tests the condition one last time after the deadline, so a change during
// the final sleep still counts.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

namespace {

void removeTree(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (dir != nullptr) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string child = path + "/" + name;
            struct stat status;
            // lstat does not follow symbolic links, so a link to a directory is unlinked itself
            // and the tree it points to stays untouched.
            if (lstat(child.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
                removeTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// Skips names that start with a dot, which covers "." and "..". A directory that cannot be opened
// gives -1, distinct from an empty one, which gives 0.
int countEntries(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

}  // namespace

TempDir::TempDir(const char* prefix) {
    const char* base = getenv("TMPDIR");
    std::string pattern =
            std::string(base != nullptr && base[0] ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
    // copy. If it fails, mPath is not set.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) mPath = buffer.data();
}

TempDir::~TempDir() {
    if (!mPath.empty()) removeTree(mPath);
}

ChildProcess::~ChildProcess() {
    if (mPid > 0 && !mReaped) {
        ::kill(mPid, SIGKILL);
        // Waiting after the kill reaps the child, which would otherwise remain as a zombie of the
        // test process.
        waitForExit(kGenerousWait);
    }
    if (mStdout >= 0) close(mStdout);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& stderrFile,
                         const std::vector<std::string>& extraEnvironment) {
    // A process object may start again once its last process has been reaped.
    if (mPid > 0 && !mReaped) return false;
    if (mStdout >= 0) close(mStdout);
    mStdout = -1;
    mReaped = false;
    mSignalled = false;
    mStatus = 0;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made as the child's stdout does not inherit O_CLOEXEC, so it survives the exec
    // while both original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (!stderrFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The strings are gathered in full before pointers to them are taken, because a growing vector
    // may move its elements.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
    for (const std::string& entry : extraEnvironment) environment.push_back(entry);
    std::vector<char*> env;
    for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);

    // Runs args[0] as a path without searching PATH, so argv must not be empty. Errors come back
    // as the return value, not in errno.
    int error = posix_spawn(&mPid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, reads report end of file once the child's
    // side is gone.
    close(pipeEnds[1]);
    if (error != 0) {
        close(pipeEnds[0]);
        mPid = -1;
        return false;
    }
    mStdout = pipeEnds[0];
    return true;
}

// Also reaps: the first call after the child ends stores its status, which waitpid hands out only
// once.
bool ChildProcess::running() {
    if (mPid <= 0 || mReaped) return false;
    int status = 0;
    pid_t done = waitpid(mPid, &status, WNOHANG);
    if (done == mPid) {
        mReaped = true;
        mStatus = status;
        return false;
    }
    return true;
}

// With "a\nb" pending, returns "a" and keeps "b". A last line without a newline is not returned;
// it stays in mPending, where readAll picks it up.
bool ChildProcess::readLine(std::string* line, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        size_t end = mPending.find('\n');
        if (end != std::string::npos) {
            *line = mPending.substr(0, end);
            mPending.erase(0, end + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || mStdout < 0) return false;
        pollfd waiting{mStdout, POLLIN, 0};
        // An interrupted or timed out poll goes back to the deadline check, which decides whether
        // to give up.
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        ssize_t got = read(mStdout, buffer, sizeof(buffer));
        if (got <= 0) return false;
        mPending.append(buffer, static_cast<size_t>(got));
    }
}

// Returns what has arrived by end of file or by the deadline, without telling the two apart.
std::string ChildProcess::readAll(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text = mPending;
    mPending.clear();
    while (mStdout >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{mStdout, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        ssize_t got = read(mStdout, buffer, sizeof(buffer));
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

// An exit code of 3 returns 3. No child, a timeout and death by a signal all return -1; mSignalled
// marks the last.
int ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (mPid <= 0) return -1;
    if (!mReaped && !waitUntil([this] { return !running(); }, timeout)) return -1;
    if (WIFSIGNALED(mStatus)) {
        mSignalled = true;
        return -1;
    }
    return WIFEXITED(mStatus) ? WEXITSTATUS(mStatus) : -1;
}

void ChildProcess::kill(int signal) {
    if (mPid > 0 && !mReaped) ::kill(mPid, signal);
}

// For the calling process itself, the count includes the descriptor that opendir holds while
// counting.
int openFdCount(pid_t pid) {
    return countEntries("/proc/" + std::to_string(pid) + "/fd");
}

int threadCount(pid_t pid) {
    return countEntries("/proc/" + std::to_string(pid) + "/task");
}

// A file that cannot be opened reads as an empty string.
std::string readTextFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace panelsquire_test
