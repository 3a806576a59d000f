/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The real service under a flood, each figure against the same service before it, in the
 * same run:
 *   CommandFlood  one process (e2e_client) sending megabyte commands from 16 connections:
 *                 a bystander's small call (getRecordPacketSize) p50 and p99 against its idle
 *                 ones: flood_p50_ratio (aim: at most 10), flood_p99_ratio; and the service's
 *                 RSS a minute after the flood ends against its RSS before it:
 *                 rss_after_ratio (aim: at most 2), beside the peak.
 *   MassDeath     300 recorders (64 x 64 at 480 Hz, each into a file) killed at once: the
 *                 bystander's slowest call while they are cleaned up (aim: under 100 ms)
 *                 against its slowest idle one among as many: slowest_ratio.
 */

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchService.h"

namespace {

using panelsquire_bench::BenchService;
using Clock = std::chrono::steady_clock;

constexpr int kFloodConnections = 16;
constexpr int kRecorders = 300;

// A child (e2e_client) whose stdout this process reads.
class Client {
  public:
    bool start(const BenchService& service, const std::vector<std::string>& mode) {
        std::vector<std::string> args{E2E_CLIENT_PATH, service.socketDir()};
        args.insert(args.end(), mode.begin(), mode.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int spawned = posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        mOut = fdopen(out[0], "re");
        return spawned == 0 && mOut != nullptr;
    }
    // Its next line starts with prefix; false at its end.
    bool expect(const char* prefix) {
        char line[256];
        return fgets(line, sizeof(line), mOut) != nullptr &&
               std::string(line).rfind(prefix, 0) == 0;
    }
    void kill() {
        if (mPid > 0) ::kill(mPid, SIGKILL);
    }
    ~Client() {
        kill();
        if (mPid > 0) waitpid(mPid, nullptr, 0);
        if (mOut != nullptr) fclose(mOut);
    }

  private:
    pid_t mPid = -1;
    FILE* mOut = nullptr;
};

long residentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// count small calls, pause apart, in nanoseconds; empty when one failed.
std::vector<double> timeCalls(const BenchService& service, int count,
                              std::chrono::milliseconds pause) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        if (!service.service()->getRecordPacketSize().isOk()) return {};
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        std::this_thread::sleep_for(pause);
    }
    return times;
}

double percentile(std::vector<double> samples, double fraction) {
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + index, samples.end());
    return samples[index];
}

void BM_CommandFlood(benchmark::State& state) {
    for (auto _ : state) {
        BenchService service;
        if (!service.start(4)) {
            state.SkipWithError("the service did not start");
            return;
        }
        timeCalls(service, 200, std::chrono::milliseconds(0));
        const long rssBefore = residentKib(service.pid());
        const std::vector<double> idle = timeCalls(service, 2000, std::chrono::milliseconds(1));

        long rssPeak = rssBefore;
        std::vector<double> flooded;
        {
            Client flood;
            if (!flood.start(service, {"flood-commands", std::to_string(kFloodConnections)}) ||
                !flood.expect("flooding")) {
                state.SkipWithError("the flood did not start");
                return;
            }
            flooded = timeCalls(service, 2000, std::chrono::milliseconds(1));
            rssPeak = std::max(rssPeak, residentKib(service.pid()));
        }
        // The memory a burst leaves behind, once the service has had time to give it back.
        std::this_thread::sleep_for(std::chrono::seconds(60));
        const long rssAfter = residentKib(service.pid());
        if (idle.empty() || flooded.empty()) {
            state.SkipWithError("a bystander call failed");
            return;
        }
        state.counters["idle_p50_ns"] = percentile(idle, 0.5);
        state.counters["idle_p99_ns"] = percentile(idle, 0.99);
        state.counters["flood_p50_ns"] = percentile(flooded, 0.5);
        state.counters["flood_p99_ns"] = percentile(flooded, 0.99);
        state.counters["flood_p50_ratio"] = percentile(flooded, 0.5) / percentile(idle, 0.5);
        state.counters["flood_p99_ratio"] = percentile(flooded, 0.99) / percentile(idle, 0.99);
        state.counters["rss_before_kib"] = static_cast<double>(rssBefore);
        state.counters["rss_peak_kib"] = static_cast<double>(rssPeak);
        state.counters["rss_after_kib"] = static_cast<double>(rssAfter);
        state.counters["rss_after_ratio"] =
                static_cast<double>(rssAfter) / static_cast<double>(rssBefore);
    }
}
BENCHMARK(BM_CommandFlood)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MassDeath(benchmark::State& state) {
    for (auto _ : state) {
        BenchService service;
        if (!service.start(4)) {
            state.SkipWithError("the service did not start");
            return;
        }
        {
            std::ofstream config(service.configDir() + "/large.json");
            config << "{\"rows\":64,\"columns\":64,\"reportRateHz\":480}";
        }
        if (service.service()->reloadConfig("large.json") != 0) {
            state.SkipWithError("the configuration was refused");
            return;
        }
        constexpr int kCalls = 600;  // 5 ms apart: three seconds
        const std::vector<double> idle = timeCalls(service, kCalls, std::chrono::milliseconds(5));

        std::vector<std::unique_ptr<Client>> recorders;
        for (int i = 0; i < kRecorders; ++i) {
            recorders.push_back(std::make_unique<Client>());
            if (!recorders.back()->start(service, {"record-and-wait",
                                                   "recorder-" + std::to_string(i) + ".rec"})) {
                state.SkipWithError("a recorder did not start");
                return;
            }
        }
        for (auto& recorder : recorders) {
            if (!recorder->expect("recording ")) {
                state.SkipWithError("a recorder did not record");
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (auto& recorder : recorders) recorder->kill();
        const std::vector<double> dying = timeCalls(service, kCalls, std::chrono::milliseconds(5));
        recorders.clear();
        if (idle.empty() || dying.empty()) {
            state.SkipWithError("a bystander call failed");
            return;
        }
        const double idleSlowest = *std::max_element(idle.begin(), idle.end());
        const double dyingSlowest = *std::max_element(dying.begin(), dying.end());
        state.counters["idle_slowest_ns"] = idleSlowest;
        state.counters["death_slowest_ns"] = dyingSlowest;
        state.counters["death_p99_ns"] = percentile(dying, 0.99);
        state.counters["slowest_ratio"] = dyingSlowest / idleSlowest;
    }
}
BENCHMARK(BM_MassDeath)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
