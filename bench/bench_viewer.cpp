/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The viewer's live view from outside: a frame's age when it reaches a page that long-polls
 * for the next one (the emulated panel's own timestamp at production against the client's
 * clock on arrival), and the viewer's CPU while a page draws at 60 Hz. Measured against the
 * least that does the same work: a producer process writing frames of the same size at the
 * same 120 Hz into a shared slot and signalling an eventfd, and a server process whose
 * watcher wakes on that eventfd and whose long-poll handler (the same HTTP library) answers
 * with the newest frame. Service and producer share one core, viewer and minimal server
 * another, the client a third; the two setups take turns, round after round.
 */

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ProcessUse.h"

namespace {

using ::benchsupport::processUse;

// Starts two setups that serve frames over HTTP, polls them in turn from one client thread and
// reports the ages, CPU use and ratios as benchmark counters. Each setup is an object whose
// start() launches two child processes and yields a port, and whose destructor stops them, so an
// early return cleans up too. The Page built on that port carries the last frame number from poll
// to poll, and measure() drives one Page for one turn while reading the CPU time of the server
// behind it. Ages rest on the producing process and the client reading the same monotonic clock.
constexpr int kRateHz = 120;
constexpr size_t kWireFrameSize = 120 + 32 * 18 * 2;  // the viewer's wire frame of 32 x 18
constexpr auto kRoundLength = std::chrono::seconds(2);
constexpr int kRounds = 5;

// Takes the highest-numbered allowed CPUs first, at most three: with CPUs 0 to 7 allowed the
// result is {7, 6, 5}. It is empty if the affinity mask can't be read, and shorter than three on a
// small machine.
std::vector<int> cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> out;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return out;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && out.size() < 3; --cpu) {
        if (CPU_ISSET(cpu, &set)) out.push_back(cpu);
    }
    return out;
}

// Filled during static initialisation, before pinTo narrows this thread's mask; read after that,
// the mask would hold a single CPU. Forked children inherit the list.
const std::vector<int> gCores = cores();

