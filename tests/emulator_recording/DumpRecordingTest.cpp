/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Output 0: a dump file read back packet by packet, the logger's lifecycle and its refusals.
 */

#include <algorithm>
#include <cerrno>

#include <recordingformat/RecordingReader.h>
#include "tests/emulator_recording/RecordingFixture.h"

namespace glintPad {
namespace emulator {
namespace testing {
namespace {

using recordingformat::decodeFrameHeader;
using recordingformat::FrameHeader;
using recordingformat::putLe32;
using recordingformat::RecordingSummary;
using recordingformat::summarizeRecording;

using DumpRecordingTest = RecordingTest;

// Records to dump files through the whole cycle of prepare, start, stop and release, then compares
// each file's summary with the counters and states seen while recording. A logger has to be
// prepared before the engine will start it, and its file is read only after release has closed it.
// Other tests take steps out of order, hand over malformed packets or change the panel's shape
// midway, and check the error each gives. The engine's geometry is shared state: a new shape
// applies at once when nothing records and otherwise waits for the stop.
TEST_F(DumpRecordingTest, ReadsBackConfigurationThenGaplessFramesOfThePacketSize) {
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_DUMP_FILE, "trace.rec"), 0);
    EXPECT_EQ(logger.getState(), DataLogger::STATE_PREPARED);
    ASSERT_EQ(start(logger), 0);
    EXPECT_EQ(logger.getState(), DataLogger::STATE_RECORDING);
    ASSERT_TRUE(waitFor([&] { return framesWritten(logger) >= 50; }));
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);
    // Read after stop, when the count no longer moves, so it can be compared exactly with the
    // file.
    const uint64_t written = framesWritten(logger);
    ASSERT_EQ(logger.release(), 0);
    EXPECT_EQ(logger.getState(), DataLogger::STATE_INITIALIZED);

    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(path("trace.rec"), &s), 0);
    EXPECT_EQ(s.configuration, mConfig);
    EXPECT_EQ(s.frames, written);
    EXPECT_EQ(s.frameSize, FrameEngine::instance().framePacketSize());
    EXPECT_FALSE(s.frameSizesVary);
    // The numbers run without a hole when the span equals the count: frames 101 to 150 give 150 -
    // 101 + 1 = 50.
    EXPECT_EQ(s.lastFrame - s.firstFrame + 1, s.frames);
    EXPECT_EQ(s.missingFrames, 0u);
    EXPECT_EQ(s.unknownPackets, 0u);
    ASSERT_TRUE(s.hasEnd);
    EXPECT_EQ(s.end.framesWritten, written);
    EXPECT_EQ(s.end.framesDropped, 0u);
    // Each frame of the emulated panel comes with its truth.
    EXPECT_EQ(s.truthPackets, s.frames);
    // The file starts from the touch pipeline's state, after the configuration.
    EXPECT_EQ(s.statePackets, 1u);
    // Each frame brings a frame packet and a truth packet; the other three are the configuration,
    // the pipeline state and the end. With 50 frames that makes 103.
    EXPECT_EQ(s.packets, 2 * s.frames + 3);

    const FrameHeader& last = s.lastHeader;
    EXPECT_EQ(last.rows, 8);
    EXPECT_EQ(last.columns, 6);
    EXPECT_EQ(last.configChecksum, 0x1234u);
}

TEST_F(DumpRecordingTest, RecordingWithoutPathGetsADefaultNameInTheDirectory) {
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_DUMP_FILE, ""), 0);
    const std::string file = logger.impl()->currentFile();
    // The slash is part of the comparison, so a sibling directory whose name merely begins like
    // mDir does not match.
    EXPECT_EQ(file.compare(0, mDir.size() + 1, mDir + "/"), 0) << file;
    // The logger was never started, so the file holds no frames, yet it must still have its
    // configuration and its end packet.
    ASSERT_EQ(logger.release(), 0);

    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(file, &s), 0);
    EXPECT_EQ(s.configuration, mConfig);
    EXPECT_EQ(s.frames, 0u);
    EXPECT_TRUE(s.hasEnd);
}

