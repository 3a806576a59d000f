/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The log queue: a blocked destination never holds up a caller, lines that do not fit are
 * counted on a line of their own, every thread's lines keep their order, and a process's
 * queued lines reach stderr when it exits or aborts.
 */

#include "emulator/log/LogQueue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace glintPad {
namespace emulator {
namespace {

constexpr auto kGenerousWait = std::chrono::seconds(30);

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) close(write);
        write = -1;
    }
    // Fills the pipe until a write would block, then makes writes block again.
    size_t fill() {
        const int flags = fcntl(write, F_GETFL);
        fcntl(write, F_SETFL, flags | O_NONBLOCK);
        const std::string chunk(4096, '#');
        size_t filled = 0;
        // Then single bytes: a smaller write may still fit where a whole chunk did not.
        for (size_t size : {chunk.size(), size_t(1)}) {
            for (;;) {
                ssize_t n = ::write(write, chunk.data(), size);
                if (n <= 0) break;
                filled += static_cast<size_t>(n);
            }
        }
        fcntl(write, F_SETFL, flags);
        return filled;
    }
    // Everything until every write end is closed; stops after kGenerousWait of silence.
    std::string readToEnd() {
        std::string all;
        char buffer[65536];
        for (;;) {
            pollfd ready{read, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(kGenerousWait.count() * 1000)) <= 0) break;
            ssize_t n = ::read(read, buffer, sizeof(buffer));
            if (n <= 0) break;
            all.append(buffer, static_cast<size_t>(n));
        }
        return all;
    }
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string numbered(int thread, int number) {
    return "thread " + std::to_string(thread) + " line " + std::to_string(number) + "\n";
}

TEST(LogQueueTest, BlockedDestinationNeverBlocksACallAndDroppedLinesAreCounted) {
    Pipe destination;
    ASSERT_GE(destination.read, 0);
    const size_t filled = destination.fill();
    ASSERT_GT(filled, 0u);

    constexpr int kLines = 2000;
    LogQueue queue(destination.write, 4096);
    // Nobody reads the pipe while these run: they finish only if no call waits for it.
    auto pushes = std::async(std::launch::async, [&] {
        int accepted = 0;
        for (int i = 0; i < kLines; ++i) {
            const std::string line = numbered(0, i);
            if (queue.push(line.data(), line.size())) ++accepted;
        }
        return accepted;
    });
    ASSERT_EQ(std::future_status::ready, pushes.wait_for(kGenerousWait))
            << "a call waited for the blocked destination";
    const int accepted = pushes.get();
    const uint64_t dropped = queue.droppedTotal();
    EXPECT_GT(accepted, 0);
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(static_cast<uint64_t>(kLines - accepted), dropped);

    auto reader = std::async(std::launch::async, [&] { return destination.readToEnd(); });
    queue.flush();
    const std::string after = "after the drop\n";
    EXPECT_TRUE(queue.push(after.data(), after.size()));
    queue.flush();
    destination.closeWrite();
    const std::string written = reader.get();

    // The filler, then the lines that fit, in order; where lines are missing, one line counts
    // them; then what came after.
    ASSERT_EQ(std::string(filled, '#'), written.substr(0, filled));
    std::vector<std::string> lines = linesOf(written.substr(filled));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("after the drop", lines.back());
    lines.pop_back();
    int expected = 0;
    int numberedLines = 0;
    uint64_t counted = 0;
    for (const std::string& line : lines) {
        int thread = -1;
        int number = -1;
        if (sscanf(line.c_str(), "thread %d line %d", &thread, &number) == 2) {
            EXPECT_EQ(expected, number) << "a line went missing uncounted: " << line;
            expected = number + 1;
            ++numberedLines;
            continue;
        }
        unsigned long long count = 0;
        const size_t at = line.find("] log queue full: ");
        ASSERT_NE(std::string::npos, at) << line;
        EXPECT_NE(std::string::npos, line.find(" W glintPad: [TLog:")) << line;
        ASSERT_EQ(1, sscanf(line.c_str() + at, "] log queue full: %llu lines dropped", &count))
                << line;
        EXPECT_EQ(line.size(), line.find(" lines dropped") + strlen(" lines dropped")) << line;
        expected += static_cast<int>(count);
        counted += count;
    }
    EXPECT_EQ(kLines, expected);
    EXPECT_EQ(accepted, numberedLines);
    EXPECT_EQ(dropped, counted);
}

