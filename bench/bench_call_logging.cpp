/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What logging costs a call: the round trip of a small call (sendEvent, which logs one line at
 * level 1) through the real service process, p50 and p99, with one service at log level 0
 * (every line written) and one at level 4 (that line not written), each against a plain
 * SOCK_SEQPACKET ping-pong with another process, all three interleaved in the same run. Aim at
 * level 0: level0_p50_ratio at most 1.25, level0_p99_ratio at most 1.5. The services' stderr
 * goes to a file, as when one is run with its log redirected; level0_lines_written counts the
 * call's lines found there afterwards (every call's, unless the queue dropped some).
 */

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <hidl/HostTransport.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchService.h"

namespace {

using ::android::sp;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;

constexpr int kSamples = 20000;
constexpr int32_t kChargerEvent = 2;  // a known event: the controller logs it at level 1
constexpr const char* kEventLine = "event 2 (1)";

int gPingPong = -1;  // this process's end of the ping-pong pair
pid_t gEchoPeer = -1;

// The echo peer: a process of its own that sends back every record, until the pair closes.
bool startEchoPeer() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(pair[0]);
        char buffer[256];
        for (;;) {
            ssize_t got = recv(pair[1], buffer, sizeof(buffer), 0);
            if (got <= 0) break;
            if (send(pair[1], buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got) break;
        }
        _exit(0);
    }
    close(pair[1]);
    gPingPong = pair[0];
    gEchoPeer = child;
    return true;
}

void stopEchoPeer() {
    if (gPingPong >= 0) close(gPingPong);
    if (gEchoPeer > 0) waitpid(gEchoPeer, nullptr, 0);
}

using ServiceProcess = panelsquire_bench::BenchService;

double percentile(std::vector<double>& samples, double fraction) {
    size_t index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + index, samples.end());
    return samples[index];
}

struct Samples {
    std::vector<double> nanoseconds = std::vector<double>(kSamples);
    bool failed = false;
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
            .count();
}

void report(benchmark::State& state, const std::string& name, Samples& calls, Samples& pings) {
    const double callP50 = percentile(calls.nanoseconds, 0.50);
    const double callP99 = percentile(calls.nanoseconds, 0.99);
    const double pingP50 = percentile(pings.nanoseconds, 0.50);
    const double pingP99 = percentile(pings.nanoseconds, 0.99);
    state.counters[name + "_p50_ns"] = callP50;
    state.counters[name + "_p99_ns"] = callP99;
    state.counters[name + "_p50_ratio"] = callP50 / pingP50;
    state.counters[name + "_p99_ratio"] = callP99 / pingP99;
    state.counters[name + "_pingpong_p50_ns"] = pingP50;
    state.counters[name + "_pingpong_p99_ns"] = pingP99;
}

// Both services at once, each call right after a ping-pong of its own, so that all of them
// see the same machine at the same moment: this machine is shared, and runs minutes apart
// differ more than the levels do.
void BM_SmallCallByLogLevel(benchmark::State& state) {
    ServiceProcess everyLine;
    ServiceProcess errorsOnly;
    if (!everyLine.start(0) || !errorsOnly.start(4)) {
        everyLine.stop("");
        errorsOnly.stop("");
        state.SkipWithError("a service did not start");
        return;
    }
    const sp<IPanelSquire> level0 = everyLine.service();
    const sp<IPanelSquire> level4 = errorsOnly.service();
    Samples pings0;
    Samples pings4;
    Samples calls0;
    Samples calls4;
    char message[16] = {};
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            // Alternate which level goes first, so neither always follows the other.
            for (int turn = 0; turn < 2; ++turn) {
                const bool zero = (turn == 0) == (i % 2 == 0);
                Samples& pings = zero ? pings0 : pings4;
                Samples& calls = zero ? calls0 : calls4;
                const sp<IPanelSquire>& service = zero ? level0 : level4;
                auto start = std::chrono::steady_clock::now();
                send(gPingPong, message, sizeof(message), MSG_NOSIGNAL);
                recv(gPingPong, message, sizeof(message), 0);
                pings.nanoseconds[i] = since(start);
                start = std::chrono::steady_clock::now();
                const int32_t answer = service->sendEvent(kChargerEvent, 1);
                calls.nanoseconds[i] = since(start);
                calls.failed = calls.failed || answer != 0;
            }
        }
    }
    const int written0 = everyLine.stop(kEventLine);
    const int written4 = errorsOnly.stop(kEventLine);
    if (calls0.failed || calls4.failed) {
        state.SkipWithError("sendEvent failed");
        return;
    }
    report(state, "level0", calls0, pings0);
    report(state, "level4", calls4, pings4);
    // What the line costs the call, the rest of the stack alike.
    state.counters["level0_over_level4_p50"] =
            state.counters["level0_p50_ns"] / state.counters["level4_p50_ns"];
    state.counters["level0_over_level4_p99"] =
            state.counters["level0_p99_ns"] / state.counters["level4_p99_ns"];
    state.counters["level0_lines_written"] = written0;
    state.counters["level4_lines_written"] = written4;
}
// Runs on this machine differ by more than the levels do: the median of five is reported.
BENCHMARK(BM_SmallCallByLogLevel)
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Fork first, while this process has no thread but its own.
    if (!startEchoPeer()) {
        fprintf(stderr, "bench_call_logging: cannot start the echo peer\n");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopEchoPeer();
    return 0;
}
