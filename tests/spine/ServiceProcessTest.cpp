/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The service process's own part, shared by the device's service main and the host's: the
 * impl library found by its name in the directories given, and a stop on SIGTERM or SIGINT
 * that runs outside a signal handler, so that exit handlers (which end the recordings) run.
 */

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "default/ServiceProcess.h"

namespace {

using panelsquire::process::ImplLibrary;
using panelsquire::process::kImplLibrary;
using panelsquire::process::loadImplLibrary;
using panelsquire::process::stopOnSignals;

const std::string kImplDir = std::filesystem::path(PANELSQUIRE_IMPL_PATH).parent_path().string();

class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/service-process-XXXXXX";
        mPath = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(mPath); }
    const std::string& path() const { return mPath; }

  private:
    std::string mPath;
};

TEST(ServiceProcessTest, ImplIsLoadedByItsNameFromTheFirstDirectoryThatHasIt) {
    TempDir empty;
    ImplLibrary library;
    std::string error;
    ASSERT_TRUE(loadImplLibrary({empty.path() + "/", kImplDir + "/"}, &library, &error)) << error;
    EXPECT_NE(nullptr, library.handle);
    EXPECT_NE(nullptr, library.start);
}

TEST(ServiceProcessTest, MissingLibraryOrStartFunctionIsAnError) {
    TempDir empty;
    ImplLibrary library;
    std::string error;
    EXPECT_FALSE(loadImplLibrary({empty.path() + "/"}, &library, &error));
    EXPECT_NE(std::string::npos, error.find(std::string("cannot load ") + kImplLibrary)) << error;
    EXPECT_NE(std::string::npos, error.find(empty.path())) << error;
    EXPECT_EQ(nullptr, library.start);

    // A library of that name that is not the impl.
    TempDir impostor;
    std::filesystem::create_symlink(std::string(ANDROID_LOG_LIBRARY),
                                    impostor.path() + "/" + kImplLibrary);
    EXPECT_FALSE(loadImplLibrary({impostor.path() + "/", kImplDir + "/"}, &library, &error));
    EXPECT_NE(std::string::npos, error.find("has no glintPad::startPanelSquireService")) << error;
    EXPECT_EQ(nullptr, library.start);
}

// The child's exit handler stands for the impl library's, which stops the recordings.
int gExitPipe = -1;

void atExit() {
    const char byte = 'x';
    if (write(gExitPipe, &byte, 1) != 1) _exit(3);
}

void exitCleanly() {
    exit(0);
}

TEST(ServiceProcessTest, StopSignalExitsThroughTheExitHandlers) {
    for (int signal : {SIGTERM, SIGINT}) {
        int ends[2];
        ASSERT_EQ(0, pipe(ends));
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ends[0]);
            close(ready[0]);
            gExitPipe = ends[1];
            atexit(atExit);
            if (!stopOnSignals(exitCleanly)) _exit(2);
            // A thread started later must not take the signal with the default action.
            std::thread([] {
                for (;;) pause();
            }).detach();
            if (write(ready[1], "r", 1) != 1) _exit(4);
            for (;;) pause();
        }
        close(ends[1]);
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(1, read(ready[0], &byte, 1));
        ASSERT_EQ(0, kill(child, signal));
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << signal << ": status " << status;
        EXPECT_EQ(0, WEXITSTATUS(status));
        EXPECT_EQ(1, read(ends[0], &byte, 1)) << "the exit handlers did not run";
        close(ends[0]);
        close(ready[0]);
    }
}

}  // namespace
