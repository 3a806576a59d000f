/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client's paths as a user waits on them, each a whole process timed from outside against
 * a minimal program doing the same work (bench/minimal/), both pinned to the same core and
 * run in turn, round after round: the ratio of their medians per round, its median, least
 * and greatest over the rounds.
 *   - packet-size through the real service against a C client that sends the call's bytes,
 *     and against the same client in C++ linking libutils (floor_*): the start-up every
 *     client of the interface pays, since libutils loads libbacktrace and 7z.so;
 *   - export --csv and inspect of a 1 GB recording against a plain walk writing the same
 *     bytes (checked equal on a small file first) and summing the same counts;
 *   - export --png --frame N on the 1 GB recording over the same on a 16 MiB one: a reader
 *     that seeks takes the same time on both;
 *   - the viewer's resident memory with the 1 GB recording open, over the file's size.
 * The recordings are written under $TMPDIR (or /tmp) and removed at the end (kept when
 * BENCH_CLIENT_KEEP is set).
 */

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <recordingformat/Annotations.h>
#include <recordingformat/Layout.h>
#include <recordingformat/Packets.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace recordingformat;

constexpr uint16_t kRows = 32;
constexpr uint16_t kColumns = 18;
constexpr uint64_t kLargeBytes = 1ull << 30;
constexpr uint64_t kSmallBytes = 16ull << 20;
constexpr uint64_t kCheckBytes = 1ull << 20;

// Cores from this process's own set: the programs timed on one, the service on another.
struct Cores {
    int timed = -1;
    int service = -1;
};

Cores chooseCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    Cores cores;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return cores;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        if (cores.timed < 0) {
            cores.timed = cpu;
        } else if (cores.service < 0) {
            cores.service = cpu;
            break;
        }
    }
    return cores;
}

const Cores gCores = chooseCores();

void pinTo(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

// Starts argv on cpu with stdout to out (and stderr to /dev/null); its pid, or -1.
pid_t startOn(int cpu, const std::vector<std::string>& args, const std::string& out) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child != 0) return child;
    pinTo(cpu);
    const int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_WRONLY);
    if (to < 0 || null < 0) _exit(127);
    dup2(to, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
}