TEST_F(DumpRecordingTest, TwoClientsRecordingAtOnceGetTheirOwnFiles) {
    DataLogger first;
    DataLogger second;
    ASSERT_EQ(prepare(first, DataLogger::OUTPUT_DUMP_FILE, ""), 0);
    ASSERT_EQ(prepare(second, DataLogger::OUTPUT_DUMP_FILE, ""), 0);
    const std::string firstFile = first.impl()->currentFile();
    const std::string secondFile = second.impl()->currentFile();
    // Both asked for a default name at nearly the same time; a shared name would mix two
    // recordings in one file.
    ASSERT_NE(firstFile, secondFile);

    ASSERT_EQ(start(first), 0);
    ASSERT_EQ(start(second), 0);
    ASSERT_TRUE(waitFor([&] { return framesWritten(second) >= 20; }));
    ASSERT_EQ(FrameEngine::instance().stop(&first), 0);
    // Past all the first one wrote, however long this thread was held up before either stop.
    const uint64_t firstWritten = framesWritten(first);
    // If the first logger wrote 25 frames the target is 60; if it wrote 80 the target is 81.
    // Either way the second file ends up with more frames, as the last check requires.
    ASSERT_TRUE(waitFor(
            [&] { return framesWritten(second) >= std::max<uint64_t>(60, firstWritten + 1); }));
    ASSERT_EQ(FrameEngine::instance().stop(&second), 0);
    first.release();
    second.release();

    RecordingSummary a;
    RecordingSummary b;
    ASSERT_EQ(summarizeRecording(firstFile, &a), 0);
    ASSERT_EQ(summarizeRecording(secondFile, &b), 0);
    EXPECT_EQ(a.missingFrames, 0u);
    EXPECT_EQ(b.missingFrames, 0u);
    // One producer: the second recording goes on past the first with the same frames.
    EXPECT_GT(b.lastFrame, a.lastFrame);
    EXPECT_GT(b.frames, a.frames);
}

// Takes one logger through two recordings, the first ended by stop and release, the second by
// release alone, and expects both files to be equally complete.
TEST_F(DumpRecordingTest, ReleasedLoggerCanBePreparedAgainAndReleasedTwice) {
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_DUMP_FILE, "one.rec"), 0);
    ASSERT_EQ(start(logger), 0);
    ASSERT_TRUE(waitFor([&] { return framesWritten(logger) >= 5; }));
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);
    // The first stop detached the logger, so the engine no longer finds it. A repeated release, by
    // contrast, succeeds and changes nothing.
    EXPECT_EQ(FrameEngine::instance().stop(&logger), -ENOENT);
    EXPECT_EQ(logger.release(), 0);
    EXPECT_EQ(logger.release(), 0);

    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_DUMP_FILE, "two.rec"), 0);
    ASSERT_EQ(start(logger), 0);
    ASSERT_TRUE(waitFor([&] { return framesWritten(logger) >= 5; }));
    // Release without a stop first: the logger detaches itself before closing the file.
    EXPECT_EQ(logger.release(), 0);
    // No other logger records in this test, so zero means that release removed this one from the
    // engine.
    EXPECT_EQ(FrameEngine::instance().recordingCount(), 0u);

    for (const char* name : {"one.rec", "two.rec"}) {
        RecordingSummary s;
        ASSERT_EQ(summarizeRecording(path(name), &s), 0) << name;
        EXPECT_GE(s.frames, 5u) << name;
        EXPECT_EQ(s.missingFrames, 0u) << name;
        EXPECT_TRUE(s.hasEnd) << name;
    }
}

