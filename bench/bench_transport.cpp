/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The host transport across two processes: the round trip of a small call (sendEvent), p50
 * and p99, against a plain SOCK_SEQPACKET ping-pong between the same two processes measured in
 * the same run (p50_ratio: aim for at most 1.5); and the throughput of setConfigData with
 * 1 MiB of data. The service runs in a child forked before any thread exists.
 */

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "interface/PanelSquireProxy.h"
#include "interface/PanelSquireStub.h"
#include "transport/ClientChannel.h"
#include "transport/Server.h"
#include "transport/SocketDir.h"

namespace {

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquireCallback;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::PanelSquireProxy;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::PanelSquireStub;
namespace transport = ::android::hardware::transport;

constexpr const char* kInstance = "bench";

// Answers at once, so that the transport is all that is measured.
class QuickService : public IPanelSquire {
  public:
    Return<int32_t> open() override { return 0; }
    Return<int32_t> close() override { return 0; }
    Return<int32_t> prepareRecord() override { return 0; }
    Return<int32_t> startRecord() override { return 0; }
    Return<int32_t> stopRecord() override { return 0; }
    Return<int32_t> setRecordOutput(int32_t) override { return 0; }
    Return<int32_t> setRecordFile(const hidl_string&) override { return 0; }
    Return<uint32_t> getRecordPacketSize() override { return 0; }
    Return<int32_t> sendEvent(int32_t first, int32_t second) override { return first + second; }
    Return<int32_t> reloadConfig(const hidl_string&) override { return 0; }
    Return<void> getConfigData(getConfigData_cb cb) override {
        cb(0, hidl_vec<uint8_t>());
        return Void();
    }
    Return<int32_t> setConfigData(const hidl_vec<uint8_t>& data) override {
        return static_cast<int32_t>(data.size());
    }
    Return<void> getConfig(getConfig_cb cb) override {
        cb(0, hidl_string());
        return Void();
    }
    Return<int32_t> setConfig(const hidl_string&) override { return 0; }
    Return<void> sendCommand(const hidl_string&, sendCommand_cb cb) override {
        cb(0, hidl_string());
        return Void();
    }
    Return<void> saveSession(saveSession_cb cb) override {
        cb(0, 0);
        return Void();
    }
    Return<int32_t> restoreSession(int32_t) override { return 0; }
    Return<int32_t> setAuth(const hidl_string&) override { return 0; }
    Return<int32_t> setSharedMemory(const hidl_memory&) override { return 0; }
    Return<int32_t> registerCallback(const sp<IPanelSquireCallback>&) override { return 0; }
    Return<int32_t> unregisterCallback() override { return 0; }
    Return<void> getConfigDataEx(const hidl_string&, getConfigDataEx_cb cb) override {
        cb(0, hidl_vec<uint8_t>());
        return Void();
    }
};

struct Peer {
    std::string socketDir;
    int pingPong = -1;  // this process's end of the ping-pong pair
    pid_t child = -1;
    sp<IPanelSquire> service;
};

Peer gPeer;

// The child: serves QuickService and echoes every ping-pong record, until the parent goes.
[[noreturn]] void runChild(int pingPong, int ready) {
    android::base::unique_fd dir;
    if (transport::openServiceDir(gPeer.socketDir, transport::kNoGroup, &dir) != 0) _exit(1);
    int error = 0;
    sp<transport::Server> server = transport::Server::start(
            dir.get(), transport::socketName(IPanelSquire::descriptor, kInstance),
            new PanelSquireStub(new QuickService()),
            transport::Server::defaultOptions(4, transport::kNoGroup), &error);
    if (server == nullptr) _exit(1);
    char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(1);
    char buffer[256];
    for (;;) {
        ssize_t got = recv(pingPong, buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        if (send(pingPong, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got) break;
    }
    server->stop();
    _exit(0);
}

bool startPeer() {
    char pattern[] = "/tmp/panelsquire-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    gPeer.socketDir = std::string(pattern) + "/sockets";
    int pair[2];
    int ready[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    if (pipe(ready) != 0) return false;
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(pair[0]);
        close(ready[0]);
        runChild(pair[1], ready[1]);
    }
    close(pair[1]);
    close(ready[1]);
    char byte;
    bool up = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    gPeer.child = child;
    gPeer.pingPong = pair[0];
    if (!up) return false;
    sp<transport::ClientChannel> channel = transport::ClientChannel::connect(
            gPeer.socketDir, transport::socketName(IPanelSquire::descriptor, kInstance));
    if (channel == nullptr) return false;
    gPeer.service = new PanelSquireProxy(channel);
    return true;
}

void stopPeer() {
    gPeer.service.clear();
    if (gPeer.pingPong >= 0) close(gPeer.pingPong);
    if (gPeer.child > 0) waitpid(gPeer.child, nullptr, 0);
    std::string base = gPeer.socketDir.substr(0, gPeer.socketDir.rfind('/'));
    rmdir(gPeer.socketDir.c_str());
    rmdir(base.c_str());
}

double percentile(std::vector<double>& samples, double fraction) {
    size_t index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + index, samples.end());
    return samples[index];
}

void BM_SendEventRoundTrip(benchmark::State& state) {
    constexpr int kSamples = 20000;
    std::vector<double> calls(kSamples);
    std::vector<double> pings(kSamples);
    char message[16] = {};
    for (auto _ : state) {
        // Interleaved, so that both see the same machine at the same moment.
        for (int i = 0; i < kSamples; ++i) {
            auto start = std::chrono::steady_clock::now();
            send(gPeer.pingPong, message, sizeof(message), MSG_NOSIGNAL);
            recv(gPeer.pingPong, message, sizeof(message), 0);
            auto middle = std::chrono::steady_clock::now();
            int32_t answer = gPeer.service->sendEvent(i, 1);
            auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(answer);
            pings[i] = std::chrono::duration<double, std::nano>(middle - start).count();
            calls[i] = std::chrono::duration<double, std::nano>(end - middle).count();
        }
    }
    double callP50 = percentile(calls, 0.50);
    double callP99 = percentile(calls, 0.99);
    double pingP50 = percentile(pings, 0.50);
    double pingP99 = percentile(pings, 0.99);
    state.counters["p50_ns"] = callP50;
    state.counters["p99_ns"] = callP99;
    state.counters["pingpong_p50_ns"] = pingP50;
    state.counters["pingpong_p99_ns"] = pingP99;
    state.counters["p50_ratio"] = callP50 / pingP50;
    state.counters["p99_ratio"] = callP99 / pingP99;
}
BENCHMARK(BM_SendEventRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SetConfigDataMebibyte(benchmark::State& state) {
    hidl_vec<uint8_t> block(1024 * 1024);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
    for (auto _ : state) {
        int32_t answer = gPeer.service->setConfigData(block);
        if (answer != static_cast<int32_t>(block.size())) {
            state.SkipWithError("setConfigData answered the wrong size");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_SetConfigDataMebibyte)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Fork first, while this process has no thread but its own.
    if (!startPeer()) {
        fprintf(stderr, "bench_transport: cannot start the service process\n");
        stopPeer();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopPeer();
    return 0;
}
