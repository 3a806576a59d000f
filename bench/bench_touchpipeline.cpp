/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Frames per second through the whole touch pipeline (decode a recorded raw frame packet,
 * then baseline, delta, blobs, peaks, tracking), one thread, as an offline re-run runs it,
 * against decoding the same packets alone, measured in the same run. The frames are one
 * second of the emulated panel at 480 Hz with its two gliding fingers, rendered before timing.
 * "realtime_480" is how many times faster than a 480 Hz panel produces them the pipeline
 * goes; the aim for 64 x 64 is at least 20.
 */

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include <recordingformat/Packets.h>
#include <touchpipeline/TouchPipeline.h>
#include "emulator/recording/FrameSynthesizer.h"
#include "emulator/scenario/GlideSource.h"

namespace glintPad {
namespace emulator {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRateHz = 480;
constexpr int kFrames = 480;

struct Recorded {
    std::vector<std::vector<uint8_t>> packets;
    touchpipeline::PipelineConfig config;
    touchpipeline::PipelineState start;
};

Recorded render(uint16_t rows, uint16_t columns) {
    PanelGeometry g;
    g.rows = rows;
    g.columns = columns;
    g.reportRateHz = kRateHz;
    Recorded r;
    r.config = pipelineConfigOf(g);
    FrameSynthesizer synthesizer(g);
    synthesizer.calibrateUntouched(1, PanelConditions());
    r.start = synthesizer.pipeline().state();
    GlideSource glide(rows, columns, g.seed);
    std::vector<Contact> contacts;
    for (int f = 1; f <= kFrames; ++f) {
        contacts.clear();
        glide.contactsAt(uint64_t(f), 0, &contacts);
        std::vector<uint8_t> packet(synthesizer.packetSize());
        synthesizer.render(uint64_t(f), 0, contacts, packet.data());
        r.packets.push_back(std::move(packet));
    }
    return r;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_TouchPipelineAgainstDecoding(benchmark::State& state) {
    const Recorded recorded =
            render(static_cast<uint16_t>(state.range(0)), static_cast<uint16_t>(state.range(1)));
    recordingformat::Frame frame;
    touchpipeline::FrameResult result;
    double decodeSeconds = 0;
    double pipelineSeconds = 0;
    uint64_t touches = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (const auto& p : recorded.packets) {
            benchmark::DoNotOptimize(recordingformat::decodeFrame(p.data(), p.size(), &frame));
        }
        decodeSeconds += secondsSince(start);

        touchpipeline::TouchPipeline pipeline(recorded.config, recorded.start);
        start = Clock::now();
        for (const auto& p : recorded.packets) {
            recordingformat::decodeFrame(p.data(), p.size(), &frame);
            pipeline.process(frame, &result);
            touches += result.touchCount;
        }
        pipelineSeconds += secondsSince(start);
    }
    benchmark::DoNotOptimize(touches);
    const double frames = double(state.iterations()) * kFrames;
    const double pipelineFps = frames / pipelineSeconds;
    const double decodeFps = frames / decodeSeconds;
    state.counters["pipeline_fps"] = pipelineFps;
    state.counters["decode_fps"] = decodeFps;
    state.counters["ratio"] = pipelineFps / decodeFps;
    state.counters["realtime_480"] = pipelineFps / kRateHz;
    state.counters["touches_per_frame"] = double(touches) / frames;
}

BENCHMARK(BM_TouchPipelineAgainstDecoding)
        ->ArgNames({"rows", "columns"})
        ->Args({32, 18})
        ->Args({64, 64})
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace emulator
}  // namespace glintPad

BENCHMARK_MAIN();
