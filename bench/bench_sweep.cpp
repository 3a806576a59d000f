/*
 * Copyright 2026 The PanelSquire Authors
 *
 * How a sweep scales with cores: frames re-run per second by tuning::sweep over a grid of
 * touch thresholds, on one thread and on every core, for a raw recording built in memory (a
 * panel with per-node offsets, Gaussian noise and taps, its truth beside it). The baseline is
 * the touch pipeline alone over the same frames on one thread, measured in the same run, times
 * the threads the sweep had: "ratio" is the sweep's rate over that, what the scoring, the
 * comparisons and the threads' sharing leave of the pipeline's speed.
 */

#include <benchmark/benchmark.h>
#include <touchpipeline/PipelineConfig.h>
#include <touchpipeline/PipelineState.h>
#include <touchpipeline/TouchPipeline.h>
#include <tuning/TuningAnalysis.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFrames = 2400;  // 20 s at 120 Hz
constexpr auto kPipelineTime = std::chrono::milliseconds(400);

tuning::Parameters configuration(uint16_t rows, uint16_t columns) {
    return {{"rows", rows},
            {"columns", columns},
            {"reportRateHz", 120},
            {"touchThreshold", 200},
            {"releaseThreshold", 150},
            {"noiseLevel", 8},
            {"maxTouches", 10},
            {"scanFrequencyKhz", 200},
            {"baselineFilterWeight", 16},
            {"edgeRejectNodes", 1},
            {"palmRejectionArea", 12},
            {"noiseSeed", 1}};
}

// A tap every half second somewhere on the panel, of strengths from weak to firm.
tuning::Recording makeRecording(uint16_t rows, uint16_t columns) {
    tuning::Recording r;
    r.files = {"bench.rec"};
    r.rows = rows;
    r.columns = columns;
    r.kind = recordingformat::DataKind::kRaw;
    r.parameters = configuration(rows, columns);
    touchpipeline::StatePacketFields fields;
    fields.state = touchpipeline::initialState(rows, columns);
    r.pipelineStates = {touchpipeline::encodeStatePacket(fields)};
    r.fileFirstFrame = {0};
    r.hasTruth = true;
    const size_t nodes = size_t(rows) * columns;
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0.0, 8.0);
    std::vector<double> offset(nodes);
    for (double& o : offset) o = 3000 + 400 * std::uniform_real_distribution<double>()(random);
    for (size_t f = 0; f < kFrames; ++f) {
        recordingformat::Frame frame;
        frame.header.number = f + 1;
        frame.header.rows = rows;
        frame.header.columns = columns;
        frame.header.kind = recordingformat::DataKind::kRaw;
        frame.nodes.resize(nodes);
        std::vector<tuning::TruthTouch> truth;
        const size_t tap = f / 60;
        const bool down = f % 60 >= 20 && f % 60 < 35;
        const double x = double(2 + (tap * 5) % (columns - 4));
        const double y = double(2 + (tap * 7) % (rows - 4));
        const double strength = 150 + double(tap % 8) * 100;
        if (down) truth.push_back({uint16_t(tap + 1), x, y, strength, tuning::TruthKind::kFinger});
        for (size_t i = 0; i < nodes; ++i) {
            double v = offset[i] + gauss(random);
            if (down) {
                const double dr = double(i / columns) - y;
                const double dc = double(i % columns) - x;
                v += strength * std::exp(-(dr * dr + dc * dc) / 2);
            }
            frame.nodes[i] = int32_t(std::lround(v));
        }
        r.frames.push_back(std::move(frame));
        r.truth.push_back(std::move(truth));
    }
    // The recorded touches are those of its own configuration, as the controller reported them.
    tuning::TouchTrack own;
    std::string why;
    if (tuning::rerun(r, r.parameters, &own, &why)) {
        for (size_t f = 0; f < own.size(); ++f) r.frames[f].touches = own[f];
    }
    return r;
}

// Frames per second the pipeline alone takes, one thread.
double pipelineRate(const tuning::Recording& recording) {
    touchpipeline::PipelineConfig config;
    config.rows = recording.rows;
    config.columns = recording.columns;
    touchpipeline::FrameResult result;
    uint64_t frames = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point now = start;
    while (now - start < kPipelineTime) {
        touchpipeline::TouchPipeline pipeline(config);
        for (const recordingformat::Frame& frame : recording.frames) {
            pipeline.process(frame, &result);
            benchmark::DoNotOptimize(result.touchCount);
        }
        frames += recording.frames.size();
        now = Clock::now();
    }
    return double(frames) / std::chrono::duration<double>(now - start).count();
}

void BM_SweepFramesPerSecond(benchmark::State& state) {
    const uint16_t rows = uint16_t(state.range(0));
    const uint16_t columns = uint16_t(state.range(1));
    unsigned jobs = unsigned(state.range(2));
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    const std::vector<tuning::Recording> recordings = {makeRecording(rows, columns)};
    // Enough points that every thread has several.
    const int64_t points = std::max<int64_t>(24, 3 * int64_t(jobs));
    const std::vector<tuning::SweepAxis> axes = {{"touchThreshold", 160, 160 + 10 * (points - 1), 10}};

    double seconds = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        tuning::SweepResult result;
        std::string why;
        const Clock::time_point start = Clock::now();
        if (!tuning::sweep(recordings, axes, jobs, nullptr, nullptr, &result, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        frames += result.framesRerun;
    }
    const double pipeline = pipelineRate(recordings.front());
    const double sweepRate = double(frames) / seconds;
    state.counters["jobs"] = jobs;
    state.counters["sweep_fps"] = sweepRate;
    state.counters["pipeline_fps"] = pipeline;
    state.counters["pipeline_x_jobs_fps"] = pipeline * jobs;
    state.counters["ratio"] = sweepRate / (pipeline * jobs);
}
// Jobs 0: every core.
BENCHMARK(BM_SweepFramesPerSecond)
        ->ArgNames({"rows", "columns", "jobs"})
        ->Args({32, 18, 1})
        ->Args({32, 18, 4})
        ->Args({32, 18, 0})
        ->Args({64, 64, 1})
        ->Args({64, 64, 0})
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
