/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The host transport across two processes, each figure against a baseline measured in the
 * same run between the same two processes:
 *   SmallCall/N       sendEvent's p50 and p99 with N clients connected (each has made a call),
 *                     against a plain SOCK_SEQPACKET ping-pong: p50_ratio, p99_ratio, and
 *                     ratio_vs_1 (this N's p50_ratio over that of 1 client: aim at most 1.1);
 *                     rss_per_client_bytes, the service's RSS per idle client (aim: 8 KB).
 *   SetConfigData...  a 1 MiB and a 16 MiB block, wall time, against a raw transfer of the
 *                     same bytes in a sealed memfd over SOCK_SEQPACKET, mapped and read by the
 *                     peer: ratio (aim: at most 1.5).
 *   Hostile...        64 hostile connections (pipelining calls with 4 MiB replies; bodies at
 *                     and over their maximum): the service's peak RSS in MiB, beside its RSS
 *                     before the attack.
 * The service runs in a child forked before any thread exists.
 */

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "interface/PanelSquireProxy.h"
#include "interface/PanelSquireStub.h"
#include "interface/PanelSquireTransactions.h"
#include "transport/ClientChannel.h"
#include "transport/Message.h"
#include "transport/Server.h"
#include "transport/SocketDir.h"

namespace {

using ::android::sp;
using ::android::base::unique_fd;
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
namespace calls = ::vendor::orv::hardware::glintpad::panelsquire::V1_0;

constexpr const char* kInstance = "bench";
constexpr size_t kReplyBlock = 4 * 1024 * 1024;  // what getConfigData answers
constexpr int kHostile = 64;

// Reads every byte, as a service that uses a block must: the baseline reads them too.
int32_t sumOf(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size; i += 64) sum += data[i];
    return static_cast<int32_t>(sum + static_cast<uint32_t>(size));
}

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
        static const std::vector<uint8_t> block(kReplyBlock, 7);
        hidl_vec<uint8_t> data;
        data.setToExternal(const_cast<uint8_t*>(block.data()), block.size());
        cb(0, data);
        return Void();
    }
    Return<int32_t> setConfigData(const hidl_vec<uint8_t>& data) override {
        return sumOf(data.data(), data.size());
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
    int pingPong = -1;  // this process's end of the baseline pair
    pid_t child = -1;
    sp<IPanelSquire> service;            // the client that measures
    std::vector<sp<IPanelSquire>> idle;  // the other connected clients
};

Peer gPeer;

void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// The baseline's far end: echoes a plain record; for a record carrying a memfd, maps it,
// reads it as the service reads a block, and answers the sum.
bool answerBaseline(int socket) {
    char record[256];
    union {
        char bytes[CMSG_SPACE(sizeof(int))];
        cmsghdr align;
    } control;
    iovec part{record, sizeof(record)};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof(control.bytes);
    ssize_t got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (got <= 0) return false;
    cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
    if (cmsg == nullptr || cmsg->cmsg_type != SCM_RIGHTS) {
        return send(socket, record, static_cast<size_t>(got), MSG_NOSIGNAL) == got;
    }
    int fd;
    memcpy(&fd, CMSG_DATA(cmsg), sizeof(fd));
    unique_fd body(fd);
    struct stat status;
    int32_t sum = -1;
    if (fstat(body.get(), &status) == 0 && status.st_size > 0) {
        size_t size = static_cast<size_t>(status.st_size);
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, body.get(), 0);
        if (mapped != MAP_FAILED) {
            sum = sumOf(static_cast<const uint8_t*>(mapped), size);
            munmap(mapped, size);
        }
    }
    return send(socket, &sum, sizeof(sum), MSG_NOSIGNAL) == sizeof(sum);
}

[[noreturn]] void runChild(int pingPong, int ready) {
    raiseDescriptorLimit();
    unique_fd dir;
    if (transport::openServiceDir(gPeer.socketDir, transport::kNoGroup, &dir) != 0) _exit(1);
    int error = 0;
    sp<transport::Server> server = transport::Server::start(
            dir.get(), transport::socketName(IPanelSquire::descriptor, kInstance),
            new PanelSquireStub(new QuickService()),
            transport::Server::defaultOptions(4, transport::kNoGroup), &error);
    if (server == nullptr) _exit(1);
    char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(1);
    while (answerBaseline(pingPong)) {
    }
    server->stop();
    _exit(0);
}

sp<IPanelSquire> connectClient() {
    sp<transport::ClientChannel> channel = transport::ClientChannel::connect(
            gPeer.socketDir, transport::socketName(IPanelSquire::descriptor, kInstance));
    return channel == nullptr ? nullptr : new PanelSquireProxy(channel);
}

bool startPeer() {
    raiseDescriptorLimit();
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
    gPeer.service = connectClient();
    return gPeer.service != nullptr;
}

