/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client table with 10,000 client records: what one record costs in memory without a
 * logger (its handler, its timer and its table entry; budget 4 KiB), and how the lookup of a
 * caller grows with the table (a binary search: with the logarithm of the size). The lookup is
 * measured as callers pay for it, through setAuth, against a table of 16 records in the same
 * run.
 */

#include <benchmark/benchmark.h>
#include <hidl/HidlSupport.h>
#include <hwbinder/IPCThreadState.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "service/PanelSquire.h"
#include "tests/fake/FakeFramework.h"
#include "tests/support/ManualExitWatch.h"
#include "tests/support/PanelSquireTestPeer.h"

namespace {

using ::android::sp;
using ::android::hardware::CallingIdentityScope;
using ::android::hardware::hidl_string;
using ::glintPad::fake::FakeFramework;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::PanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::PanelSquireTestPeer;

constexpr int kRecords = 10000;
constexpr double kRecordBudgetBytes = 4096;
constexpr int kBaselineRecords = 16;
constexpr int kTimedLookups = 200000;

// Spread out, as process ids are.
int32_t pidOf(int index) {
    return 1000 + 7 * index;
}

size_t heapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void openClients(PanelSquire& service, int count) {
    for (int i = 0; i < count; ++i) {
        CallingIdentityScope caller(pidOf(i));
        service.open();
    }
}

void cleanUpClients(PanelSquire& service, int count) {
    for (int i = 0; i < count; ++i) service.cleanUpResourceHandler(pidOf(i));
    FakeFramework::get().clearLog();
}

// Grows the fake's log to hold a whole run's lines, and starts the C library's timer thread,
// so that neither is counted against the records.
void warmUp() {
    static bool done = false;
    if (done) return;
    done = true;
    sp<PanelSquire> service =
            new PanelSquire(std::make_shared<panelsquire_test::ManualExitWatch>());
    openClients(*service, kRecords);
    cleanUpClients(*service, kRecords);
}

void BM_OpenClientRecords(benchmark::State& state) {
    FakeFramework::get().reset();
    warmUp();
    double bytesPerRecord = 0;
    int timersMissing = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sp<PanelSquire> service =
                new PanelSquire(std::make_shared<panelsquire_test::ManualExitWatch>());
        FakeFramework::get().clearLog();
        const size_t before = heapInUse();
        state.ResumeTiming();

        openClients(*service, kRecords);

        state.PauseTiming();
        FakeFramework::get().clearLog();
        bytesPerRecord = static_cast<double>(heapInUse() - before) / kRecords;
        timersMissing = 0;
        for (int i = 0; i < kRecords; ++i) {
            timersMissing +=
                    PanelSquireTestPeer::handler(*service, pidOf(i))->mTimerCreated ? 0 : 1;
        }
        cleanUpClients(*service, kRecords);
        service.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    // Heap only: the kernel's own timer object is not seen from here.
    state.counters["bytes_per_record"] = bytesPerRecord;
    state.counters["ratio_to_4KiB_budget"] = bytesPerRecord / kRecordBudgetBytes;
    state.counters["timers_not_created"] = timersMissing;
}
BENCHMARK(BM_OpenClientRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

// The callers of a table of count records, in an order that defeats the caches.
std::vector<int32_t> shuffledCallers(int count) {
    std::vector<int32_t> callers;
    for (int i = 0; i < std::max(count, 1024); ++i) callers.push_back(pidOf(i % count));
    std::shuffle(callers.begin(), callers.end(), std::mt19937(42));
    return callers;
}

int32_t lookUp(PanelSquire& service, int32_t pid) {
    static const hidl_string kLevel("token=1");
    CallingIdentityScope caller(pid);
    return service.setAuth(kLevel);
}

double nanosecondsPerLookup(PanelSquire& service, const std::vector<int32_t>& callers) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTimedLookups; ++i) {
        benchmark::DoNotOptimize(lookUp(service, callers[i % callers.size()]));
    }
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / kTimedLookups;
}

void BM_LookUpCaller(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    FakeFramework::get().reset();
    sp<PanelSquire> service =
            new PanelSquire(std::make_shared<panelsquire_test::ManualExitWatch>());
    sp<PanelSquire> baseline =
            new PanelSquire(std::make_shared<panelsquire_test::ManualExitWatch>());
    openClients(*service, size);
    openClients(*baseline, kBaselineRecords);
    FakeFramework::get().clearLog();
    const std::vector<int32_t> callers = shuffledCallers(size);
    const std::vector<int32_t> baselineCallers = shuffledCallers(kBaselineRecords);

    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookUp(*service, callers[next]));
        next = (next + 1) % callers.size();
    }

    // Both tables timed alike, one after the other, in this run.
    const double baselineNs = nanosecondsPerLookup(*baseline, baselineCallers);
    const double sizeNs = nanosecondsPerLookup(*service, callers);
    state.counters["ns_per_lookup"] = sizeNs;
    state.counters["ratio_to_16_records"] = sizeNs / baselineNs;
    // What a binary search alone would give: its steps here against its steps among 16.
    state.counters["search_steps_ratio"] =
            std::log2(static_cast<double>(size) + 1) / std::log2(kBaselineRecords + 1.0);

    cleanUpClients(*service, size);
    cleanUpClients(*baseline, kBaselineRecords);
}
BENCHMARK(BM_LookUpCaller)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
