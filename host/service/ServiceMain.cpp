/*
 * Copyright 2026 The PanelSquire Authors
 *
 * panelsquire-service: the host process. Loads the impl library by its name, starts the
 * service, which registers itself and is then served on a socket, and serves until SIGTERM or
 * SIGINT; then it removes the socket and closes every client's connection, so that their
 * recordings are stopped and closed. The framework's queued log lines are written out as the
 * process exits.
 *
 * Nothing here waits on stderr for long: the transport's lines go through the framework's
 * queue like the service's (which drops and counts what does not fit), and the host's own few
 * lines give up on a stderr that takes nothing. So a stderr nobody reads neither stalls calls
 * nor keeps SIGTERM from ending the process once the queue's drain limit has passed.
 */

#include <android/log.h>
#include <dlfcn.h>
#include <getopt.h>
#include <grp.h>
#include <malloc.h>
#include <poll.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/HostTransport.h>
#include <hidl/HostServiceRegistry.h>
#include <hidl/ServiceManagement.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DefaultDirectories.h"
#include "default/ServiceProcess.h"

namespace {

// glintPad::emulator::flushLog(), where the framework queues its log lines: called before a
// line of our own, so that it follows the framework's lines logged before it.
constexpr const char* kFlushLogSymbol = "_ZN8glintPad8emulator8flushLogEv";
// glintPad::printTLog(int, const char*, const char*, int, const char*, ...), the framework's
// log function: the transport's lines are queued through it.
constexpr const char* kPrintTLogSymbol = "_ZN8glintPad9printTLogEiPKcS1_iS1_z";
constexpr size_t kMaxThreads = 64;
// Each pool thread would otherwise get a malloc arena of its own, and memory freed after a
// burst of large calls would stay spread over them. A fixed mmap threshold keeps large bodies
// (a megabyte command and its copies) out of the arenas: they go back to the system when
// freed, where a threshold that grows with each such free would keep them.
constexpr int kMallocArenas = 4;
constexpr int kMallocMmapThreshold = 256 * 1024;
// How long one of the host's own lines waits for a stderr that takes nothing.
constexpr int kHostLineWaitMs = 200;

using PrintTLogFunction = int (*)(int, const char*, const char*, int, const char*, ...);
PrintTLogFunction gPrintTLog = nullptr;

// liblog's priorities as the framework's levels (0 V, 1 I, 2 D, 3 W, 4 E).
int frameworkLevel(int priority) {
    switch (priority) {
        case ANDROID_LOG_INFO:
            return 1;
        case ANDROID_LOG_DEBUG:
            return 2;
        case ANDROID_LOG_WARN:
            return 3;
        case ANDROID_LOG_ERROR:
        case ANDROID_LOG_FATAL:
            return 4;
        default:
            return 0;
    }
}

void queueTransportLine(const __android_logger_data* data, const char* message) {
    const char* tag = data->tag != nullptr ? data->tag : "";
    gPrintTLog(frameworkLevel(data->priority), tag, "transport", 0, "%s", message);
}

// One line of the host's own, written at once or given up.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (length <= 0) return;
    size_t left = std::min(static_cast<size_t>(length), sizeof(line) - 1);
    // Within a pipe's atomic size: once stderr is writable, the write does not block.
    pollfd writable{STDERR_FILENO, POLLOUT, 0};
    if (poll(&writable, 1, kHostLineWaitMs) != 1 || (writable.revents & POLLOUT) == 0) return;
    ssize_t ignored = write(STDERR_FILENO, line, left);
    (void)ignored;
}

struct Options {
    std::string socketDir;
    std::string socketGroup;
    std::string recordingsDir;
    std::string configDir;
    std::string logLevel;
};

