/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The highest report rate the emulated pipeline (producer, logger, dump file) sustains, for
 * panel shapes across what the controller accepts (rows and columns 4 to 64: the smallest,
 * the default, both elongated extremes and the largest): every frame due made, none dropped.
 * The search doubles the rate until a run fails, then halves the gap until it is within 2%;
 * each run lasts a short while, and a failed run is tried once more, since this machine is
 * shared. The baseline is the I/O limit: frames a second that write() of packets of the same
 * size, in batches of the logger's writer's size, takes to a file in the same directory,
 * measured benchsupport::kRounds times in the same run. "ratio" is the highest sustained rate
 * over that rate (median, ratio_min and ratio_max over the baseline's rounds); beside it the
 * rendering alone (the frame synthesizer drawing frames as fast as it can, one thread).
 */

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <recordingformat/Layout.h>
#include <recordingformat/Packets.h>
#include "BenchSupport.h"
#include "emulator/recording/DataLoggerImpl.h"
#include "emulator/recording/FrameEngine.h"
#include "emulator/recording/FrameSynthesizer.h"
#include "emulator/scenario/GlideSource.h"
#include "emulator/settings/Settings.h"

namespace glintPad {
namespace emulator {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWarmUp = std::chrono::milliseconds(50);
constexpr auto kRunTime = std::chrono::milliseconds(300);
constexpr auto kRenderTime = std::chrono::milliseconds(300);
constexpr uint32_t kFirstRate = 480;  // the controller's highest report rate
constexpr double kPrecision = 0.02;
constexpr uint32_t kHighestTried = 4000000;

PanelGeometry shape(uint16_t rows, uint16_t columns, uint32_t rate) {
    PanelGeometry g;
    g.rows = rows;
    g.columns = columns;
    g.reportRateHz = rate;
    return g;
}

// True when the pipeline made every frame due at rate (within 2%: the looks are not exact)
// and lost none.
// Set when a run could not be made at all (no file, no start): no rate is reported then.
bool gBroken = false;

bool holdsOnce(uint16_t rows, uint16_t columns, uint32_t rate) {
    FrameEngine& engine = FrameEngine::instance();
    engine.setGeometry(shape(rows, columns, rate));

    std::vector<uint8_t> config = recordingformat::encodeConfigurationPacket({}, {});

    DataLogger logger;
    logger.init();
    logger.setOutput(DataLogger::OUTPUT_DUMP_FILE);
    logger.setDumpFilePath("bench-pipeline.rec");
    logger.setPacketSize(engine.framePacketSize());
    if (logger.prepare() != 0 || logger.writeFile(config.data(), config.size()) != 0 ||
        engine.start(&logger) != 0) {
        gBroken = true;
        return false;
    }
    // Measured between two looks while it runs, so starting and stopping do not count.
    std::this_thread::sleep_for(kWarmUp);
    const FrameEngineStats before = engine.stats();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(kRunTime);
    const FrameEngineStats after = engine.stats();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    engine.stop(&logger);
    const double achieved = double(after.framesProduced - before.framesProduced) / seconds;
    const uint64_t dropped = logger.impl()->tally().framesDropped;
    logger.release();
    // The logger never overwrites a recording: each run starts from no file.
    unlink((Settings::recordingsDir() + "/bench-pipeline.rec").c_str());
    return dropped == 0 && after.scheduleResets == before.scheduleResets && achieved >= 0.98 * rate;
}

bool holds(uint16_t rows, uint16_t columns, uint32_t rate) {
    return holdsOnce(rows, columns, rate) || (!gBroken && holdsOnce(rows, columns, rate));
}

// 0 when not even the first rate holds.
uint32_t highestSustainedRate(uint16_t rows, uint16_t columns) {
    if (!holds(rows, columns, kFirstRate)) return 0;
    uint32_t held = kFirstRate;
    uint32_t failed = 0;
    while (failed == 0 && held < kHighestTried) {
        if (holds(rows, columns, held * 2)) {
            held *= 2;
        } else {
            failed = held * 2;
        }
    }
    while (failed != 0 && double(failed - held) > kPrecision * held) {
        const uint32_t middle = held + (failed - held) / 2;
        if (holds(rows, columns, middle)) {
            held = middle;
        } else {
            failed = middle;
        }
    }
    return held;
}

// Frames per second the synthesizer draws on one thread, with nothing else to do.
double renderingRate(uint16_t rows, uint16_t columns) {
    FrameSynthesizer synthesizer(shape(rows, columns, kFirstRate));
    std::vector<uint8_t> packet(synthesizer.packetSize());
    // The default scenario's two fingers, as the producer draws them.
    GlideSource glide(rows, columns, 1);
    std::vector<Contact> contacts;
    uint64_t frames = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point now = start;
    while (now - start < kRenderTime) {
        for (int i = 0; i < 64; ++i) {
            contacts.clear();
            glide.contactsAt(frames + i, frames + i, &contacts);
            synthesizer.render(frames + i, frames + i, contacts, packet.data());
        }
        benchmark::DoNotOptimize(packet.data());
        frames += 64;
        now = Clock::now();
    }
    return double(frames) / std::chrono::duration<double>(now - start).count();
}

// Frames a second that write() of packets of frameSize bytes takes, in the batches the
// logger's writer uses, to a new file at path.
double writeRate(const std::string& path, size_t frameSize) {
    const size_t perBatch = std::max<size_t>(1, DataLogger::Impl::kBatchBytes / frameSize);
    std::vector<uint8_t> batch(perBatch * frameSize, 0x5a);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    uint64_t frames = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point now = start;
    while (now - start < kRenderTime) {
        if (write(fd, batch.data(), batch.size()) != static_cast<ssize_t>(batch.size())) break;
        frames += perBatch;
        now = Clock::now();
    }
    close(fd);
    unlink(path.c_str());
    return double(frames) / std::chrono::duration<double>(now - start).count();
}

void BM_HighestSustainedReportRate(benchmark::State& state) {
    const uint16_t rows = static_cast<uint16_t>(state.range(0));
    const uint16_t columns = static_cast<uint16_t>(state.range(1));
    char pattern[] = "/tmp/bench-pipeline-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no directory");
        return;
    }
    const std::string dir = pattern;
    Settings::setRecordingsDir(dir);

    uint32_t best = 0;
    double rendering = 0;
    std::vector<double> ratios, writes;
    for (auto _ : state) {
        best = highestSustainedRate(rows, columns);
        rendering = renderingRate(rows, columns);
        const size_t frameSize = FrameEngine::instance().framePacketSize();
        for (int round = 0; round < benchsupport::kRounds; ++round) {
            writes.push_back(writeRate(dir + "/bench-write.rec", frameSize));
            ratios.push_back(writes.back() > 0 ? best / writes.back() : 0);
        }
    }
    unlink((dir + "/bench-pipeline.rec").c_str());
    rmdir(dir.c_str());
    if (gBroken) {
        state.SkipWithError("a run could not be started");
        return;
    }

    state.counters["max_sustained_hz"] = best;
    state.counters["write_hz"] = benchsupport::median(writes);
    state.counters["rendering_hz"] = rendering;
    benchsupport::reportSpread(state, "ratio", ratios);
}
BENCHMARK(BM_HighestSustainedReportRate)
        ->ArgNames({"rows", "columns"})
        ->Args({4, 4})
        ->Args({32, 18})
        ->Args({64, 4})
        ->Args({4, 64})
        ->Args({64, 64})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace emulator
}  // namespace glintPad

BENCHMARK_MAIN();
