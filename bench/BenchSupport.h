/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the benchmarks share: pinning a process to one of the CPUs it may run on, the pause
 * before a timed round trip, and a ratio reported as the median of its rounds with their
 * least and greatest beside it.
 */

#ifndef PANELSQUIRE_BENCH_BENCHSUPPORT_H
#define PANELSQUIRE_BENCH_BENCHSUPPORT_H

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace benchsupport {

// Rounds a ratio is measured over, its sides interleaved within each round.
constexpr int kRounds = 5;

// Pins pid (0: the calling thread) to the index-th CPU of those this process could run on
// when it first pinned (counted round them), so that the scheduler moving it is not what is
// measured, and so that a process can pin again elsewhere. False when the kernel refuses;
// the figures are then unpinned.
inline bool pinToCpu(pid_t pid, int index) {
    static const std::vector<int> cpus = [] {
        std::vector<int> allowed;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) != 0) return allowed;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) allowed.push_back(cpu);
        }
        return allowed;
    }();
    if (cpus.empty()) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus[static_cast<size_t>(index) % cpus.size()], &one);
    return sched_setaffinity(pid, sizeof(one), &one) == 0;
}

// Spins for about as long as a small call takes, before a timed call or ping-pong, so that
// neither is charged with the other's far end finishing its work.
inline void pauseBeforeRoundTrip() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// The value at fraction (0 to 1) of the sorted samples; 0 for none.
inline double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    size_t index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<long>(index), samples.end());
    return samples[index];
}

inline double median(const std::vector<double>& samples) {
    return percentile(samples, 0.5);
}

// Counters name (the median over rounds), name_min and name_max.
inline void reportSpread(benchmark::State& state, const std::string& name,
                         const std::vector<double>& rounds) {
    state.counters[name] = median(rounds);
    state.counters[name + "_min"] =
            rounds.empty() ? 0 : *std::min_element(rounds.begin(), rounds.end());
    state.counters[name + "_max"] =
            rounds.empty() ? 0 : *std::max_element(rounds.begin(), rounds.end());
}

// Google Benchmark's CSV output takes its columns from the first run and refuses a later run
// with a counter the first lacks. With CSV output asked for (as main finds it in argv), each
// run of a program is given every column of the program, 0 where it measures nothing.
inline bool& csvOutput() {
    static bool csv = false;
    return csv;
}

inline void findCsvOutput(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--benchmark_format=csv") == 0) csvOutput() = true;
    }
}

inline void fillColumns(benchmark::State& state, const std::vector<std::string>& columns) {
    if (!csvOutput()) return;
    for (const std::string& column : columns) {
        if (state.counters.find(column) == state.counters.end()) state.counters[column] = 0;
    }
}

}  // namespace benchsupport

#endif  // PANELSQUIRE_BENCH_BENCHSUPPORT_H