void printUsage(FILE* out) {
    fprintf(out,
            "usage: panelsquire-service [OPTIONS]\n"
            "Serves the touch controller service to clients in other processes.\n\n"
            "  --socket-dir DIR    where the service's socket lives (PANELSQUIRE_SOCKET_DIR;\n"
            "                      default %s), created with mode 0700\n"
            "  --socket-group GRP  also let members of group GRP (name or number) connect;\n"
            "                      the directory then gets mode 0750 (PANELSQUIRE_SOCKET_GROUP)\n"
            "  --recordings DIR    where recordings are written (PANELSQUIRE_RECORDINGS_DIR;\n"
            "                      default %s/recordings)\n"
            "  --config-dir DIR    where reloadConfig finds files (PANELSQUIRE_CONFIG_DIR;\n"
            "                      default %s/config)\n"
            "                      A default directory must be a directory of this user that\n"
            "                      nobody else may write to, else the service does not start.\n"
            "  --log-level N       lowest log level written to stderr (PANELSQUIRE_LOG_LEVEL)\n"
            "  --help              this text\n",
            android::hardware::host::defaultSocketDir().c_str(),
            panelsquire::service::defaultBaseDirectory().c_str(),
            panelsquire::service::defaultBaseDirectory().c_str());
}

std::string fromEnvironment(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

// 0 to go on, 1 for a usage error, 2 after --help.
int parseOptions(int argc, char** argv, Options* options) {
    options->socketDir = android::hardware::host::defaultSocketDir();
    options->socketGroup = fromEnvironment("PANELSQUIRE_SOCKET_GROUP");
    options->recordingsDir = fromEnvironment("PANELSQUIRE_RECORDINGS_DIR");
    options->configDir = fromEnvironment("PANELSQUIRE_CONFIG_DIR");
    options->logLevel = fromEnvironment("PANELSQUIRE_LOG_LEVEL");

    static const option kOptions[] = {
            {"socket-dir", required_argument, nullptr, 's'},
            {"socket-group", required_argument, nullptr, 'g'},
            {"recordings", required_argument, nullptr, 'r'},
            {"config-dir", required_argument, nullptr, 'c'},
            {"log-level", required_argument, nullptr, 'l'},
            {"help", no_argument, nullptr, 'h'},
            {nullptr, 0, nullptr, 0},
    };
    int option;
    while ((option = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        switch (option) {
            case 's':
                options->socketDir = optarg;
                break;
            case 'g':
                options->socketGroup = optarg;
                break;
            case 'r':
                options->recordingsDir = optarg;
                break;
            case 'c':
                options->configDir = optarg;
                break;
            case 'l':
                options->logLevel = optarg;
                break;
            case 'h':
                printUsage(stdout);
                return 2;
            default:
                printUsage(stderr);
                return 1;
        }
    }
    if (optind != argc) {
        fprintf(stderr, "panelsquire-service: unexpected argument %s\n", argv[optind]);
        return 1;
    }
    return 0;
}

// The group's id from a name or a number; false when there is no such group.
bool resolveGroup(const std::string& text, gid_t* group) {
    char* end = nullptr;
    errno = 0;
    unsigned long number = strtoul(text.c_str(), &end, 10);
    if (errno == 0 && end != text.c_str() && *end == '\0') {
        *group = static_cast<gid_t>(number);
        return true;
    }
    struct group* entry = getgrnam(text.c_str());
    if (entry == nullptr) return false;
    *group = entry->gr_gid;
    return true;
}

// Each client connection is a descriptor: take every descriptor the system lets this process
// have, so that the transport's connection limit, not the default soft limit, bounds them.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

bool refuseDirectory(const std::string& path, const std::string& why) {
    fprintf(stderr, "panelsquire-service: refusing to use %s: %s\n", path.c_str(), why.c_str());
    return false;
}

// Fills in the default directories of the options left unset, once each has passed its check.
// False, with a message naming the directory, when one fails.
bool useDefaultDirectories(Options* options) {
    std::string why;
    // Whoever may replace the socket directory in its parent could stand in for the service.
    std::string socketDir = options->socketDir;
    while (socketDir.size() > 1 && socketDir.back() == '/') socketDir.pop_back();
    const size_t slash = socketDir.find_last_of('/');
    const std::string socketParent = slash == std::string::npos ? "."
                                     : slash == 0               ? "/"
                                                                : socketDir.substr(0, slash);
    if (!panelsquire::service::isSafeParent(socketParent, &why)) {
        return refuseDirectory(socketParent, why);
    }
    if (!options->recordingsDir.empty() && !options->configDir.empty()) return true;

    const std::string base = panelsquire::service::defaultBaseDirectory();
    if (!panelsquire::service::usePrivateDirectory(base, &why)) return refuseDirectory(base, why);
    for (auto [dir, name] : {std::pair<std::string*, const char*>{&options->recordingsDir,
                                                                  "/recordings"},
                             {&options->configDir, "/config"}}) {
        if (!dir->empty()) continue;
        const std::string path = base + name;
        if (!panelsquire::service::usePrivateDirectory(path, &why)) {
            return refuseDirectory(path, why);
        }
        *dir = path;
    }
    return true;
}

// A stop makes joinRpcThreadpool return; main then closes every connection, and the recordings
// still running are stopped as the process exits.
bool installStopHandlers() {
    struct sigaction ignore;
    memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGPIPE, &ignore, nullptr) == 0 &&
           panelsquire::process::stopOnSignals(android::hardware::host::stopRpcThreadpool);
}

}  // namespace