// An index beyond the list leaves the affinity as it is, so the benchmark still runs with fewer
// than three CPUs, only without that separation. The mask applies to the calling thread and is
// inherited by threads and processes it creates later.
void pinTo(size_t which) {
    if (which >= gCores.size()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(gCores[which], &set);
    sched_setaffinity(0, sizeof(set), &set);
}

double nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Returns the child's pid, or -1 if fork fails; a program that can't be executed shows up only as
// a child that exits with 127. Standard output goes to a file because Real::start polls the
// viewer's output for its port and token.
pid_t spawn(size_t core, std::vector<std::string> args, const std::string& out) {
    const pid_t child = fork();
    if (child != 0) return child;
    pinTo(core);
    const int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_WRONLY);
    dup2(to, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    // execv wants writable char pointers, which point into args; that is this call's own copy and
    // stays alive until the exec.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit keeps the child from running the parent's exit handlers
    // and flushing its copied stdio buffers.
    _exit(127);
}

void stop(pid_t pid) {
    // Pids start at -1 and stay there if nothing was started. Passing that to kill would signal
    // every process the user may signal, and 0 would signal the whole process group.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// A file that doesn't exist yet reads as an empty string, which lets Real::start poll before the
// child has created it.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A page's long-poll: the next frame after `after`, its age on arrival in ms, or -1.
struct Page {
    httplib::Client client;
    std::string path;
    httplib::Headers headers;
    uint32_t after = 0;

    Page(int port, std::string framePath, httplib::Headers h)
        : client("127.0.0.1", port), path(std::move(framePath)), headers(std::move(h)) {
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        // Longer than the minimal server's one-second wait, so its 204 arrives before the client
        // gives up.
        client.set_read_timeout(5, 0);
    }

    double next() {
        auto result = client.Get((path + "?after=" + std::to_string(after)).c_str(), headers);
        // Taken before the reply is checked or parsed, so that work doesn't count towards the age.
        const double arrived = nowMs();
        if (!result || result->status != 200 || result->body.size() < 40) return -1;
        double producedMs;
        // Both servers' bodies are read alike: a double in milliseconds at offset 24, then the
        // 32-bit frame number at 32. A failed poll returns before this point and leaves `after`
        // unchanged, so the next call asks for the same frame again.
        memcpy(&producedMs, result->body.data() + 24, sizeof(producedMs));
        memcpy(&after, result->body.data() + 32, sizeof(after));
        return arrived - producedMs;
    }
};

struct Figures {
    std::vector<double> ages;
    double cpuPerSecondNs = 0;
    // Stays false when measure returns early, so a half-finished turn isn't mistaken for a result.
    bool ok = false;
};

// Polls as fast as frames come for half the round (ages), then as a 60 Hz page draws
// (the server's CPU per second).
Figures measure(Page& page, pid_t server) {
    Figures f;
    pinTo(2);
    // Whole seconds: 2 / 2 gives 1, but an odd round length would be cut, 3 / 2 also giving 1.
    const auto half = kRoundLength / 2;
    auto end = std::chrono::steady_clock::now() + half;
    while (std::chrono::steady_clock::now() < end) {
        const double age = page.next();
        if (age < 0) return f;
        f.ages.push_back(age);
    }
    const double cpuStart = processUse(server).cpuNs;
    const auto start = std::chrono::steady_clock::now();
    auto tick = start;
    end = start + half;
    while (tick < end) {
        if (page.next() < 0) return f;
        // Ticks advance from the start time, not from the reply, so a slow poll doesn't shift the
        // later ones; sleep_until returns at once for a tick already past. 1000000 / 60 truncates
        // to 16666 µs, so ticks 0 to 60 fall inside the one-second half: 61 polls.
        tick += std::chrono::microseconds(1000000 / 60);
        std::this_thread::sleep_until(tick);
    }
    // Divides by the time that really passed, as the last sleep ends after the half is over.
    const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.cpuPerSecondNs = (processUse(server).cpuNs - cpuStart) / seconds;
    f.ok = !f.ages.empty();
    return f;
}

// Needs at least one value. For an even count it takes the upper of the middle two: {1, 2, 3, 4}
// gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The minimal pair: a producer process and a server process, sharing one slot and an eventfd.
struct Minimal {
    pid_t producer = -1;
    pid_t server = -1;
    int port = 0;

    bool start() {
        // Mapped shared and before both forks, so the two children see the same memory. It starts
        // zeroed, and sequence 0 means no frame is there.
        auto* slot = static_cast<char*>(
                mmap(nullptr, 4096 * 4, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        const int event = eventfd(0, EFD_CLOEXEC);
        int ports[2];
        if (slot == MAP_FAILED || event < 0 || pipe(ports) != 0) return false;
        auto* sequence = reinterpret_cast<std::atomic<uint32_t>*>(slot);
        // The sequence sits at offset 0 and the frame at 64; 64 + 1272 bytes fit well within the
        // 16384 mapped.
        char* frame = slot + 64;
        producer = fork();
        if (producer == 0) {
            pinTo(0);
            const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
            // 1000000000 / 120 gives a period of 8333333 ns. Both the first expiry and the
            // interval must be set, as a zero first expiry would leave the timer disarmed.
            itimerspec every{{0, 1000000000 / kRateHz}, {0, 1000000000 / kRateHz}};
            timerfd_settime(timer, 0, &every, nullptr);
            std::vector<char> next(kWireFrameSize, 1);
            for (uint32_t n = 1;; ++n) {
                uint64_t expirations;
                // Blocks until the timer expires. Expirations missed meanwhile come back as one
                // read, so a late producer writes one frame and the numbering has no gap.
                if (read(timer, &expirations, sizeof(expirations)) <= 0) _exit(0);
                const double produced = nowMs();
                memcpy(next.data() + 24, &produced, sizeof(produced));
                memcpy(next.data() + 32, &n, sizeof(n));
                // Zero marks a frame being written; the watcher discards a copy if it reads zero
                // or if the number changes around the copy.
                sequence->store(0, std::memory_order_release);
                memcpy(frame, next.data(), next.size());
                sequence->store(n, std::memory_order_release);
                const uint64_t one = 1;
                if (write(event, &one, sizeof(one)) < 0) _exit(1);
            }
        }
        server = fork();
        if (server == 0) {
            // Done before the watcher and the HTTP threads exist, so they inherit the core.
            pinTo(1);
            std::mutex lock;
            std::condition_variable fresh;
            std::shared_ptr<const std::string> latest;
            uint32_t latestSequence = 0;
            std::thread watcher([&] {
                for (;;) {
                    uint64_t count;
                    // Reading resets the eventfd's counter, so several signals collapse into one
                    // wake-up and the watcher takes whatever frame is newest.
                    if (read(event, &count, sizeof(count)) <= 0) return;
                    const uint32_t n = sequence->load(std::memory_order_acquire);
                    auto copy = std::make_shared<std::string>(frame, kWireFrameSize);
                    // Skipping a copy needs no retry: the producer signals again once the frame it
                    // is writing is complete.
                    if (sequence->load(std::memory_order_acquire) != n || n == 0) continue;
                    std::lock_guard<std::mutex> hold(lock);
                    latest = std::move(copy);
                    latestSequence = n;
                    fresh.notify_all();
                }
            });
            httplib::Server http;
            // As the viewer does: no delayed acknowledgement in the way of a small reply, and
            // one connection for the whole run.
            http.set_tcp_nodelay(true);
            http.set_keep_alive_max_count(10000);
            http.Get("/frame", [&](const httplib::Request& request, httplib::Response& response) {
                const uint32_t after = uint32_t(std::stoul(request.get_param_value("after")));
                std::unique_lock<std::mutex> hold(lock);
                // The test is for a different number, not the next one: after=5 waits while 5 is
                // newest, but is answered at once with 7 if 7 is there. A 60 Hz page therefore
                // skips frames of the 120 Hz stream. A 204 after one second becomes -1 in
                // Page::next.
                if (!fresh.wait_for(hold, std::chrono::seconds(1),
                                    [&] { return latest != nullptr && latestSequence != after; })) {
                    response.status = 204;
                    return;
                }
                // Copies the body while the lock is held, since the watcher may replace `latest`
                // as soon as it is released.
                response.set_content(*latest, "application/octet-stream");
            });
            const int bound = http.bind_to_any_port("127.0.0.1");
            // Sent before listen_after_bind, which doesn't return while the server runs. A failed
            // bind sends -1, which the parent's port > 0 test rejects.
            if (write(ports[1], &bound, sizeof(bound)) != sizeof(bound)) _exit(1);
            http.listen_after_bind();
            // Skips destructors: the watcher thread was never joined, and destroying it would call
            // std::terminate.
            _exit(0);
        }
        close(ports[1]);
        const bool got = read(ports[0], &port, sizeof(port)) == sizeof(port) && port > 0;
        close(ports[0]);
        return got;
    }
    ~Minimal() {
        stop(server);
        stop(producer);
    }
};

// The real service and the viewer it feeds.
struct Real {
    std::string dir;
    pid_t service = -1;
    pid_t viewer = -1;
    int port = 0;
    std::string token;

    bool start() {
        char pattern[] = "/tmp/bench-viewer-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return false;
        dir = pattern;
        std::filesystem::create_directory(dir + "/recordings");
        service = spawn(0,
                        {PANELSQUIRE_SERVICE_PATH, "--socket-dir", dir + "/sockets", "--recordings",
                         dir + "/recordings", "--log-level", "4"},
                        dir + "/service.out");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        viewer = spawn(1,
                       {PANELSQUIRE_VIEW_PATH, "--socket-dir", dir + "/sockets", "view",
                        "--recordings", dir + "/recordings"},
                       dir + "/viewer.out");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string out = readFile(dir + "/viewer.out");
            const size_t at = out.find("http://127.0.0.1:");
            const size_t t = out.find("token=");
            // The newline shows that the whole token has been written, as the file may be read in
            // mid-write. The offsets 17 and 6 are the lengths of the two search strings; with
            // `token=` at 23 and the newline at 31, the token has 31 - 23 - 6 = 2 characters.
            if (at != std::string::npos && t != std::string::npos &&
                out.find('\n', t) != out.npos) {
                port = std::stoi(out.substr(at + 17));
                token = out.substr(t + 6, out.find('\n', t) - t - 6);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Both children are reaped before the directory goes, so neither still writes into it. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    ~Real() {
        stop(viewer);
        stop(service);
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

void BM_LiveFrameToPage(benchmark::State& state) {
    Real real;
    Minimal minimal;
    if (!real.start() || !minimal.start()) {
        state.SkipWithError("the viewer or the minimal server did not start");
        return;
    }
    Page viewerPage(real.port, "/api/live/frame", {{"X-PanelSquire-Token", real.token}});
    Page minimalPage(minimal.port, "/frame", {});
    // Wait for the live view's first frame, then a second with nobody asking: its wake-ups.
    for (int i = 0; i < 100 && viewerPage.next() < 0; ++i) {
        // After 100 tries the loop ends without an error; if frames still don't come, measure
        // leaves ok false and the run is skipped.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double wakeStart = processUse(real.viewer).voluntarySwitches;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double idleWakeUps = processUse(real.viewer).voluntarySwitches - wakeStart;
    std::vector<double> ageRatios;
    std::vector<double> cpuRatios;
    std::vector<double> viewerAges;
    std::vector<double> minimalAges;
    double viewerCpu = 0;
    double minimalCpu = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const bool viewerFirst = round % 2 == 0;
            Figures v;
            Figures m;
            for (int turn = 0; turn < 2; ++turn) {
                // Even rounds run the viewer first and odd rounds the minimal server, so neither
                // setup always has the earlier turn.
                if ((turn == 0) == viewerFirst) {
                    v = measure(viewerPage, real.viewer);
                } else {
                    m = measure(minimalPage, minimal.server);
                }
            }
            if (!v.ok || !m.ok) {
                state.SkipWithError("a page got no frame");
                return;
            }
            // Dividing within a round cancels slowdowns that hit both setups alike: 6 ms against 5
            // ms gives 1.2. age_ratio is the median of these, so it can differ from the quotient
            // of the two pooled medians.
            ageRatios.push_back(median(v.ages) / median(m.ages));
            cpuRatios.push_back(v.cpuPerSecondNs / m.cpuPerSecondNs);
            viewerAges.insert(viewerAges.end(), v.ages.begin(), v.ages.end());
            minimalAges.insert(minimalAges.end(), m.ages.begin(), m.ages.end());
            // Adds up to a mean over the rounds only because the benchmark is registered with one
            // iteration.
            viewerCpu += v.cpuPerSecondNs / kRounds;
            minimalCpu += m.cpuPerSecondNs / kRounds;
        }
    }
    state.counters["age_p50_ms"] = median(viewerAges);
    state.counters["minimal_age_p50_ms"] = median(minimalAges);
    state.counters["age_ratio"] = median(ageRatios);
    state.counters["age_ratio_min"] = *std::min_element(ageRatios.begin(), ageRatios.end());
    state.counters["age_ratio_max"] = *std::max_element(ageRatios.begin(), ageRatios.end());
    state.counters["cpu_ms_per_s"] = viewerCpu / 1e6;
    state.counters["minimal_cpu_ms_per_s"] = minimalCpu / 1e6;
    state.counters["cpu_ratio"] = median(cpuRatios);
    state.counters["cpu_ratio_min"] = *std::min_element(cpuRatios.begin(), cpuRatios.end());
    state.counters["cpu_ratio_max"] = *std::max_element(cpuRatios.begin(), cpuRatios.end());
    state.counters["idle_page_wakeups_per_s"] = idleWakeUps;
    state.counters["rounds"] = kRounds;
}
BENCHMARK(BM_LiveFrameToPage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Writing to a connection the peer has closed then returns an error instead of ending the
    // process. The forked children inherit this, and it survives execv.
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
