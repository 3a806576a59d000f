/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Dump paths: only a file name inside the recordings directory, never a link followed or
 * written through.
 */

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include <recordingformat/RecordingReader.h>
#include "emulator/recording/RecordingsDirectory.h"
#include "tests/emulator_recording/RecordingFixture.h"

namespace glintPad {
namespace emulator {
namespace testing {
namespace {

using recordingformat::RecordingSummary;
using recordingformat::summarizeRecording;

// Offers a logger names and planted files that lead out of the recordings directory, and checks
// that it refuses them with the expected error. SetUp makes a second directory with a victim file
// in it, the links planted by the tests point at that file, and victim() reads it back to show
// that its text is unchanged. Links are tried at two moments: before setDumpFilePath, where the
// name is refused, and after it, where prepare has to refuse the open.
class DumpPathTest : public RecordingTest {
  protected:
    void SetUp() override {
        RecordingTest::SetUp();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/emu-outside-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mOutside = pattern;
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the test body starts.
        std::ofstream(mOutside + "/victim") << "keep me";
    }
    void TearDown() override {
        // rmdir removes only empty directories, so the file goes first.
        unlink((mOutside + "/victim").c_str());
        rmdir(mOutside.c_str());
        RecordingTest::TearDown();
    }

    // A missing file reads as an empty string, so a deleted victim fails the comparison just as an
    // overwritten one does.
    std::string victim() const {
        std::ifstream in(mOutside + "/victim");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string mOutside;
};

TEST_F(DumpPathTest, RefusesEverythingButAFileNameInTheDirectory) {
    const std::string refused[] = {
            mOutside + "/victim",
            "/etc/passwd",
            "../victim",
            "..",
            ".",
            "a/../b.rec",
            "sub/trace.rec",
            mDir + "/../victim",
            mDir + "/",
            mDir + "x/trace.rec",  // a sibling whose name starts like the directory
            std::string(kMaxRecordingNameLength + 1, 'n'),
    };
    DataLogger logger;
    ASSERT_EQ(logger.init(), 0);
    for (const std::string& p : refused) {
        EXPECT_EQ(logger.setDumpFilePath(p), -EINVAL) << p;
    }
    // The same logger still accepts good names after all the refusals, both bare and with the
    // directory in front.
    EXPECT_EQ(logger.setDumpFilePath("trace.rec"), 0);
    EXPECT_EQ(logger.setDumpFilePath(mDir + "/trace.rec"), 0);
    EXPECT_EQ(victim(), "keep me");
}

TEST_F(DumpPathTest, SymlinkPlantedInTheDirectoryIsNeverFollowed) {
    ASSERT_EQ(symlink((mOutside + "/victim").c_str(), path("planted.rec").c_str()), 0);
    DataLogger logger;
    ASSERT_EQ(logger.init(), 0);
    EXPECT_EQ(logger.setDumpFilePath("planted.rec"), -ELOOP);

    // Planted after the name was accepted: the open refuses it.
    ASSERT_EQ(logger.setDumpFilePath("late.rec"), 0);
    ASSERT_EQ(symlink((mOutside + "/victim").c_str(), path("late.rec").c_str()), 0);
    ASSERT_EQ(logger.setOutput(DataLogger::OUTPUT_DUMP_FILE), 0);
    EXPECT_EQ(logger.prepare(), -ELOOP);
    // A refused open must not leave the logger prepared, or it could be started without a file.
    EXPECT_NE(logger.getState(), DataLogger::STATE_PREPARED);
    EXPECT_EQ(victim(), "keep me");
}

// A hard link is an ordinary file under a second name, so refusing symbolic links does not catch
// it. The expected -EMLINK tells the two cases apart.
TEST_F(DumpPathTest, HardLinkToAFileOutsideIsNeverWrittenThrough) {
    ASSERT_EQ(link((mOutside + "/victim").c_str(), path("linked.rec").c_str()), 0);
    DataLogger logger;
    ASSERT_EQ(logger.init(), 0);
    EXPECT_EQ(logger.setDumpFilePath("linked.rec"), -EMLINK);
    EXPECT_EQ(logger.setDumpFilePath(mDir + "/linked.rec"), -EMLINK);

    // Planted after the name was accepted, as the file or as a rolling log's first segment:
    // the open refuses it.
    const struct {
        // `planted` is the file that prepare really opens. It differs from `name` for a rolling
        // log, whose first segment gets the suffix .000001 and must not exist yet, hence -EEXIST
        // instead of -EMLINK.
        int output;
        const char* name;
        const char* planted;
        int result;
    } cases[] = {{DataLogger::OUTPUT_DUMP_FILE, "late.rec", "late.rec", -EMLINK},
                 {DataLogger::OUTPUT_ROLLING_LOG, "log.rec", "log.rec.000001", -EEXIST}};
    // Both cases share one logger, so a failed prepare must leave it able to take a new path and
    // output.
    for (const auto& c : cases) {
        ASSERT_EQ(logger.setDumpFilePath(c.name), 0) << c.name;
        ASSERT_EQ(link((mOutside + "/victim").c_str(), path(c.planted).c_str()), 0);
        ASSERT_EQ(logger.setOutput(c.output), 0);
        EXPECT_EQ(logger.prepare(), c.result) << c.name;
        EXPECT_NE(logger.getState(), DataLogger::STATE_PREPARED);
    }
    // Released before the victim is read, so that anything written while closing would show too.
    logger.release();
    EXPECT_EQ(victim(), "keep me");
}

// Opening a FIFO for writing normally blocks until a reader appears, so it is part of the check
// that prepare returns at all.
TEST_F(DumpPathTest, FifoPlantedInTheDirectoryIsRefusedWithoutHanging) {
    DataLogger logger;
    ASSERT_EQ(logger.init(), 0);
    ASSERT_EQ(logger.setDumpFilePath("fifo.rec"), 0);
    ASSERT_EQ(mkfifo(path("fifo.rec").c_str(), 0600), 0);
    ASSERT_EQ(logger.setOutput(DataLogger::OUTPUT_DUMP_FILE), 0);
    EXPECT_NE(logger.prepare(), 0);
    EXPECT_EQ(logger.setDumpFilePath("fifo.rec"), -ELOOP);
}

TEST_F(DumpPathTest, MissingRecordingsDirectoryIsCreatedPrivate) {
    // Two levels are missing, so creating just the last one would not be enough.
    const std::string nested = mDir + "/made/here";
    Settings::setRecordingsDir(nested);
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_DUMP_FILE, "x.rec"), 0);
    logger.release();
    struct stat st;
    ASSERT_EQ(stat(nested.c_str(), &st), 0);
    // The mask drops the file type bits; what is left must grant access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    RecordingSummary s;
    EXPECT_EQ(summarizeRecording(nested + "/x.rec", &s), 0);
    // Removed from the inside out, since rmdir needs each directory empty.
    unlink((nested + "/x.rec").c_str());
    rmdir(nested.c_str());
    rmdir((mDir + "/made").c_str());
}

}  // namespace
}  // namespace testing
}  // namespace emulator
}  // namespace glintPad