TEST_F(DumpRecordingTest, RefusesOutputsAndPacketsOutsideTheContract) {
    DataLogger logger;
    ASSERT_EQ(logger.init(), 0);
    for (int output : {-1, 3, 7, -2}) EXPECT_EQ(logger.setOutput(output), -EINVAL) << output;
    // Also shows that none of the refused values was stored: -1 is what an unset output reads as.
    EXPECT_EQ(logger.getOutput(), -1);
    EXPECT_EQ(logger.setOutput(DataLogger::OUTPUT_LIVE), 0);
    EXPECT_EQ(logger.getOutput(), DataLogger::OUTPUT_LIVE);
    EXPECT_EQ(logger.setRollingLogSize(0), -EINVAL);

    // Unprepared loggers do not start, nor take a head packet.
    EXPECT_EQ(FrameEngine::instance().start(&logger), -EINVAL);
    EXPECT_EQ(logger.writeFile(mConfig.data(), mConfig.size()), -EINVAL);
    // The recording state cannot be entered directly either; the logger has to be prepared first.
    EXPECT_EQ(logger.setStateRecording(), -EINVAL);

    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_DUMP_FILE, "framing.rec"), 0);
    std::vector<uint8_t> wrongLength = mConfig;
    // The packet's length sits at byte 8 as a little-endian 32-bit value. Here it claims four
    // bytes more than are passed in.
    putLe32(&wrongLength[8], static_cast<uint32_t>(mConfig.size() + 4));
    std::vector<uint8_t> nonZero = mConfig;
    // Byte 4 has to be zero in a head packet, so setting it alone makes an otherwise good packet
    // unacceptable.
    nonZero[4] = 1;
    EXPECT_EQ(logger.writeFile(wrongLength.data(), wrongLength.size()), -EINVAL);
    EXPECT_EQ(logger.writeFile(nonZero.data(), nonZero.size()), -EINVAL);
    EXPECT_EQ(logger.writeFile(nullptr, 40), -EINVAL);
    // Eight bytes end just before the length field, so the packet is too short to be checked
    // against its own length.
    EXPECT_EQ(logger.writeFile(mConfig.data(), 8), -EINVAL);

    ASSERT_EQ(start(logger), 0);
    EXPECT_EQ(FrameEngine::instance().start(&logger), -EALREADY);
    // The head has to come before the frames, so once recording has begun even a correct
    // configuration packet is turned away.
    EXPECT_EQ(logger.writeFile(mConfig.data(), mConfig.size()), -EBUSY);
    EXPECT_EQ(logger.prepare(), -EBUSY);
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);
    logger.release();

    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(path("framing.rec"), &s), 0);
    EXPECT_EQ(s.configuration, mConfig);  // exactly one head packet, the good one
    EXPECT_EQ(s.unknownPackets, 0u);
}

// The logger is prepared for the old frame size. With nothing recording, the new shape takes
// effect at once, and start must refuse rather than write frames of another size into the file.
TEST_F(DumpRecordingTest, LoggerPreparedForAnotherPanelShapeDoesNotStart) {
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_DUMP_FILE, "stale.rec"), 0);
    PanelGeometry g = FrameEngine::instance().geometry();
    g.rows = 12;
    FrameEngine::instance().setGeometry(g);
    EXPECT_EQ(FrameEngine::instance().start(&logger), -ESTALE);
    logger.release();
}

TEST_F(DumpRecordingTest, NewPanelShapeWaitsUntilTheRecordingStops) {
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_DUMP_FILE, "shape.rec"), 0);
    const unsigned long before = FrameEngine::instance().framePacketSize();
    ASSERT_EQ(start(logger), 0);
    PanelGeometry g = FrameEngine::instance().geometry();
    g.columns = 9;
    FrameEngine::instance().setGeometry(g);
    // The new shape is held back while the logger records, so the packet size the file was
    // prepared for stays valid.
    EXPECT_EQ(FrameEngine::instance().framePacketSize(), before);
    ASSERT_TRUE(waitFor([&] { return framesWritten(logger) >= 10; }));
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);
    logger.release();
    // Now the waiting shape applies: still 8 rows, but 9 columns.
    EXPECT_EQ(FrameEngine::instance().framePacketSize(), recordingformat::framePacketSize(8, 9));

    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(path("shape.rec"), &s), 0);
    // Together with the size taken before the start, this shows that no frame of the new shape
    // slipped into the file.
    EXPECT_FALSE(s.frameSizesVary);
    EXPECT_EQ(s.frameSize, before);
}

}  // namespace
}  // namespace testing
}  // namespace emulator
}  // namespace glintPad
