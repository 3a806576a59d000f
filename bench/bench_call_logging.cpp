/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What logging costs a call: the round trip of small calls through the real service process,
 * p50 and p99, with one service at log level 0 (every line written) and one at level 4 (only
 * errors), each against a plain SOCK_SEQPACKET ping-pong of the same sizes with another
 * process, all interleaved in the same run:
 *   levelN_...         sendEvent, which logs one line at level 1. Aim at level 0:
 *                      level0_p50_ratio at most 1.25, level0_p99_ratio at most 1.5.
 *   size_levelN_...    getRecordPacketSize, the smallest call. Aim at both levels: p50 ratio
 *                      at most 1.15, p99 ratio at most 1.2.
 * This process runs on one CPU, each service with an echo peer of its own on another (each
 * call and each ping-pong after a 50 us pause, so that neither pays for what the other's far
 * end does after answering), as bench_transport measures the transport alone. The services'
 * stderr goes to a file, as when one is run with its log redirected; level0_lines_written
 * counts the event's lines found there afterwards (every call's, unless the queue dropped
 * some).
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
#include "bench/BenchSupport.h"
#include "transport/Message.h"

namespace {

using ::android::sp;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;

namespace transport = ::android::hardware::transport;

constexpr int kSamples = 10000;
constexpr int32_t kChargerEvent = 2;  // a known event: the controller logs it at level 1
constexpr const char* kEventLine = "event 2 (1)";

// An echo peer for each service, on that service's CPU.
struct EchoPeer {
    int pingPong = -1;  // this process's end of the pair
    pid_t pid = -1;
};
EchoPeer gEcho[2];

// The calls' records on the wire: each call is its header and 4 bytes an argument; each reply
// its header, the status and the value.
constexpr size_t kEventCall = sizeof(transport::MessageHeader) + 2 * sizeof(int32_t);
constexpr size_t kSizeCall = sizeof(transport::MessageHeader);
constexpr size_t kReply = sizeof(transport::MessageHeader) + 2 * sizeof(int32_t);

// The echo peer: a process of its own that answers every record with one of kReply bytes,
// until the pair closes.
bool startEchoPeer(EchoPeer* peer) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(pair[0]);
        // An earlier peer's pair must close when this process closes it.
        for (const EchoPeer& other : gEcho) {
            if (other.pingPong >= 0) close(other.pingPong);
        }
        char buffer[256];
        for (;;) {
            ssize_t got = recv(pair[1], buffer, sizeof(buffer), 0);
            if (got <= 0) break;
            if (send(pair[1], buffer, kReply, MSG_NOSIGNAL) != static_cast<ssize_t>(kReply)) break;
        }
        _exit(0);
    }
    close(pair[1]);
    peer->pingPong = pair[0];
    peer->pid = child;
    return true;
}

void stopEchoPeer(EchoPeer* peer) {
    if (peer->pingPong >= 0) close(peer->pingPong);
    if (peer->pid > 0) waitpid(peer->pid, nullptr, 0);
}

using ServiceProcess = panelsquire_bench::BenchService;

using benchsupport::percentile;

struct Samples {
    std::vector<double> nanoseconds = std::vector<double>(kSamples);
    bool failed = false;
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
            .count();
}

// One ping-pong of callSize bytes with echo, then the call, each after a pause.
template <typename Call>
void measure(int i, const EchoPeer& echo, size_t callSize, Samples* pings, Samples* calls,
             Call call) {
    char message[256] = {};
    benchsupport::pauseBeforeRoundTrip();
    auto start = std::chrono::steady_clock::now();
    send(echo.pingPong, message, callSize, MSG_NOSIGNAL);
    recv(echo.pingPong, message, sizeof(message), 0);
    pings->nanoseconds[i] = since(start);
    benchsupport::pauseBeforeRoundTrip();
    start = std::chrono::steady_clock::now();
    const bool ok = call();
    calls->nanoseconds[i] = since(start);
    calls->failed = calls->failed || !ok;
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
    // Each service inherits a CPU of its own, its echo peer's; this process measures from a
    // third.
    ServiceProcess everyLine;
    ServiceProcess errorsOnly;
    benchsupport::pinToCpu(0, 1);
    bool started = everyLine.start(0);
    benchsupport::pinToCpu(0, 2);
    started = started && errorsOnly.start(4);
    benchsupport::pinToCpu(0, 0);
    if (!started) {
        everyLine.stop("");
        errorsOnly.stop("");
        state.SkipWithError("a service did not start");
        return;
    }
    const sp<IPanelSquire> level0 = everyLine.service();
    const sp<IPanelSquire> level4 = errorsOnly.service();
    Samples pings0, pings4, calls0, calls4;
    Samples sizePings0, sizePings4, sizeCalls0, sizeCalls4;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            // Alternate which level goes first, so neither always follows the other.
            for (int turn = 0; turn < 2; ++turn) {
                const bool zero = (turn == 0) == (i % 2 == 0);
                const sp<IPanelSquire>& service = zero ? level0 : level4;
                const EchoPeer& echo = gEcho[zero ? 0 : 1];
                measure(i, echo, kEventCall, zero ? &pings0 : &pings4, zero ? &calls0 : &calls4,
                        [&] { return service->sendEvent(kChargerEvent, 1) == 0; });
                measure(i, echo, kSizeCall, zero ? &sizePings0 : &sizePings4,
                        zero ? &sizeCalls0 : &sizeCalls4, [&] {
                            const uint32_t size = service->getRecordPacketSize();
                            return size > 0;
                        });
            }
        }
    }
    const int written0 = everyLine.stop(kEventLine);
    const int written4 = errorsOnly.stop(kEventLine);
    if (calls0.failed || calls4.failed || sizeCalls0.failed || sizeCalls4.failed) {
        state.SkipWithError("a call failed");
        return;
    }
    report(state, "level0", calls0, pings0);
    report(state, "level4", calls4, pings4);
    report(state, "size_level0", sizeCalls0, sizePings0);
    report(state, "size_level4", sizeCalls4, sizePings4);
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
    // Fork first, while this process has no thread but its own; each echo peer inherits the
    // CPU its service will have.
    benchsupport::pinToCpu(0, 1);
    bool started = startEchoPeer(&gEcho[0]);
    benchsupport::pinToCpu(0, 2);
    started = started && startEchoPeer(&gEcho[1]);
    benchsupport::pinToCpu(0, 0);
    if (!started) {
        fprintf(stderr, "bench_call_logging: cannot start the echo peer\n");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopEchoPeer(&gEcho[0]);
    stopEchoPeer(&gEcho[1]);
    return 0;
}