// Nanoseconds the program took from start to exit, or a negative number when it failed.
double timeRun(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = startOn(gCores.timed, args, out);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                    .count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ns : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The product and its baseline in turn, runs times each per round; false if either failed.
// The counters are named with prefix.
bool compare(benchmark::State& state, int rounds, int runs, const std::vector<std::string>& product,
             const std::vector<std::string>& baseline, const std::string& prefix = "") {
    std::vector<double> ratios;
    std::vector<double> products;
    std::vector<double> baselines;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> p;
        std::vector<double> b;
        for (int run = 0; run < runs; ++run) {
            // Who goes first alternates, so neither always follows the other.
            for (int turn = 0; turn < 2; ++turn) {
                const bool productTurn = (turn == 0) == ((round + run) % 2 == 0);
                const double ns = timeRun(productTurn ? product : baseline);
                if (ns < 0) {
                    state.SkipWithError(
                            ((productTurn ? product : baseline)[0] + " failed").c_str());
                    return false;
                }
                (productTurn ? p : b).push_back(ns);
            }
        }
        ratios.push_back(median(p) / median(b));
        products.insert(products.end(), p.begin(), p.end());
        baselines.insert(baselines.end(), b.begin(), b.end());
    }
    state.counters[prefix + "value_ns"] = median(products);
    state.counters[prefix + "baseline_ns"] = median(baselines);
    state.counters[prefix + "ratio"] = median(ratios);
    state.counters[prefix + "ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters[prefix + "ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters[prefix + "rounds"] = rounds;
    return true;
}

// A recording of about `bytes`: a head with metadata, 32 x 18 raw frames at 120 Hz with a
// touch or two on some, a marker now and then, a gap in the numbering, an end packet.
bool writeRecording(const std::string& path, uint64_t bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    LogMetadata metadata;
    metadata.rows = kRows;
    metadata.columns = kColumns;
    metadata.reportRateHz = 120;
    metadata.framePacketSize = static_cast<uint32_t>(framePacketSize(kRows, kColumns));
    metadata.framePacketFormatVersion = kFramePacketFormatVersion;
    metadata.nodesOffset = kFrameNodesOffset;
    metadata.touchSlots = kTouchSlots;
    metadata.touchSlotSize = kTouchSlotSize;
    std::vector<uint8_t> encoded(kMetadataMinSize);
    encodeLogMetadata(metadata, encoded.data());
    const std::vector<uint8_t> head =
            encodeConfigurationPacket(std::vector<uint8_t>(64, 7), encoded);
    fwrite(head.data(), 1, head.size(), file);
    uint64_t written = head.size();
    std::vector<uint8_t> packet(framePacketSize(kRows, kColumns));
    uint32_t noise = 12345;
    uint64_t frames = 0;
    for (uint64_t number = 1; written + packet.size() + kEndPacketSize <= bytes; ++number) {
        if (number == 1000) number += 3;  // frames the panel lost
        if (number % 5000 == 0) {
            const std::vector<uint8_t> marker = encodeMarker(Marker{number, "press here"});
            fwrite(marker.data(), 1, marker.size(), file);
            written += marker.size();
        }
        std::fill(packet.begin(), packet.end(), 0);
        FrameHeader header;
        header.number = number;
        header.timestampNs = number * 8333333;
        header.rows = kRows;
        header.columns = kColumns;
        header.touchCount = static_cast<uint16_t>(number % 7 == 0 ? 2 : number % 3 == 0);
        header.configChecksum = 0xC0FFEE;
        encodeFrameHeader(header, packet.data());
        for (size_t n = 0; n < size_t(kRows) * kColumns; ++n) {
            noise = noise * 1103515245u + 12345u;
            putFrameNode(packet.data(), false, n, int32_t(1000 + (noise >> 16) % 64));
        }
        for (uint16_t t = 0; t < header.touchCount; ++t) {
            putTouchSlot(packet.data(), kRows, kColumns, t,
                         TouchSlot{t, uint16_t(1000 + number % 3000), uint16_t(777 + t), 300});
        }
        fwrite(packet.data(), 1, packet.size(), file);
        written += packet.size();
        ++frames;
    }
    std::vector<uint8_t> end(kEndPacketSize);
    encodeEndPacket(EndCounts{frames, 3, 0}, end.data());
    fwrite(end.data(), 1, end.size(), file);
    return fclose(file) == 0;
}

// The recordings, written once for every benchmark and removed at exit.
struct Recordings {
    std::string dir;
    std::string large;
    std::string small;
    std::string check;
    bool ready = false;

    Recordings() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/bench-client-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        dir = pattern;
        large = dir + "/large.rec";
        small = dir + "/small.rec";
        check = dir + "/check.rec";
        ready = writeRecording(check, kCheckBytes) && writeRecording(small, kSmallBytes) &&
                writeRecording(large, kLargeBytes);
    }
    ~Recordings() {
        // BENCH_CLIENT_KEEP=1 leaves them for a closer look (a profile of one program).
        if (getenv("BENCH_CLIENT_KEEP") != nullptr) {
            fprintf(stderr, "bench_client: the recordings stay in %s\n", dir.c_str());
            return;
        }
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

Recordings& recordings() {
    static Recordings r;
    return r;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The real service on private directories, pinned to its own core.
class Service {
  public:
    bool start() {
        char pattern[] = "/tmp/bench-client-service-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return false;
        mDir = pattern;
        mSockets = mDir + "/sockets";
        std::filesystem::create_directory(mDir + "/recordings");
        mPid = startOn(gCores.service,
                       {PANELSQUIRE_SERVICE_PATH, "--socket-dir", mSockets, "--recordings",
                        mDir + "/recordings", "--log-level", "4"},
                       mDir + "/service.out");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (timeRun({MINIMAL_PACKET_SIZE_PATH, mSockets}) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    ~Service() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
        std::error_code ignored;
        if (!mDir.empty()) std::filesystem::remove_all(mDir, ignored);
    }
    const std::string& sockets() const { return mSockets; }

  private:
    std::string mDir;
    std::string mSockets;
    pid_t mPid = -1;
};

void BM_PacketSizeProcess(benchmark::State& state) {
    Service service;
    if (!service.start()) {
        state.SkipWithError("the service did not start");
        return;
    }
    const std::vector<std::string> client = {PANELSQUIRE_CLI_PATH, "--socket-dir",
                                             service.sockets(), "packet-size"};
    for (auto _ : state) {
        if (!compare(state, 7, 30, client, {MINIMAL_PACKET_SIZE_PATH, service.sockets()})) return;
        // What any client of the interface pays to start: libutils and what it loads.
        if (!compare(state, 7, 30, client, {MINIMAL_LIBUTILS_FLOOR_PATH, service.sockets()},
                     "floor_")) {
            return;
        }
    }
}
BENCHMARK(BM_PacketSizeProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExportCsv(benchmark::State& state) {
    Recordings& r = recordings();
    if (!r.ready) {
        state.SkipWithError("cannot write the recordings");
        return;
    }
    // The baseline earns its place only by writing the very same bytes.
    const std::string ours = r.dir + "/ours.csv";
    const std::string theirs = r.dir + "/theirs.csv";
    if (timeRun({PANELSQUIRE_CLI_PATH, "export", "--csv", r.check}, ours) < 0 ||
        timeRun({MINIMAL_CSV_READER_PATH, r.check}, theirs) < 0 ||
        readFile(ours) != readFile(theirs) || readFile(ours).empty()) {
        state.SkipWithError("the minimal reader's CSV differs from export's");
        return;
    }
    for (auto _ : state) {
        if (!compare(state, 5, 1, {PANELSQUIRE_CLI_PATH, "export", "--csv", r.large},
                     {MINIMAL_CSV_READER_PATH, r.large})) {
            return;
        }
    }
    state.counters["file_MB"] = double(kLargeBytes) / 1e6;
    state.counters["MBps"] = double(kLargeBytes) / 1e6 / (state.counters["value_ns"] / 1e9);
}
BENCHMARK(BM_ExportCsv)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Inspect(benchmark::State& state) {
    Recordings& r = recordings();
    if (!r.ready) {
        state.SkipWithError("cannot write the recordings");
        return;
    }
    for (auto _ : state) {
        if (!compare(state, 7, 3, {PANELSQUIRE_CLI_PATH, "inspect", r.large},
                     {MINIMAL_INSPECT_READER_PATH, r.large})) {
            return;
        }
    }
    state.counters["MBps"] = double(kLargeBytes) / 1e6 / (state.counters["value_ns"] / 1e9);
}
BENCHMARK(BM_Inspect)->Iterations(1)->Unit(benchmark::kMillisecond);

// A frame about half way through each file: the walk from the start takes the longer the
// longer the file, a seek does not.
void BM_ExportPngFrame(benchmark::State& state) {
    Recordings& r = recordings();
    if (!r.ready) {
        state.SkipWithError("cannot write the recordings");
        return;
    }
    const uint64_t frameBytes = framePacketSize(kRows, kColumns);
    const std::string largeFrame = std::to_string(kLargeBytes / frameBytes / 2);
    const std::string smallFrame = std::to_string(kSmallBytes / frameBytes / 2);
    const std::string png = r.dir + "/frame.png";
    for (auto _ : state) {
        if (!compare(state, 7, 3,
                     {PANELSQUIRE_CLI_PATH, "export", r.large, "--png", png, "--frame", largeFrame},
                     {PANELSQUIRE_CLI_PATH, "export", r.small, "--png", png, "--frame",
                      smallFrame})) {
            return;
        }
    }
    state.counters["length_factor"] = double(kLargeBytes) / double(kSmallBytes);
}
BENCHMARK(BM_ExportPngFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

uint64_t residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// The viewer with one recording open, once it serves; its resident bytes, 0 if it never did.
uint64_t viewerResident(const std::string& recording, const std::string& dir) {
    const std::string out = dir + "/viewer.out";
    unlink(out.c_str());  // what an earlier viewer printed is not this one's
    const pid_t viewer = startOn(gCores.timed,
                                 {PANELSQUIRE_VIEW_PATH, "--socket-dir", dir + "/no-service",
                                  "view", "--recordings", dir, recording},
                                 out);
    uint64_t resident = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        if (readFile(out).find("viewer: ") != std::string::npos) {
            resident = residentBytes(viewer);
            break;
        }
        if (waitpid(viewer, nullptr, WNOHANG) == viewer) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(viewer, SIGTERM);
    waitpid(viewer, nullptr, 0);
    return resident;
}

void BM_ViewerMemory(benchmark::State& state) {
    Recordings& r = recordings();
    if (!r.ready) {
        state.SkipWithError("cannot write the recordings");
        return;
    }
    uint64_t large = 0;
    uint64_t small = 0;
    for (auto _ : state) {
        small = viewerResident(r.small, r.dir);
        large = viewerResident(r.large, r.dir);
    }
    if (large == 0 || small == 0) {
        state.SkipWithError("the viewer did not serve");
        return;
    }
    // What the recording adds, over what its file holds.
    state.counters["resident_MB"] = double(large) / 1e6;
    state.counters["file_MB"] = double(kLargeBytes) / 1e6;
    state.counters["ratio"] = (double(large) - double(small)) / double(kLargeBytes - kSmallBytes);
}
BENCHMARK(BM_ViewerMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
