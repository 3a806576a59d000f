/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What a recording costs the service process: the real service recording its default panel
 * (32 x 18 at 120 Hz) to a dump file, against a minimal writer in a process of its own that
 * writes packets of the same size at the same rate (a timerfd and one write() a tick) to a
 * file in the same directory. Both run at once and are measured over the same windows, one a
 * round: "ratio" is the service's CPU time over the writer's (median of the rounds, with
 * ratio_min and ratio_max), beside each one's context switches a second. CPU time and switches
 * are summed over every thread of each process.
 */

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ProcessUse.h"
#include "BenchService.h"

namespace {

using ::android::sp;
using ::benchsupport::ProcessUse;
using ::benchsupport::processUse;
using ::panelsquire_bench::BenchService;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;

constexpr int kReportRateHz = 120;  // the controller's default, as the service starts
constexpr auto kWindow = std::chrono::seconds(2);

// The baseline: a timerfd at the report rate, one packet written at each tick, until killed.
pid_t startMinimalWriter(const std::string& path, size_t packetSize) {
    pid_t child = fork();
    if (child != 0) return child;
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (file < 0 || timer < 0) _exit(1);
    itimerspec period{};
    period.it_interval.tv_nsec = 1000000000L / kReportRateHz;
    period.it_value = period.it_interval;
    if (timerfd_settime(timer, 0, &period, nullptr) != 0) _exit(1);
    std::vector<uint8_t> packet(packetSize, 0x5a);
    for (;;) {
        uint64_t ticks = 0;
        if (read(timer, &ticks, sizeof(ticks)) != sizeof(ticks)) _exit(1);
        for (uint64_t i = 0; i < ticks; ++i) {
            if (write(file, packet.data(), packet.size()) != static_cast<ssize_t>(packet.size())) {
                _exit(1);
            }
        }
    }
}

bool check(const char* what, int32_t result) {
    if (result == 0) return true;
    fprintf(stderr, "bench_service_cpu: %s answered %d\n", what, result);
    return false;
}

void BM_ServiceCpuRecording(benchmark::State& state) {
    BenchService service;
    if (!service.start(4)) {
        service.stop("");
        state.SkipWithError("the service did not start");
        return;
    }
    const sp<IPanelSquire>& client = service.service();
    const size_t packetSize = client->getRecordPacketSize();
    if (packetSize == 0 || !check("open", client->open()) ||
        !check("setRecordOutput", client->setRecordOutput(0)) ||
        !check("setRecordFile", client->setRecordFile("cpu.rec")) ||
        !check("prepareRecord", client->prepareRecord()) ||
        !check("startRecord", client->startRecord())) {
        service.stop("");
        state.SkipWithError("the service did not record");
        return;
    }
    const pid_t writer = startMinimalWriter(service.recordingsDir() + "/minimal.rec", packetSize);
    // Both settle into their rate before the first window.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<double> ratios, serviceSwitches, writerSwitches, serviceCpu, writerCpu;
    const double seconds = std::chrono::duration<double>(kWindow).count();
    for (auto _ : state) {
        for (int round = 0; round < benchsupport::kRounds; ++round) {
            const ProcessUse serviceBefore = processUse(service.pid());
            const ProcessUse writerBefore = processUse(writer);
            std::this_thread::sleep_for(kWindow);
            const ProcessUse serviceAfter = processUse(service.pid());
            const ProcessUse writerAfter = processUse(writer);
            const double serviceNs = serviceAfter.cpuNs - serviceBefore.cpuNs;
            const double writerNs = writerAfter.cpuNs - writerBefore.cpuNs;
            serviceCpu.push_back(serviceNs / seconds / 1e6);
            writerCpu.push_back(writerNs / seconds / 1e6);
            ratios.push_back(writerNs > 0 ? serviceNs / writerNs : 0);
            serviceSwitches.push_back((serviceAfter.switches() - serviceBefore.switches()) / seconds);
            writerSwitches.push_back((writerAfter.switches() - writerBefore.switches()) / seconds);
        }
    }
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    client->stopRecord();
    client->close();
    service.stop("");

    state.counters["frame_bytes"] = double(packetSize);
    state.counters["service_cpu_ms_per_s"] = benchsupport::median(serviceCpu);
    state.counters["writer_cpu_ms_per_s"] = benchsupport::median(writerCpu);
    state.counters["service_switches_per_s"] = benchsupport::median(serviceSwitches);
    state.counters["writer_switches_per_s"] = benchsupport::median(writerSwitches);
    benchsupport::reportSpread(state, "ratio", ratios);
}
BENCHMARK(BM_ServiceCpuRecording)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
