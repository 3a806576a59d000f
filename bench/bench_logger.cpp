/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Logger throughput: frames of a large panel written through DataLogger to a dump file,
 * against plain write() of the same frame packets to a file in the same directory, in the
 * same run. Counter "ratio" is the logger's rate over the raw rate.
 */

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include "emulator/recording/DataLoggerImpl.h"
#include "emulator/recording/FrameSynthesizer.h"
#include "emulator/settings/Settings.h"

namespace glintPad {
namespace emulator {
namespace {

using recordingformat::putLe32;

constexpr size_t kFrames = 1500;
constexpr size_t kDistinctFrames = 32;

using Clock = std::chrono::steady_clock;

std::vector<FramePacket> largePanelFrames() {
    PanelGeometry g;
    g.rows = 128;
    g.columns = 128;
    FrameSynthesizer synthesizer(g);
    std::vector<FramePacket> frames;
    for (size_t i = 0; i < kDistinctFrames; ++i) {
        auto packet = std::make_shared<std::vector<uint8_t>>(synthesizer.packetSize());
        synthesizer.render(i + 1, i * 1000, {}, packet->data());
        frames.push_back(std::move(packet));
    }
    return frames;
}

std::vector<uint8_t> configPacket() {
    std::vector<uint8_t> packet(32 + 64, 0);
    putLe32(&packet[0], recordingformat::kTypeConfiguration);
    putLe32(&packet[8], static_cast<uint32_t>(packet.size()));
    putLe32(&packet[12], recordingformat::kConfigurationMagic);
    putLe32(&packet[16], 64 + 20);
    putLe32(&packet[24], 64 + 12);
    putLe32(&packet[28], 64);
    return packet;
}

double throughLogger(const std::vector<FramePacket>& frames, const std::vector<uint8_t>& config) {
    DataLogger logger;
    logger.init();
    logger.setOutput(DataLogger::OUTPUT_DUMP_FILE);
    logger.setDumpFilePath("bench-logger.rec");
    logger.setPacketSize(frames[0]->size());
    if (logger.prepare() != 0) return 0;
    std::vector<uint8_t> head = config;
    logger.writeFile(head.data(), head.size());
    const Clock::time_point start = Clock::now();
    if (logger.impl()->beginRecording(frames[0]->size()) != 0) return 0;
    for (size_t i = 0; i < kFrames; ++i) {
        logger.impl()->offerFrame(frames[i % frames.size()], true);
    }
    logger.impl()->endRecording();
    logger.release();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double throughWrite(const std::string& path, const std::vector<FramePacket>& frames) {
    const Clock::time_point start = Clock::now();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0) return 0;
    for (size_t i = 0; i < kFrames; ++i) {
        const std::vector<uint8_t>& packet = *frames[i % frames.size()];
        if (write(fd, packet.data(), packet.size()) != static_cast<ssize_t>(packet.size())) break;
    }
    close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_LoggerAgainstPlainWrite(benchmark::State& state) {
    char pattern[] = "/tmp/bench-logger-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no directory");
        return;
    }
    const std::string dir = pattern;
    Settings::setRecordingsDir(dir);
    const std::vector<FramePacket> frames = largePanelFrames();
    const std::vector<uint8_t> config = configPacket();
    const double bytes = double(kFrames) * double(frames[0]->size());

    double loggerSeconds = 0;
    double rawSeconds = 0;
    bool loggerFirst = true;
    for (auto _ : state) {
        // Alternate the order so neither side always finds a warmer page cache.
        if (loggerFirst) {
            loggerSeconds += throughLogger(frames, config);
            rawSeconds += throughWrite(dir + "/bench-raw.rec", frames);
        } else {
            rawSeconds += throughWrite(dir + "/bench-raw.rec", frames);
            loggerSeconds += throughLogger(frames, config);
        }
        loggerFirst = !loggerFirst;
        unlink((dir + "/bench-logger.rec").c_str());
        unlink((dir + "/bench-raw.rec").c_str());
    }
    rmdir(dir.c_str());

    const double runs = double(state.iterations());
    state.counters["frame_bytes"] = double(frames[0]->size());
    state.counters["logger_MBps"] = loggerSeconds > 0 ? bytes * runs / loggerSeconds / 1e6 : 0;
    state.counters["write_MBps"] = rawSeconds > 0 ? bytes * runs / rawSeconds / 1e6 : 0;
    state.counters["ratio"] = loggerSeconds > 0 ? rawSeconds / loggerSeconds : 0;
}
BENCHMARK(BM_LoggerAgainstPlainWrite)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace emulator
}  // namespace glintPad

BENCHMARK_MAIN();
