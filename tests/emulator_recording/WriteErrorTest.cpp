/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A disk that refuses writes: frames are counted as lost, and the file stays walkable.
 */

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <recordingformat/RecordingReader.h>
#include "tests/emulator_recording/RecordingFixture.h"

namespace glintPad {
namespace emulator {
namespace testing {
namespace {

using recordingformat::RecordingSummary;
using recordingformat::summarizeRecording;

constexpr rlim_t kFileLimit = 20000;  // bytes; not a multiple of the frame packets

using WriteErrorTest = RecordingTest;

TEST_F(WriteErrorTest, FailedWritesAreCountedAndLeaveNoHalfPacket) {
    // In a child process: the file size limit holds for the whole process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = kFileLimit;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
        DataLogger logger;
        if (prepare(logger, DataLogger::OUTPUT_DUMP_FILE, "full.rec") != 0) _exit(11);
        if (start(logger) != 0) _exit(12);
        if (!waitFor([&] { return logger.impl()->tally().writeErrors >= 3; })) _exit(13);
        FrameEngine::instance().stop(&logger);
        const RecordingTally tally = logger.impl()->tally();
        logger.release();
        if (tally.framesDropped == 0 || tally.framesWritten == 0) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    struct stat st;
    ASSERT_EQ(stat(path("full.rec").c_str(), &st), 0);
    EXPECT_LE(st.st_size, static_cast<off_t>(kFileLimit));
    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(path("full.rec"), &s), 0) << "the framing is whole";
    EXPECT_EQ(s.configuration, mConfig);
    EXPECT_GT(s.frames, 0u);
    // A loaded machine may also drop frames from the queue before the disk fills: every gap
    // in the numbering must then be one that the frames themselves report.
    EXPECT_EQ(s.missingFrames, s.droppedReported);
}

}  // namespace
}  // namespace testing
}  // namespace emulator
}  // namespace glintPad