int main(int argc, char** argv) {
    mallopt(M_ARENA_MAX, kMallocArenas);
    mallopt(M_MMAP_THRESHOLD, kMallocMmapThreshold);
    Options options;
    int parsed = parseOptions(argc, argv, &options);
    if (parsed != 0) return parsed == 2 ? 0 : 2;

    gid_t group = android::hardware::host::kNoSocketGroup;
    if (!options.socketGroup.empty() && !resolveGroup(options.socketGroup, &group)) {
        fprintf(stderr, "panelsquire-service: no group %s\n", options.socketGroup.c_str());
        return 2;
    }

    if (!useDefaultDirectories(&options)) return 1;
    // The emulated framework reads these when it is loaded.
    setenv("PANELSQUIRE_RECORDINGS_DIR", options.recordingsDir.c_str(), 1);
    setenv("PANELSQUIRE_CONFIG_DIR", options.configDir.c_str(), 1);
    if (!options.logLevel.empty()) setenv("PANELSQUIRE_LOG_LEVEL", options.logLevel.c_str(), 1);

    if (!installStopHandlers()) {
        perror("panelsquire-service: sigaction");
        return 1;
    }

    raiseDescriptorLimit();
    android::hardware::configureRpcThreadpool(kMaxThreads, true /* callerWillJoin */);
    android::hardware::host::serveOnSocketDir(options.socketDir, group);

    // By its name, from the linker's search path (the build's lib/), as a device's is from hw/.
    panelsquire::process::ImplLibrary library;
    std::string error;
    if (!panelsquire::process::loadImplLibrary({""}, &library, &error)) {
        fprintf(stderr, "panelsquire-service: %s\n", error.c_str());
        return 1;
    }
    auto flushLog = reinterpret_cast<void (*)()>(dlsym(library.handle, kFlushLogSymbol));
    if (flushLog == nullptr) flushLog = [] {};
    gPrintTLog = reinterpret_cast<PrintTLogFunction>(dlsym(library.handle, kPrintTLogSymbol));
    if (gPrintTLog != nullptr) __android_log_set_logger(queueTransportLine);
    if (library.start() != 0) {
        flushLog();
        say("panelsquire-service: the service did not start (socket dir %s)\n",
            options.socketDir.c_str());
        android::hardware::host::stopServing();
        return 1;
    }
    flushLog();
    say("panelsquire-service: serving in %s\n", options.socketDir.c_str());

    android::hardware::joinRpcThreadpool();

    flushLog();
    say("panelsquire-service: stopping\n");
    android::hardware::host::stopServing();
    android::hardware::host::clearServiceRegistry();
    // The library stays loaded: objects of its clients' records may still refer to it.
    return 0;
}
