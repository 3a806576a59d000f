/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client table with 10,000 client records: what one record costs the heap without a
 * logger (its handler, its timer and its table entry), and how the lookup of a caller grows
 * with the table (a binary search: with the logarithm of the size). The lookup is measured as
 * callers pay for it, through setAuth, against a table of 16 records in the same run.
 *
 * Beside the heap figure, what a connected client with a record costs the service process as a
 * whole: the resident memory of the real panelsquire-service with 256 client processes each
 * connected and holding a record, over that with one, per client. That takes in the
 * connection, its buffers, the kernel-side pages the process touches and the allocator's
 * slack, which the heap count does not see.
 */

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <hidl/HidlSupport.h>
#include <hidl/HostTransport.h>
#include <hwbinder/CallingIdentityScope.h>
#include <hwbinder/IPCThreadState.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern char** environ;

#include "service/PanelSquire.h"
#include "tests/fake/FakeFramework.h"
#include "tests/support/ManualExitWatch.h"
#include "tests/support/PanelSquireTestPeer.h"

namespace {

using ::android::sp;
using ::android::hardware::CallingIdentityScope;
using ::android::hardware::hidl_string;
using ::glintPad::fake::FakeFramework;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::PanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::PanelSquireTestPeer;

constexpr int kRecords = 10000;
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

// What a connected client with a record costs the service process ---------------------------

constexpr int kConnectedClients = 256;
constexpr const char* kClientFlag = "--connected-client";

// Resident bytes of process pid, 0 when unreadable.
size_t residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

// A client process (this program run with kClientFlag): connects, opens its record, says
// "ready" on stdout and holds both until its stdin ends.
int runConnectedClient(const char* socketDir) {
    android::hardware::host::connectToSocketDir(socketDir);
    // The first client may come before the service listens.
    sp<IPanelSquire> service;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (service == nullptr && std::chrono::steady_clock::now() < deadline) {
        service = IPanelSquire::getService("PanelSquireService");
        if (service == nullptr) usleep(5000);
    }
    if (service == nullptr) return 1;
    const ::android::hardware::Return<int32_t> opened = service->open();
    if (!opened.isOk() || int32_t(opened) != 0) return 2;
    if (write(STDOUT_FILENO, "ready\n", 6) != 6) return 3;
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

class ConnectedClients {
  public:
    // Every client shares one pipe to hold it and one to say it is ready.
    bool start(const std::string& self, const std::string& socketDir, int count) {
        int hold[2];
        int ready[2];
        if (pipe2(hold, O_CLOEXEC) != 0 || pipe2(ready, O_CLOEXEC) != 0) return false;
        mHold = hold[1];
        mReady = ready[0];
        std::vector<std::string> args{self, kClientFlag, socketDir};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, hold[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
        bool started = true;
        for (int i = 0; i < count && started; ++i) {
            pid_t pid = -1;
            started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
            if (started) mPids.push_back(pid);
        }
        posix_spawn_file_actions_destroy(&actions);
        close(hold[0]);
        close(ready[1]);
        return started && awaitReady(count);
    }

    ~ConnectedClients() {
        if (mHold >= 0) close(mHold);
        if (mReady >= 0) close(mReady);
        for (pid_t pid : mPids) waitpid(pid, nullptr, 0);
    }

  private:
    bool awaitReady(int count) {
        std::string said;
        char buffer[4096];
        while (std::count(said.begin(), said.end(), '\n') < count) {
            pollfd readable{mReady, POLLIN, 0};
            if (poll(&readable, 1, 30000) <= 0) return false;
            ssize_t n = read(mReady, buffer, sizeof(buffer));
            if (n <= 0) return false;
            said.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    int mHold = -1;
    int mReady = -1;
    std::vector<pid_t> mPids;
};

std::string gSelf;

void BM_ServiceMemoryPerConnectedClient(benchmark::State& state) {
    char pattern[] = "/tmp/bench-client-table-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no directory");
        return;
    }
    const std::string dir = pattern;
    const std::string socketDir = dir + "/sockets";
    std::string service = PANELSQUIRE_SERVICE_PATH;
    std::string dirOption = "--socket-dir";
    std::string level = "--log-level=4";
    char* argv[] = {service.data(), dirOption.data(), const_cast<char*>(socketDir.c_str()),
                    level.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t servicePid = -1;
    const bool spawned = posix_spawn(&servicePid, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) {
        state.SkipWithError("the service did not start");
        return;
    }

    double perClient = 0;
    bool served = true;
    for (auto _ : state) {
        // The first client settles what any client brings about once (threads' stacks, the
        // framework's first use); the others are what is measured.
        ConnectedClients first;
        served = served && first.start(gSelf, socketDir, 1);
        const size_t withOne = residentBytes(servicePid);
        ConnectedClients others;
        served = served && others.start(gSelf, socketDir, kConnectedClients);
        const size_t withAll = residentBytes(servicePid);
        perClient = (double(withAll) - double(withOne)) / kConnectedClients;
    }
    kill(servicePid, SIGTERM);
    waitpid(servicePid, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (!served) {
        state.SkipWithError("a client was not served");
        return;
    }
    state.counters["clients"] = kConnectedClients;
    state.counters["rss_bytes_per_client"] = perClient;
}
BENCHMARK(BM_ServiceMemoryPerConnectedClient)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], kClientFlag) == 0) return runConnectedClient(argv[2]);
    gSelf = argv[0];
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