TEST(LogQueueTest, EachThreadsLinesKeepTheirOrder) {
    Pipe destination;
    ASSERT_GE(destination.read, 0);
    auto reader = std::async(std::launch::async, [&] { return destination.readToEnd(); });
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 2000;
    {
        LogQueue queue(destination.write, LogQueue::kDefaultCapacity);
        std::vector<std::thread> threads;
        std::atomic<int> dropped{0};
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLinesEach; ++i) {
                    const std::string line = numbered(t, i);
                    if (!queue.push(line.data(), line.size())) ++dropped;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        ASSERT_EQ(0, dropped.load()) << "the reader keeps up with this";
    }
    destination.closeWrite();

    std::vector<int> next(kThreads, 0);
    for (const std::string& line : linesOf(reader.get())) {
        int thread = -1;
        int number = -1;
        ASSERT_EQ(2, sscanf(line.c_str(), "thread %d line %d", &thread, &number)) << line;
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
        EXPECT_EQ(next[thread], number) << line;
        next[thread] = number + 1;
    }
    EXPECT_EQ(std::vector<int>(kThreads, kLinesEach), next);
}

// Runs the helper with its stderr on a pipe; answers what it wrote there and how it ended.
struct HelperRun {
    std::string written;
    int status = 0;
};

HelperRun runHelper(const char* mode, int count, bool holdBackUntilExit) {
    HelperRun run;
    Pipe out;
    Pipe gate;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, gate.write, 3);
    const std::string countText = std::to_string(count);
    char* argv[] = {const_cast<char*>(LOG_EXIT_HELPER_PATH), const_cast<char*>(mode),
                    const_cast<char*>(countText.c_str()), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, LOG_EXIT_HELPER_PATH, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << LOG_EXIT_HELPER_PATH;
        return run;
    }
    out.closeWrite();
    gate.closeWrite();
    if (holdBackUntilExit) {
        // The pipe fills and the helper's writer blocks; what is queued then is only written
        // if the exit drains the queue.
        pollfd opened{gate.read, POLLIN, 0};
        EXPECT_EQ(1, poll(&opened, 1, static_cast<int>(kGenerousWait.count() * 1000)));
    }
    run.written = out.readToEnd();
    waitpid(child, &run.status, 0);
    return run;
}

void expectNumberedLines(const std::string& written, int count) {
    const std::vector<std::string> lines = linesOf(written);
    ASSERT_EQ(static_cast<size_t>(count), lines.size()) << written.substr(0, 400);
    for (int i = 0; i < count; ++i) {
        char expected[32];
        snprintf(expected, sizeof(expected), "] line %06d of", i);
        EXPECT_NE(std::string::npos, lines[i].find(expected)) << lines[i];
    }
}

TEST(LogQueueTest, QueuedLinesAreWrittenWhenTheProcessExits) {
    // More than a pipe holds, less than the queue: nothing is dropped, much is still queued.
    constexpr int kLines = 1500;
    const HelperRun run = runHelper("exit", kLines, true);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(0, WEXITSTATUS(run.status));
    expectNumberedLines(run.written, kLines);
}

TEST(LogQueueTest, QueuedLinesAreWrittenWhenTheProcessAborts) {
    constexpr int kLines = 200;
    const HelperRun run = runHelper("abort", kLines, false);
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(SIGABRT, WTERMSIG(run.status));
    expectNumberedLines(run.written, kLines);
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