void stopPeer() {
    gPeer.service.clear();
    gPeer.idle.clear();
    if (gPeer.pingPong >= 0) close(gPeer.pingPong);
    if (gPeer.child > 0) waitpid(gPeer.child, nullptr, 0);
    std::string base = gPeer.socketDir.substr(0, gPeer.socketDir.rfind('/'));
    rmdir(gPeer.socketDir.c_str());
    rmdir(base.c_str());
}

// A field of the service's /proc status in bytes (VmRSS, VmHWM).
double serviceMemory(const char* field) {
    std::ifstream status("/proc/" + std::to_string(gPeer.child) + "/status");
    std::string line;
    std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return std::strtod(line.c_str() + prefix.size(), nullptr) * 1024.0;
        }
    }
    return 0;
}

// Starts the service's peak RSS over from its RSS now.
void resetServicePeak() {
    std::ofstream clear("/proc/" + std::to_string(gPeer.child) + "/clear_refs");
    clear << "5";
}

// The service's RSS once it has stopped moving (the kernel updates it lazily).
double settledServiceRss() {
    double last = serviceMemory("VmRSS");
    for (int i = 0; i < 20; ++i) {
        usleep(20 * 1000);
        double now = serviceMemory("VmRSS");
        if (now == last) break;
        last = now;
    }
    return last;
}

double percentile(std::vector<double>& samples, double fraction) {
    size_t index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + index, samples.end());
    return samples[index];
}

double gRatioAtOneClient = 0;

