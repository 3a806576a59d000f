/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The highest report rate the emulated pipeline (producer, logger, dump file) sustains on a
 * 64 x 64 panel: every frame due made, none dropped. Each rate runs for a short while; the
 * counters give the highest rate that held ("max_sustained_hz") and, as the baseline, the
 * panel's default report rate ("ratio_to_default" is the first over the second).
 */

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include "emulator/recording/DataLoggerImpl.h"
#include "emulator/recording/FrameEngine.h"
#include "emulator/settings/Settings.h"

namespace glintPad {
namespace emulator {
namespace {

using recordingformat::putLe32;

constexpr auto kWarmUp = std::chrono::milliseconds(50);
constexpr auto kRunTime = std::chrono::milliseconds(400);

struct RateResult {
    double achievedHz = 0;
    uint64_t dropped = 0;
    uint64_t resets = 0;
};

RateResult runAt(uint32_t rate) {
    FrameEngine& engine = FrameEngine::instance();
    PanelGeometry g;
    g.rows = 64;
    g.columns = 64;
    g.reportRateHz = rate;
    engine.setGeometry(g);

    std::vector<uint8_t> config(32, 0);
    putLe32(&config[0], recordingformat::kTypeConfiguration);
    putLe32(&config[8], 32);
    putLe32(&config[12], recordingformat::kConfigurationMagic);
    putLe32(&config[16], 20);
    putLe32(&config[24], 12);

    RateResult result;
    DataLogger logger;
    logger.init();
    logger.setOutput(DataLogger::OUTPUT_DUMP_FILE);
    logger.setDumpFilePath("bench-pipeline.rec");
    logger.setPacketSize(engine.framePacketSize());
    if (logger.prepare() != 0 || logger.writeFile(config.data(), config.size()) != 0) {
        return result;
    }
    if (engine.start(&logger) != 0) return result;
    // Measured between two looks while it runs, so starting and stopping do not count.
    std::this_thread::sleep_for(kWarmUp);
    const FrameEngineStats before = engine.stats();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kRunTime);
    const FrameEngineStats after = engine.stats();
    const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine.stop(&logger);
    result.achievedHz = double(after.framesProduced - before.framesProduced) / seconds;
    result.resets = after.scheduleResets - before.scheduleResets;
    result.dropped = logger.impl()->tally().framesDropped;
    logger.release();
    return result;
}

void BM_HighestSustainedReportRate(benchmark::State& state) {
    char pattern[] = "/tmp/bench-pipeline-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no directory");
        return;
    }
    const std::string dir = pattern;
    Settings::setRecordingsDir(dir);
    const uint32_t defaultRate = PanelGeometry().reportRateHz;
    const uint32_t rates[] = {120, 500, 1000, 2000, 4000, 8000, 16000, 32000, 64000, 100000};

    uint32_t best = 0;
    double bestAchieved = 0;
    uint32_t firstFailed = 0;
    RateResult failed;
    for (auto _ : state) {
        for (uint32_t rate : rates) {
            const RateResult r = runAt(rate);
            // Held: the frames due made (within 2%, the looks are not exact), none lost.
            const bool held = r.dropped == 0 && r.resets == 0 && r.achievedHz >= 0.98 * rate;
            if (!held) {
                firstFailed = rate;
                failed = r;
                break;
            }
            best = rate;
            bestAchieved = r.achievedHz;
        }
    }
    unlink((dir + "/bench-pipeline.rec").c_str());
    rmdir(dir.c_str());

    state.counters["max_sustained_hz"] = best;
    state.counters["achieved_hz_at_max"] = bestAchieved;
    state.counters["first_failed_hz"] = firstFailed;
    state.counters["failed_achieved_hz"] = failed.achievedHz;
    state.counters["failed_dropped"] = double(failed.dropped);
    state.counters["ratio_to_default"] = double(best) / defaultRate;
}
BENCHMARK(BM_HighestSustainedReportRate)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace emulator
}  // namespace glintPad

BENCHMARK_MAIN();
