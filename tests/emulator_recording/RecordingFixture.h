/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A fresh recordings directory per test, a small fast panel, and helpers to run a logger
 * through the calls the service makes.
 */

#ifndef PANELSQUIRE_TESTS_EMULATOR_RECORDING_RECORDINGFIXTURE_H
#define PANELSQUIRE_TESTS_EMULATOR_RECORDING_RECORDINGFIXTURE_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include <recordingformat/Packets.h>
#include <recordingformat/RecordingReader.h>
#include "emulator/recording/DataLoggerImpl.h"
#include "emulator/recording/FrameEngine.h"
#include "emulator/settings/Settings.h"

namespace glintPad {
namespace emulator {
namespace testing {


// Polls until the condition holds, for up to ten seconds.
inline bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The last frame packet of a recording file, as it stands in the file.
inline std::vector<uint8_t> lastFramePacket(const std::string& file) {
    std::vector<uint8_t> last;
    recordingformat::walkRecording(file, [&](uint32_t type, const uint8_t* packet, size_t length) {
        if (type == recordingformat::kTypeFrame) last.assign(packet, packet + length);
        return true;
    });
    return last;
}

// A logger's file output with a hook that runs around each write of frames (to stall it as a
// slow disk would, or to count the writes), otherwise the output it wraps.
class HookedOutput : public RecordingOutput {
  public:
    HookedOutput(std::unique_ptr<RecordingOutput> disk, std::function<void()> beforeWrite)
        : mDisk(std::move(disk)), mBeforeWrite(std::move(beforeWrite)) {}
    int writeHead(const uint8_t* data, size_t length) override {
        return mDisk->writeHead(data, length);
    }
    int writeFrames(iovec* parts, size_t* sizes, size_t count, size_t* written) override {
        mBeforeWrite();
        return mDisk->writeFrames(parts, sizes, count, written);
    }
    int close(const RecordingTally& tally) override { return mDisk->close(tally); }
    void discard() override { mDisk->discard(); }
    const char* currentName() const override { return mDisk->currentName(); }

    // Puts a hook around the prepared file output of logger.
    static void wrap(DataLogger& logger, std::function<void()> beforeWrite) {
        std::lock_guard<std::mutex> settings(logger.impl()->lock);
        logger.impl()->file = std::make_unique<HookedOutput>(std::move(logger.impl()->file),
                                                             std::move(beforeWrite));
    }

  private:
    std::unique_ptr<RecordingOutput> mDisk;
    std::function<void()> mBeforeWrite;
};

inline std::vector<std::string> listDirectory(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

class RecordingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/emu-recording-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
        Settings::setRecordingsDir(mDir);
        PanelGeometry g;
        g.rows = 8;
        g.columns = 6;
        g.reportRateHz = 2000;
        g.seed = 7;
        g.configChecksum = 0x1234;
        FrameEngine::instance().setGeometry(g);
        mConfig = recordingformat::encodeConfigurationPacket({1, 2, 3, 4, 5, 6}, {9, 8, 7});
    }

    void TearDown() override {
        EXPECT_EQ(FrameEngine::instance().recordingCount(), 0u);
        for (const std::string& name : listDirectory(mDir)) unlink((mDir + "/" + name).c_str());
        rmdir(mDir.c_str());
    }

    std::string path(const std::string& name) const { return mDir + "/" + name; }

    // The service's prepareRecord, as far as the logger sees it.
    int prepare(DataLogger& logger, int output, const std::string& dumpPath,
                unsigned long rollingSize = 0) {
        int result = logger.init();
        if (result == 0) result = logger.setOutput(output);
        if (result == 0 && rollingSize != 0) result = logger.setRollingLogSize(rollingSize);
        if (result == 0 && !dumpPath.empty()) result = logger.setDumpFilePath(dumpPath);
        if (result == 0) logger.setPacketSize(FrameEngine::instance().framePacketSize());
        if (result == 0) result = logger.prepare();
        if (result == 0 && output != DataLogger::OUTPUT_LIVE) {
            result = logger.writeFile(mConfig.data(), mConfig.size());
        }
        return result;
    }

    int start(DataLogger& logger) {
        int result = FrameEngine::instance().start(&logger);
        return result == 0 ? logger.setStateRecording() : result;
    }

    static uint64_t framesWritten(DataLogger& logger) {
        return logger.impl()->tally().framesWritten;
    }

    std::string mDir;
    std::vector<uint8_t> mConfig;
};

}  // namespace testing
}  // namespace emulator
}  // namespace glintPad

#endif  // PANELSQUIRE_TESTS_EMULATOR_RECORDING_RECORDINGFIXTURE_H
