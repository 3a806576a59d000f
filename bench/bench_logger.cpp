/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Logger throughput on the largest panel the controller takes (64 x 64), each against its
 * baseline in the same run, the two taking turns over benchsupport::kRounds rounds (each side's
 * best of three runs in a round); "ratio" is the logger's rate over the baseline's, the median
 * of the rounds with ratio_min and ratio_max:
 *   LoggerAgainstPlainWrite  frames written through DataLogger to a dump file, against plain
 *                            write() of the same packets in batches of the size the logger's
 *                            writer uses, to a file in the same directory.
 *   LoggerIntoSharedRing     frames published by a live DataLogger into a 256 KiB shared ring,
 *                            against memcpy of the same packets into the ring's slots.
 */

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <recordingformat/Layout.h>
#include <recordingformat/Packets.h>
#include <recordingformat/SharedRing.h>
#include "BenchSupport.h"
#include "emulator/recording/DataLoggerImpl.h"
#include "emulator/recording/FrameSynthesizer.h"
#include "emulator/settings/Settings.h"

namespace glintPad {
namespace emulator {
namespace {

constexpr size_t kFrames = 1500;
constexpr size_t kRingRegion = 256 * 1024;
constexpr int kRunsPerRound = 3;
constexpr size_t kDistinctFrames = 32;

using Clock = std::chrono::steady_clock;

// The largest panel the controller accepts.
std::vector<FramePacket> largePanelFrames() {
    PanelGeometry g;
    g.rows = 64;
    g.columns = 64;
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

// Runs both sides once per round, the order turning each round so that neither always finds
// a warmer cache; each answers its seconds for the same frames. Reports the rates and their
// ratio's spread.
template <typename Logger, typename Baseline>
void loggerAgainst(benchmark::State& state, double bytes, const Logger& logger,
                    const Baseline& baseline, const char* baselineCounter) {
    std::vector<double> ratios, loggerRates, baseRates;
    for (auto _ : state) {
        for (int round = 0; round < benchsupport::kRounds; ++round) {
            // Each side's best of a few runs: a run the scheduler stalled says nothing of
            // either side.
            double loggerSeconds = 0;
            double baseSeconds = 0;
            auto best = [](double so_far, double seconds) {
                return so_far <= 0 || (seconds > 0 && seconds < so_far) ? seconds : so_far;
            };
            for (int run = 0; run < kRunsPerRound; ++run) {
                if ((round + run) % 2 == 0) {
                    loggerSeconds = best(loggerSeconds, logger());
                    baseSeconds = best(baseSeconds, baseline());
                } else {
                    baseSeconds = best(baseSeconds, baseline());
                    loggerSeconds = best(loggerSeconds, logger());
                }
            }
            if (loggerSeconds <= 0 || baseSeconds <= 0) {
                state.SkipWithError("a side did not run");
                return;
            }
            loggerRates.push_back(bytes / loggerSeconds / 1e6);
            baseRates.push_back(bytes / baseSeconds / 1e6);
            ratios.push_back(baseSeconds / loggerSeconds);
        }
    }
    state.counters["logger_MBps"] = benchsupport::median(loggerRates);
    state.counters[baselineCounter] = benchsupport::median(baseRates);
    benchsupport::reportSpread(state, "ratio", ratios);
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
    const double bytes = double(kFrames) * double(frameSize);

    loggerAgainst(
            state, bytes,
            [&] {
                double seconds = throughLogger(frames, config);
                unlink((dir + "/bench-logger.rec").c_str());
                return seconds;
            },
            [&] {
                double seconds = throughWrite(dir + "/bench-raw.rec", twice, frames.size(),
                                              frameSize);
                unlink((dir + "/bench-raw.rec").c_str());
                return seconds;
            },
            "write_MBps");
    rmdir(dir.c_str());
    state.counters["frame_bytes"] = double(frameSize);
    state.counters["frames_per_write"] = double(framesPerBatch(frameSize));
}
BENCHMARK(BM_LoggerAgainstPlainWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

// A client's region with a ring header, as setSharedMemory hands it over.
struct RingRegion {
    RingRegion() {
        void* mapped = mmap(nullptr, kRingRegion, PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        bytes = static_cast<uint8_t*>(mapped);
        recordingformat::initSharedRingHeader(bytes, kRingRegion);
    }
    ~RingRegion() {
        if (bytes != nullptr) munmap(bytes, kRingRegion);
    }
    RingRegion(const RingRegion&) = delete;
    RingRegion& operator=(const RingRegion&) = delete;
    uint8_t* bytes = nullptr;
};

double intoRing(const std::vector<FramePacket>& frames, uint8_t* region) {
    DataLogger logger;
    logger.init();
    logger.setOutput(DataLogger::OUTPUT_LIVE);
    logger.setPacketSize(frames[0]->size());
    if (logger.prepare() != 0 || logger.setBuffer(region) != 0) return 0;
    const Clock::time_point start = Clock::now();
    if (logger.impl()->beginRecording(frames[0]->size()) != 0) return 0;
    for (size_t i = 0; i < kFrames; ++i) {
        logger.impl()->offerFrame(frames[i % frames.size()], true);
    }
    logger.impl()->endRecording();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool whole = logger.impl()->tally().framesWritten == kFrames;
    logger.release();
    return whole ? seconds : 0;
}

// The baseline: each packet copied by memcpy into the next of the ring's slots, as laid out
// for this frame size.
double memcpyIntoSlots(const std::vector<FramePacket>& frames, uint8_t* region) {
    namespace ring = recordingformat::ring;
    const size_t frameSize = frames[0]->size();
    const size_t slotSize = (ring::kSlotPacketOffset + frameSize + 7) & ~size_t(7);
    const size_t slots = (kRingRegion - ring::kHeaderSize) / slotSize;
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < kFrames; ++i) {
        uint8_t* slot = region + ring::kHeaderSize + (i % slots) * slotSize;
        memcpy(slot + ring::kSlotPacketOffset, frames[i % frames.size()]->data(), frameSize);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_LoggerIntoSharedRing(benchmark::State& state) {
    RingRegion region;
    if (region.bytes == nullptr) {
        state.SkipWithError("no shared region");
        return;
    }
    const std::vector<FramePacket> frames = largePanelFrames();
    const double bytes = double(kFrames) * double(frames[0]->size());
    loggerAgainst(
            state, bytes, [&] { return intoRing(frames, region.bytes); },
            [&] { return memcpyIntoSlots(frames, region.bytes); }, "memcpy_MBps");
    state.counters["frame_bytes"] = double(frames[0]->size());
}
BENCHMARK(BM_LoggerIntoSharedRing)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace emulator
}  // namespace glintPad

BENCHMARK_MAIN();