void BM_SmallCall(benchmark::State& state) {
    const size_t clients = static_cast<size_t>(state.range(0));
    // The measuring client is one of them.
    double rssBefore = settledServiceRss();
    size_t added = 0;
    while (gPeer.idle.size() + 1 < clients) {
        sp<IPanelSquire> client = connectClient();
        if (client == nullptr || int32_t(client->open()) != 0) {
            state.SkipWithError("a client could not connect and call");
            return;
        }
        gPeer.idle.push_back(client);
        ++added;
    }
    double rssAfter = settledServiceRss();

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
    double ratio = callP50 / pingP50;
    if (clients == 1) gRatioAtOneClient = ratio;
    state.counters["p50_ns"] = callP50;
    state.counters["p99_ns"] = callP99;
    state.counters["pingpong_p50_ns"] = pingP50;
    state.counters["pingpong_p99_ns"] = pingP99;
    state.counters["p50_ratio"] = ratio;
    state.counters["p99_ratio"] = callP99 / pingP99;
    if (gRatioAtOneClient > 0) state.counters["ratio_vs_1"] = ratio / gRatioAtOneClient;
    if (added > 0) state.counters["rss_per_client_bytes"] = (rssAfter - rssBefore) / added;
}
BENCHMARK(BM_SmallCall)
        ->Arg(1)
        ->Arg(64)
        ->Arg(1000)
        ->Arg(4000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

// The baseline: the same bytes written once into a sealed memfd, sent over the pair, mapped
// and read by the peer.
double rawMemfdTransfer(const hidl_vec<uint8_t>& block) {
    auto start = std::chrono::steady_clock::now();
    unique_fd fd(memfd_create("bench-raw", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    size_t written = 0;
    while (written < block.size()) {
        ssize_t step = write(fd.get(), block.data() + written, block.size() - written);
        if (step <= 0) return -1;
        written += static_cast<size_t>(step);
    }
    fcntl(fd.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    int raw = fd.get();
    union {
        char bytes[CMSG_SPACE(sizeof(int))];
        cmsghdr align;
    } control{};
    char tag = 1;
    iovec part{&tag, 1};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof(control.bytes);
    cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(cmsg), &raw, sizeof(raw));
    if (sendmsg(gPeer.pingPong, &message, MSG_NOSIGNAL) != 1) return -1;
    fd.reset();
    int32_t sum = 0;
    if (recv(gPeer.pingPong, &sum, sizeof(sum), 0) != sizeof(sum)) return -1;
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count();
}

void setConfigDataAgainstRawMemfd(benchmark::State& state, size_t size) {
    hidl_vec<uint8_t> block(size);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31);
    const int32_t expected = sumOf(block.data(), block.size());
    std::vector<double> raws;
    std::vector<double> callTimes;
    for (auto _ : state) {
        double raw = rawMemfdTransfer(block);
        auto start = std::chrono::steady_clock::now();
        int32_t answer = gPeer.service->setConfigData(block);
        double call =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                        .count();
        if (raw < 0 || answer != expected) {
            state.SkipWithError("the block did not arrive whole");
            return;
        }
        raws.push_back(raw);
        callTimes.push_back(call);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
    double callP50 = percentile(callTimes, 0.5);
    double rawP50 = percentile(raws, 0.5);
    state.counters["p50_us"] = callP50;
    state.counters["raw_memfd_p50_us"] = rawP50;
    state.counters["ratio"] = callP50 / rawP50;
}

void BM_SetConfigDataMebibyte(benchmark::State& state) {
    setConfigDataAgainstRawMemfd(state, 1024 * 1024);
}
BENCHMARK(BM_SetConfigDataMebibyte)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SetConfigData16Mebibytes(benchmark::State& state) {
    setConfigDataAgainstRawMemfd(state, 16 * 1024 * 1024);
}
BENCHMARK(BM_SetConfigData16Mebibytes)->UseRealTime()->Unit(benchmark::kMillisecond);

std::vector<unique_fd> hostileConnections() {
    std::vector<unique_fd> sockets;
    unique_fd dir;
    if (transport::openClientDir(gPeer.socketDir, &dir) != 0) return sockets;
    for (int i = 0; i < kHostile; ++i) {
        unique_fd socket;
        if (transport::connectAt(dir.get(),
                                 transport::socketName(IPanelSquire::descriptor, kInstance),
                                 &socket) == 0) {
            sockets.push_back(std::move(socket));
        }
    }
    return sockets;
}

// Waits (bounded) until the service has closed every hostile connection.
int droppedCount(std::vector<unique_fd>& sockets) {
    int dropped = 0;
    for (unique_fd& socket : sockets) {
        for (int round = 0; round < 200; ++round) {
            char record[64];
            ssize_t got = recv(socket.get(), record, sizeof(record), MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != ECONNRESET)) {
                ++dropped;
                break;
            }
            if (got < 0 && errno == EAGAIN) usleep(5000);
        }
    }
    return dropped;
}

// Each hostile client sends calls whose 4 MiB replies it never reads.
void BM_HostilePipelining(benchmark::State& state) {
    double before = settledServiceRss();
    double peak = 0;
    int dropped = 0;
    for (auto _ : state) {
        resetServicePeak();
        std::vector<unique_fd> sockets = hostileConnections();
        for (int round = 0; round < 8; ++round) {
            for (unique_fd& socket : sockets) {
                transport::sendMessage(socket.get(), calls::kGetConfigData,
                                       transport::ParcelWriter());
            }
        }
        dropped = droppedCount(sockets);
        peak = serviceMemory("VmHWM");
    }
    state.counters["rss_before_mib"] = before / (1024 * 1024);
    state.counters["peak_rss_mib"] = peak / (1024 * 1024);
    state.counters["dropped"] = dropped;
    state.counters["service_still_answers"] = int32_t(gPeer.service->sendEvent(1, 2)) == 3;
}
BENCHMARK(BM_HostilePipelining)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each hostile client sends one block at its method's maximum, then one beyond it.
void BM_HostileHugeBodies(benchmark::State& state) {
    const uint64_t atMaximum = 4 + calls::kMaxConfigDataBytes;
    const uint64_t overMaximum = transport::kMaxBody;
    double before = settledServiceRss();
    double peak = 0;
    int dropped = 0;
    for (auto _ : state) {
        resetServicePeak();
        std::vector<unique_fd> sockets = hostileConnections();
        for (uint64_t size : {atMaximum, overMaximum}) {
            // Sparse, sealed, and as large as declared: nothing but the size is refused.
            unique_fd body(memfd_create("hostile", MFD_CLOEXEC | MFD_ALLOW_SEALING));
            if (ftruncate(body.get(), static_cast<off_t>(size)) != 0) break;
            uint32_t length = static_cast<uint32_t>(size - 4);
            pwrite(body.get(), &length, sizeof(length), 0);
            fcntl(body.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW);
            for (unique_fd& socket : sockets) {
                transport::MessageHeader header{calls::kSetConfigData, transport::kFlagBodyInFd,
                                                size};
                int raw = body.get();
                union {
                    char bytes[CMSG_SPACE(sizeof(int))];
                    cmsghdr align;
                } control{};
                iovec part{&header, sizeof(header)};
                msghdr message{};
                message.msg_iov = &part;
                message.msg_iovlen = 1;
                message.msg_control = control.bytes;
                message.msg_controllen = sizeof(control.bytes);
                cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
                cmsg->cmsg_level = SOL_SOCKET;
                cmsg->cmsg_type = SCM_RIGHTS;
                cmsg->cmsg_len = CMSG_LEN(sizeof(int));
                memcpy(CMSG_DATA(cmsg), &raw, sizeof(raw));
                sendmsg(socket.get(), &message, MSG_NOSIGNAL);
            }
        }
        dropped = droppedCount(sockets);
        peak = serviceMemory("VmHWM");
    }
    state.counters["rss_before_mib"] = before / (1024 * 1024);
    state.counters["peak_rss_mib"] = peak / (1024 * 1024);
    state.counters["dropped"] = dropped;
    state.counters["service_still_answers"] = int32_t(gPeer.service->sendEvent(1, 2)) == 3;
}
BENCHMARK(BM_HostileHugeBodies)->Iterations(1)->Unit(benchmark::kMillisecond);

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
