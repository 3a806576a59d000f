/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Logger throughput: frames of a large panel written through DataLogger to a dump file,
 * against plain write() of the same frame packets, in batches of the size the logger's writer
 * uses, to a file in the same directory, in the same run. Counter "ratio" is the logger's
 * rate over the raw rate (aim: 0.9 or better).
 */

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <recordingformat/Layout.h>
#include <recordingformat/Packets.h>
#include "emulator/recording/DataLoggerImpl.h"
#include "emulator/recording/FrameSynthesizer.h"
#include "emulator/settings/Settings.h"

namespace glintPad {
namespace emulator {
namespace {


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
    return recordingformat::encodeConfigurationPacket(std::vector<uint8_t>(64, 0), {});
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

// The frames the logger's writer puts in one write.
size_t framesPerBatch(size_t frameSize) {
    return std::max<size_t>(1, (DataLogger::Impl::kBatchBytes + frameSize - 1) / frameSize);
}

// The distinct frames twice over, end to end, so that any run of consecutive frames (up to
// their number) lies in one piece and goes out with one write.
std::vector<uint8_t> framesTwice(const std::vector<FramePacket>& frames) {
    std::vector<uint8_t> all;
    for (int twice = 0; twice < 2; ++twice) {
        for (const FramePacket& frame : frames) all.insert(all.end(), frame->begin(), frame->end());
    }
    return all;
}

double throughWrite(const std::string& path, const std::vector<uint8_t>& framesTwice,
                    size_t distinct, size_t frameSize) {
    const size_t perBatch = std::min(framesPerBatch(frameSize), distinct);
    const Clock::time_point start = Clock::now();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0) return 0;
    for (size_t i = 0; i < kFrames; i += perBatch) {
        const size_t count = std::min(perBatch, kFrames - i);
        const uint8_t* first = framesTwice.data() + (i % distinct) * frameSize;
        const ssize_t length = static_cast<ssize_t>(count * frameSize);
        if (write(fd, first, static_cast<size_t>(length)) != length) break;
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
    const std::vector<uint8_t> twice = framesTwice(frames);
    const size_t frameSize = frames[0]->size();
    const double bytes = double(kFrames) * double(frames[0]->size());

    double loggerSeconds = 0;
    double rawSeconds = 0;
    bool loggerFirst = true;
    for (auto _ : state) {
        // Alternate the order so neither side always finds a warmer page cache.
        if (loggerFirst) {
            loggerSeconds += throughLogger(frames, config);
            rawSeconds += throughWrite(dir + "/bench-raw.rec", twice, frames.size(), frameSize);
        } else {
            rawSeconds += throughWrite(dir + "/bench-raw.rec", twice, frames.size(), frameSize);
            loggerSeconds += throughLogger(frames, config);
        }
        loggerFirst = !loggerFirst;
        unlink((dir + "/bench-logger.rec").c_str());
        unlink((dir + "/bench-raw.rec").c_str());
    }
    rmdir(dir.c_str());

    const double runs = double(state.iterations());
    state.counters["frame_bytes"] = double(frameSize);
    state.counters["frames_per_write"] = double(framesPerBatch(frameSize));
    state.counters["logger_MBps"] = loggerSeconds > 0 ? bytes * runs / loggerSeconds / 1e6 : 0;
    state.counters["write_MBps"] = rawSeconds > 0 ? bytes * runs / rawSeconds / 1e6 : 0;
    state.counters["ratio"] = loggerSeconds > 0 ? rawSeconds / loggerSeconds : 0;
}
BENCHMARK(BM_LoggerAgainstPlainWrite)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace emulator
}  // namespace glintPad

BENCHMARK_MAIN();
