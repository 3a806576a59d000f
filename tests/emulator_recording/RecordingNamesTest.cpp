/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A recording's file belongs to it alone: a name that a running recording writes is refused
 * to every other logger, a finished file is never overwritten, and a file output that never
 * got its head packet neither starts nor stays on disk.
 */

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include <recordingformat/RecordingReader.h>
#include "tests/emulator_recording/RecordingFixture.h"

namespace glintPad {
namespace emulator {
namespace testing {
namespace {

using recordingformat::RecordingSummary;
using recordingformat::summarizeRecording;

// Runs loggers in a fresh directory and checks which file names they may claim and what is left on
// disk. The fixture's prepare() claims the name and writes the head, start() hands the logger to
// the frame engine, waitFor() polls until frames are written, and release() ends the recording;
// only then is the file read back. The frame engine is one instance shared by the tests, and
// TearDown expects no recording left in it, so a started logger has to be released before its test
// ends.
constexpr int kDump = DataLogger::OUTPUT_DUMP_FILE;
constexpr int kRolling = DataLogger::OUTPUT_ROLLING_LOG;

class RecordingNamesTest : public RecordingTest {
  protected:
    // A file that cannot be opened reads as empty, so compare the directory listing as well before
    // trusting equal contents.
    std::string contents(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The recording in the file (or a rolling log's segments) walks to its end packet.
    void expectWhole(const std::string& name, bool rolling) {
        std::vector<std::string> files;
        for (const std::string& entry : listDirectory(mDir)) {
            // rfind from position 0 is a prefix test. The listing is sorted and segment numbers
            // are padded with zeros, so .000001 is passed on before .000002.
            if (entry == name || (rolling && entry.rfind(name + ".", 0) == 0)) {
                files.push_back(path(entry));
            }
        }
        // ASSERT leaves only this helper; the calling test goes on to its own clean-up.
        ASSERT_FALSE(files.empty()) << name;
        RecordingSummary s;
        ASSERT_EQ(summarizeRecording(files, &s), 0) << name;
        EXPECT_EQ(s.configuration, mConfig) << name;
        EXPECT_GT(s.frames, 0u) << name;
        // Together with the end packet, this shows that the recording ran on undisturbed while
        // other loggers were refused or ran beside it.
        EXPECT_EQ(s.missingFrames, 0u) << name;
        EXPECT_TRUE(s.hasEnd) << name;
    }
};

TEST_F(RecordingNamesTest, NameThatARunningRecordingWritesIsRefusedThenKeptWhenItEnds) {
    const struct {
        int firstOutput;
        const char* first;
        int secondOutput;
        const char* second;
    } cases[] = {
            {kDump, "same.rec", kDump, "same.rec"},
            {kRolling, "log.rec", kRolling, "log.rec"},
            {kRolling, "log.rec", kDump, "log.rec.000001"},  // its segment
            {kRolling, "log.rec", kDump, "log.rec.000002"},  // its next segment
            {kRolling, "log.rec", kDump, "log.rec"},
            {kDump, "d.rec.000003", kRolling, "d.rec"},  // would take it for an old segment
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        DataLogger running;
        ASSERT_EQ(prepare(running, c.firstOutput, c.first, 1 << 20), 0);
        ASSERT_EQ(start(running), 0);
        // The second logger should meet a recording that is already writing, not one that has
        // merely been prepared.
        ASSERT_TRUE(waitFor([&] { return framesWritten(running) >= 3; }));

        DataLogger second;
        // The answer has to be -EBUSY even where the running recording's file is already on disk;
        // -EEXIST is the answer for a finished file, as FinishedFileIsNeverOverwritten expects.
        EXPECT_EQ(prepare(second, c.secondOutput, c.second, 1 << 20), -EBUSY);
        EXPECT_NE(second.getState(), DataLogger::STATE_PREPARED);
        EXPECT_EQ(FrameEngine::instance().start(&second), -EINVAL);
        ASSERT_TRUE(waitFor([&] { return framesWritten(running) >= 6; }));
        // Release first: expectWhole looks for the end packet.
        running.release();
        expectWhole(c.first, c.firstOutput == kRolling);
        second.release();
        // The cases use log.rec again and again, and a finished file left behind would turn the
        // next prepare into -EEXIST.
        for (const std::string& name : listDirectory(mDir)) unlink(path(name).c_str());
    }
}

TEST_F(RecordingNamesTest, OtherNamesRecordSideBySide) {
    DataLogger log;
    DataLogger dump;
    ASSERT_EQ(prepare(log, kRolling, "log.rec", 1 << 20), 0);
    // The rolling log keeps recording through the whole loop, so each dump name is tried against a
    // live claim.
    ASSERT_EQ(start(log), 0);
    // Not segment names of log.rec: too few digits, or something after them.
    for (const char* name : {"log.rec.00001", "log.rec.000001x", "log.re", "xlog.rec"}) {
        ASSERT_EQ(prepare(dump, kDump, name), 0) << name;
        ASSERT_EQ(start(dump), 0) << name;
        ASSERT_TRUE(waitFor([&] { return framesWritten(dump) >= 3; })) << name;
        dump.release();
        // Matches the exact name only, which keeps the running log's segments out of the summary.
        expectWhole(name, false);
    }
    log.release();
    expectWhole("log.rec", true);
}

TEST_F(RecordingNamesTest, FinishedFileIsNeverOverwritten) {
    DataLogger first;
    ASSERT_EQ(prepare(first, kDump, "done.rec"), 0);
    ASSERT_EQ(start(first), 0);
    ASSERT_TRUE(waitFor([&] { return framesWritten(first) >= 3; }));
    first.release();
    ASSERT_EQ(prepare(first, kRolling, "log.rec", 1 << 20), 0);
    ASSERT_EQ(start(first), 0);
    ASSERT_TRUE(waitFor([&] { return framesWritten(first) >= 3; }));
    first.release();
    // A file that is no recording is protected too. The temporary stream closes at the end of the
    // statement, so the text is on disk before the snapshot below.
    std::ofstream(path("other.rec")) << "not a recording";
    // Taken once both recordings are released, when their files no longer change.
    const std::vector<std::string> before = listDirectory(mDir);
    std::vector<std::string> contentsBefore;
    for (const std::string& name : before) contentsBefore.push_back(contents(name));

    const struct {
        int output;
        const char* name;
    } cases[] = {{kDump, "done.rec"}, {kRolling, "log.rec"}, {kDump, "other.rec"}};
    for (const auto& c : cases) {
        DataLogger again;  // the same logger is refused as much as another
        // -EEXIST and not -EBUSY: release() gave up the claim on the name, and now the file itself
        // stands in the way.
        EXPECT_EQ(prepare(again, c.output, c.name, 1 << 20), -EEXIST) << c.name;
        EXPECT_EQ(prepare(first, c.output, c.name, 1 << 20), -EEXIST) << c.name;
        again.release();
    }
    first.release();
    // A refused attempt may neither add a file nor remove one.
    EXPECT_EQ(listDirectory(mDir), before);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(contents(before[i]), contentsBefore[i]) << before[i];
    }
}

TEST_F(RecordingNamesTest, FileOutputWithoutItsHeadNeverStartsAndLeavesNoFile) {
    const unsigned long frameSize = FrameEngine::instance().framePacketSize();
    const unsigned long tooSmall = mConfig.size() + frameSize;  // no room for the end packet
    const struct {
        const char* what;
        int output;
        bool writeHead;  // else the head is refused: too large for the rolling log
    } cases[] = {{"dump file, head never written", kDump, false},
                 {"rolling log, head never written", kRolling, false},
                 {"rolling log, head refused", kRolling, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataLogger logger;
        ASSERT_EQ(logger.init(), 0);
        ASSERT_EQ(logger.setOutput(c.output), 0);
        ASSERT_EQ(logger.setRollingLogSize(tooSmall), 0);
        ASSERT_EQ(logger.setDumpFilePath("headless.rec"), 0);
        logger.setPacketSize(frameSize);
        // Preparing succeeds without a head; it is start() below that has to refuse.
        ASSERT_EQ(logger.prepare(), 0);
        if (c.writeHead) {
            // The limit equals this packet plus one frame. With the end packet the smallest
            // segment would exceed it, so the head is refused before a file appears.
            EXPECT_EQ(logger.writeFile(mConfig.data(), mConfig.size()), -EFBIG);
            EXPECT_NE(logger.getState(), DataLogger::STATE_PREPARED);
            EXPECT_EQ(listDirectory(mDir), std::vector<std::string>{});
        }
        EXPECT_EQ(FrameEngine::instance().start(&logger), -EINVAL);
        // A refused logger must not stay registered with the engine.
        EXPECT_EQ(FrameEngine::instance().recordingCount(), 0u);
        logger.release();
        // Where no head was offered, the directory is checked only here, after release().
        EXPECT_EQ(listDirectory(mDir), std::vector<std::string>{});
    }
}

TEST_F(RecordingNamesTest, FailedPreparationLeavesTheLoggerUnprepared) {
    DataLogger logger;
    // This first preparation succeeds in full, head included, so there is a prepared state for the
    // failing one to undo.
    ASSERT_EQ(prepare(logger, kDump, "first.rec"), 0);
    std::ofstream(path("taken.rec")) << "x";
    ASSERT_EQ(logger.setDumpFilePath("taken.rec"), 0);
    EXPECT_EQ(logger.prepare(), -EEXIST);
    // If the earlier prepared state survived the failure, the engine could accept the logger below
    // on the strength of first.rec.
    EXPECT_EQ(logger.getState(), DataLogger::STATE_INITIALIZED);
    EXPECT_EQ(FrameEngine::instance().start(&logger), -EINVAL);
    logger.release();
}

}  // namespace
}  // namespace testing
}  // namespace emulator
}  // namespace glintPad
