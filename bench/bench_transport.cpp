/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The host transport across two processes, client and service each pinned to a CPU of its
 * own, each figure against a baseline measured in the same run between the same two
 * processes, interleaved with it; every ratio is the median over benchsupport::kRounds rounds,
 * with its least and greatest (NAME_min, NAME_max):
 *   SmallCall/N       getRecordPacketSize's p50 and p99 with N clients connected (each has
 *                     made a call), against a plain SOCK_SEQPACKET ping-pong of the same
 *                     sizes (a 16-byte call, a 24-byte answer): p50_ratio, p99_ratio, and
 *                     ratio_vs_1 (this N's p50 ratio over that of 1 client in the same round).
 *                     The counts take turns within each round, each in a new place, and the
 *                     clients are connected anew for each; rss_per_client_bytes is the
 *                     service's RSS per idle client, from the first round that connects
 *                     that many. Each call and each ping-pong follows a 50 us pause, so that
 *                     neither is charged with the other's far end finishing its work.
 *   SetConfigData...  a 1 MiB and a 16 MiB block to the service, against the same bytes
 *                     written into a sealed memfd sent over SOCK_SEQPACKET, mapped and read
 *                     by the peer: ratio.
 *   GetConfigData...  a 1 MiB and a 16 MiB block from the service, read by the client,
 *                     against the peer writing the bytes into a memfd the client maps and
 *                     reads: ratio.
 *   Hostile...        64 hostile connections (pipelining calls with 4 MiB replies; bodies at
 *                     and over their maximum): the service's peak RSS in MiB, beside its RSS
 *                     before the attack.
 * The service runs in a child forked before any thread exists, served as the service host
 * serves it: a pool of 64 threads.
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
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"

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
constexpr size_t kHostileReplyBlock = 4 * 1024 * 1024;  // what getConfigData answers them
constexpr int kHostile = 64;
constexpr size_t kServiceThreads = 64;  // as the service host configures its pool
// sendEvent(kSetReplySize, n) makes getConfigData answer n bytes.
constexpr int32_t kSetReplySize = -1;

// The small call's sizes on the wire: getRecordPacketSize has no arguments, and its reply is
// the status and the value.
constexpr size_t kCallRecord = sizeof(transport::MessageHeader);
constexpr size_t kReplyRecord = sizeof(transport::MessageHeader) + 2 * sizeof(int32_t);

// What the baseline's far end is asked for in a record of this size: a block of the size it
// carries, in a memfd.
struct BlockRequest {
    uint64_t size;
    uint8_t tag;
    uint8_t padding[23];
};
// Any other record is a ping, answered at once: one of the small call's size must not be
// taken for a block request.
static_assert(sizeof(BlockRequest) != kCallRecord, "a ping would read as a block request");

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
    Return<int32_t> sendEvent(int32_t first, int32_t second) override {
        if (first == kSetReplySize) {
            mReplyBlock.assign(static_cast<size_t>(second), 7);
            return 0;
        }
        return first + second;
    }
    Return<int32_t> reloadConfig(const hidl_string&) override { return 0; }
    Return<void> getConfigData(getConfigData_cb cb) override {
        hidl_vec<uint8_t> data;
        data.setToExternal(mReplyBlock.data(), mReplyBlock.size());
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

  private:
    // Set between benchmarks, while no call is in flight.
    std::vector<uint8_t> mReplyBlock = std::vector<uint8_t>(kHostileReplyBlock, 7);
};

// Every counter of this program, for the CSV output's columns.
const std::vector<std::string> kColumns = {
        "p50_ns", "p99_ns", "pingpong_p50_ns", "pingpong_p99_ns", "p50_ratio", "p50_ratio_min",
        "p50_ratio_max", "p99_ratio", "p99_ratio_min", "p99_ratio_max", "ratio_vs_1",
        "ratio_vs_1_min", "ratio_vs_1_max", "rss_per_client_bytes", "p50_us", "raw_memfd_p50_us",
        "ratio", "ratio_min", "ratio_max", "rss_before_mib", "peak_rss_mib", "dropped",
        "service_still_answers"};

struct Peer {
    std::string baseDir;  // removed whole at the end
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

// A sealed memfd holding size bytes of value, written from a buffer as a peer would.
unique_fd filledMemfd(size_t size, uint8_t value) {
    static std::vector<uint8_t> source;
    if (source.size() < size) source.assign(size, value);
    unique_fd fd(memfd_create("bench-raw", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    size_t written = 0;
    while (written < size) {
        ssize_t step = write(fd.get(), source.data() + written, size - written);
        if (step <= 0) return unique_fd();
        written += static_cast<size_t>(step);
    }
    fcntl(fd.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    return fd;
}

// One record with one descriptor over the pair.
bool sendWithFd(int socket, const void* bytes, size_t size, int fd) {
    union {
        char bytes[CMSG_SPACE(sizeof(int))];
        cmsghdr align;
    } control{};
    iovec part{const_cast<void*>(bytes), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof(control.bytes);
    cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(cmsg), &fd, sizeof(fd));
    return sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// Maps a sealed memfd and reads it as a user of a block does: the sum of its bytes.
// A received memfd mapped whole, for as long as this lives.
class MappedMemfd {
  public:
    explicit MappedMemfd(int fd) {
        struct stat status;
        if (fstat(fd, &status) != 0 || status.st_size <= 0) return;
        mSize = static_cast<size_t>(status.st_size);
        void* mapped = mmap(nullptr, mSize, PROT_READ, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED) mData = static_cast<const uint8_t*>(mapped);
    }
    ~MappedMemfd() {
        if (mData != nullptr) munmap(const_cast<uint8_t*>(mData), mSize);
    }
    MappedMemfd(const MappedMemfd&) = delete;
    MappedMemfd& operator=(const MappedMemfd&) = delete;

    int32_t sum() const { return mData != nullptr ? sumOf(mData, mSize) : -1; }

  private:
    const uint8_t* mData = nullptr;
    size_t mSize = 0;
};

// The baseline's far end: answers a call-sized record with a reply-sized one; for a record
// carrying a memfd, maps it, reads it as the service reads a block, and answers the sum; for
// a block request, writes the block into a memfd and sends that.
bool answerBaseline(int socket) {
    alignas(8) static char record[256];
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
    if (cmsg != nullptr && cmsg->cmsg_type == SCM_RIGHTS) {
        int fd;
        memcpy(&fd, CMSG_DATA(cmsg), sizeof(fd));
        // Answered first and unmapped after, as the service gives a block back.
        unique_fd body(fd);
        MappedMemfd mapped(body.get());
        int32_t sum = mapped.sum();
        return send(socket, &sum, sizeof(sum), MSG_NOSIGNAL) == sizeof(sum);
    }
    if (static_cast<size_t>(got) == sizeof(BlockRequest)) {
        BlockRequest request;
        memcpy(&request, record, sizeof(request));
        unique_fd block = filledMemfd(request.size, 7);
        char tag = 1;
        return block.ok() && sendWithFd(socket, &tag, sizeof(tag), block.get());
    }
    return send(socket, record, kReplyRecord, MSG_NOSIGNAL) == static_cast<ssize_t>(kReplyRecord);
}

[[noreturn]] void runChild(int pingPong, int ready) {
    raiseDescriptorLimit();
    benchsupport::pinToCpu(0, 1);
    unique_fd dir;
    if (transport::openServiceDir(gPeer.socketDir, transport::kNoGroup, &dir) != 0) _exit(1);
    int error = 0;
    sp<transport::Server> server = transport::Server::start(
            dir.get(), transport::socketName(IPanelSquire::descriptor, kInstance),
            new PanelSquireStub(new QuickService()),
            transport::Server::defaultOptions(kServiceThreads, transport::kNoGroup), &error);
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
    gPeer.baseDir = pattern;
    gPeer.socketDir = gPeer.baseDir + "/sockets";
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
    benchsupport::pinToCpu(0, 0);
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
    if (!gPeer.baseDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(gPeer.baseDir, ignored);
    }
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

using benchsupport::kRounds;
using benchsupport::median;
using benchsupport::percentile;

const std::vector<size_t> kClientCounts = {1, 64, 1000, 4000};

// One measurement of the small call with a number of clients connected.
struct SmallCallRound {
    double callP50 = 0;
    double callP99 = 0;
    double pingP50 = 0;
    double pingP99 = 0;
    double rssPerClient = 0;
};

// Connects clients anew (each makes a call) until count are, the measuring one included.
// False when one cannot connect.
bool connectIdleClients(size_t count) {
    gPeer.idle.clear();
    // Let the service close the last round's before counting its memory.
    usleep(200 * 1000);
    while (gPeer.idle.size() + 1 < count) {
        sp<IPanelSquire> client = connectClient();
        if (client == nullptr || int32_t(client->open()) != 0) return false;
        gPeer.idle.push_back(client);
    }
    return true;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
            .count();
}

// The service's RSS before any idle client, and the most clients connected at once since: a
// count's RSS per client is only known when it is the most yet (freed connections' memory is
// kept by the allocator and used again).
double gRssWithoutClients = 0;
size_t gMostClients = 1;

bool measureSmallCall(size_t clients, SmallCallRound* round) {
    gPeer.idle.clear();
    if (gRssWithoutClients == 0) gRssWithoutClients = settledServiceRss();
    if (!connectIdleClients(clients)) return false;
    if (clients > gMostClients) {
        gMostClients = clients;
        round->rssPerClient = (settledServiceRss() - gRssWithoutClients) / double(clients - 1);
    }

    constexpr int kSamples = 10000;
    std::vector<double> calls(kSamples);
    std::vector<double> pings(kSamples);
    char request[kCallRecord] = {};
    char reply[kReplyRecord];
    for (int i = 0; i < kSamples; ++i) {
        // Interleaved, so that both see the same machine at the same moment; each after a
        // pause, so that neither pays for what the other's far end does after answering.
        benchsupport::pauseBeforeRoundTrip();
        auto start = std::chrono::steady_clock::now();
        send(gPeer.pingPong, request, sizeof(request), MSG_NOSIGNAL);
        recv(gPeer.pingPong, reply, sizeof(reply), 0);
        pings[i] = since(start);
        benchsupport::pauseBeforeRoundTrip();
        start = std::chrono::steady_clock::now();
        uint32_t answer = gPeer.service->getRecordPacketSize();
        calls[i] = since(start);
        benchmark::DoNotOptimize(answer);
    }
    round->callP50 = percentile(calls, 0.50);
    round->callP99 = percentile(calls, 0.99);
    round->pingP50 = percentile(pings, 0.50);
    round->pingP99 = percentile(pings, 0.99);
    return true;
}

// Every round measures every client count, starting each round from another: the counts'
// order is not what is measured. Measured once, for all the SmallCall rows.
const std::map<size_t, std::vector<SmallCallRound>>* smallCallRounds() {
    static bool measured = false;
    static bool failed = false;
    static std::map<size_t, std::vector<SmallCallRound>> rounds;
    if (!measured) {
        measured = true;
        for (int r = 0; r < kRounds && !failed; ++r) {
            for (size_t i = 0; i < kClientCounts.size(); ++i) {
                size_t clients = kClientCounts[(i + static_cast<size_t>(r)) % kClientCounts.size()];
                SmallCallRound round;
                if (!measureSmallCall(clients, &round)) {
                    failed = true;
                    break;
                }
                rounds[clients].push_back(round);
            }
        }
        gPeer.idle.clear();
    }
    return failed ? nullptr : &rounds;
}

void BM_SmallCall(benchmark::State& state) {
    const size_t clients = static_cast<size_t>(state.range(0));
    const std::map<size_t, std::vector<SmallCallRound>>* all = nullptr;
    for (auto _ : state) all = smallCallRounds();
    if (all == nullptr) {
        state.SkipWithError("a client could not connect and call");
        return;
    }
    const std::vector<SmallCallRound>& rounds = all->at(clients);
    const std::vector<SmallCallRound>& single = all->at(1);
    std::vector<double> callP50, callP99, pingP50, pingP99, p50Ratio, p99Ratio, againstOne, rss;
    for (size_t r = 0; r < rounds.size(); ++r) {
        const SmallCallRound& round = rounds[r];
        callP50.push_back(round.callP50);
        callP99.push_back(round.callP99);
        pingP50.push_back(round.pingP50);
        pingP99.push_back(round.pingP99);
        p50Ratio.push_back(round.callP50 / round.pingP50);
        p99Ratio.push_back(round.callP99 / round.pingP99);
        againstOne.push_back(p50Ratio.back() / (single[r].callP50 / single[r].pingP50));
        rss.push_back(round.rssPerClient);
    }
    state.counters["p50_ns"] = median(callP50);
    state.counters["p99_ns"] = median(callP99);
    state.counters["pingpong_p50_ns"] = median(pingP50);
    state.counters["pingpong_p99_ns"] = median(pingP99);
    benchsupport::reportSpread(state, "p50_ratio", p50Ratio);
    benchsupport::reportSpread(state, "p99_ratio", p99Ratio);
    benchsupport::reportSpread(state, "ratio_vs_1", againstOne);
    // Measured once, in the round that first connected this many; every row has every
    // counter, so that the CSV output keeps its columns.
    state.counters["rss_per_client_bytes"] = *std::max_element(rss.begin(), rss.end());
    benchsupport::fillColumns(state, kColumns);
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
    char tag = 1;
    if (!sendWithFd(gPeer.pingPong, &tag, sizeof(tag), fd.get())) return -1;
    fd.reset();
    int32_t sum = 0;
    if (recv(gPeer.pingPong, &sum, sizeof(sum), 0) != sizeof(sum)) return -1;
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count();
}

// The baseline the other way: the peer writes the block into a memfd and sends it; this side
// maps it and reads it.
double rawMemfdReceipt(size_t size, int32_t* sum) {
    auto start = std::chrono::steady_clock::now();
    BlockRequest request{size, 1, {}};
    if (send(gPeer.pingPong, &request, sizeof(request), MSG_NOSIGNAL) != sizeof(request)) {
        return -1;
    }
    char tag;
    union {
        char bytes[CMSG_SPACE(sizeof(int))];
        cmsghdr align;
    } control;
    iovec part{&tag, sizeof(tag)};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof(control.bytes);
    if (recvmsg(gPeer.pingPong, &message, MSG_CMSG_CLOEXEC) != 1) return -1;
    cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
    if (cmsg == nullptr || cmsg->cmsg_type != SCM_RIGHTS) return -1;
    int fd;
    memcpy(&fd, CMSG_DATA(cmsg), sizeof(fd));
    {
        // Unmapped and closed within the time, as a call's reply is: the last reference frees
        // the block's pages.
        unique_fd block(fd);
        *sum = MappedMemfd(block.get()).sum();
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count();
}

double elapsedMicros(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count();
}

// Rounds of samples, each a call and its baseline back to back; each round's ratio is its
// median call over its median baseline. measure answers false when a block did not arrive
// whole.
template <typename Measure>
void largeBodyRounds(benchmark::State& state, size_t size, int samplesPerRound,
                     const Measure& measure) {
    std::vector<double> callTimes, rawTimes, ratios;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            std::vector<double> calls, raws;
            for (int i = 0; i < samplesPerRound; ++i) {
                double call = 0;
                double raw = 0;
                if (!measure(&call, &raw)) {
                    state.SkipWithError("the block did not arrive whole");
                    return;
                }
                calls.push_back(call);
                raws.push_back(raw);
            }
            callTimes.insert(callTimes.end(), calls.begin(), calls.end());
            rawTimes.insert(rawTimes.end(), raws.begin(), raws.end());
            ratios.push_back(median(calls) / median(raws));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(callTimes.size() * size));
    state.counters["p50_us"] = median(callTimes);
    state.counters["raw_memfd_p50_us"] = median(rawTimes);
    benchsupport::reportSpread(state, "ratio", ratios);
    benchsupport::fillColumns(state, kColumns);
}

int samplesFor(size_t size) {
    return size > 4 * 1024 * 1024 ? 8 : 40;
}

void BM_SetConfigData(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) * 1024 * 1024;
    hidl_vec<uint8_t> block(size);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31);
    const int32_t expected = sumOf(block.data(), block.size());
    largeBodyRounds(state, size, samplesFor(size), [&](double* call, double* raw) {
        *raw = rawMemfdTransfer(block);
        auto start = std::chrono::steady_clock::now();
        int32_t answer = gPeer.service->setConfigData(block);
        *call = elapsedMicros(start);
        return *raw >= 0 && answer == expected;
    });
}
BENCHMARK(BM_SetConfigData)->ArgName("MiB")->Arg(1)->Arg(16)->Iterations(1)->UseRealTime()->Unit(
        benchmark::kMillisecond);

void BM_GetConfigData(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) * 1024 * 1024;
    if (int32_t(gPeer.service->sendEvent(kSetReplySize, static_cast<int32_t>(size))) != 0) {
        state.SkipWithError("the service did not take the reply size");
        return;
    }
    const int32_t expected = sumOf(std::vector<uint8_t>(size, 7).data(), size);
    largeBodyRounds(state, size, samplesFor(size), [&](double* call, double* raw) {
        int32_t rawSum = 0;
        *raw = rawMemfdReceipt(size, &rawSum);
        int32_t callSum = 0;
        auto start = std::chrono::steady_clock::now();
        gPeer.service->getConfigData([&](int32_t, const hidl_vec<uint8_t>& data) {
            callSum = sumOf(data.data(), data.size());
        });
        *call = elapsedMicros(start);
        return *raw >= 0 && rawSum == expected && callSum == expected;
    });
    gPeer.service->sendEvent(kSetReplySize, static_cast<int32_t>(kHostileReplyBlock));
}
BENCHMARK(BM_GetConfigData)->ArgName("MiB")->Arg(1)->Arg(16)->Iterations(1)->UseRealTime()->Unit(
        benchmark::kMillisecond);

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
    benchsupport::fillColumns(state, kColumns);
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
                sendWithFd(socket.get(), &header, sizeof(header), body.get());
            }
        }
        dropped = droppedCount(sockets);
        peak = serviceMemory("VmHWM");
    }
    state.counters["rss_before_mib"] = before / (1024 * 1024);
    state.counters["peak_rss_mib"] = peak / (1024 * 1024);
    state.counters["dropped"] = dropped;
    state.counters["service_still_answers"] = int32_t(gPeer.service->sendEvent(1, 2)) == 3;
    benchsupport::fillColumns(state, kColumns);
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
    benchsupport::findCsvOutput(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopPeer();
    return 0;
}
