/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A byte string as a sequence of interface calls from a few client processes, against the
 * service in-process with the emulated framework: real loggers, frames and recording files
 * in a private directory. Each input starts from a fresh service; when every client has
 * gone, no recording may still run, and the process holds as many descriptors and POSIX
 * timers as before the input.
 */

#include <cutils/native_handle.h>
#include <dirent.h>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <hidl/HidlSupport.h>
#include <hwbinder/CallingIdentityScope.h>
#include <hwbinder/IPCThreadState.h>
#include <recordingformat/LittleEndian.h>
#include <recordingformat/SharedRing.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "emulator/log/LogLevel.h"
#include "emulator/recording/FrameEngine.h"
#include "emulator/settings/Settings.h"
#include "service/PanelSquire.h"
#include "tests/support/FakeRemoteCallback.h"
#include "tests/support/ManualExitWatch.h"
#include "tests/support/PanelSquireTestPeer.h"

namespace {

using ::android::sp;
using ::android::hardware::CallingIdentityScope;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::panelsquire_test::FakeRemoteCallback;
using ::panelsquire_test::ManualExitWatch;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::PanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::PanelSquireTestPeer;

constexpr int32_t kPids[] = {4101, 4102, 4103, 4104};
constexpr size_t kMaxCalls = 48;

// Names a client might give, good and bad; the fuzzer also makes up its own.
const char* const kFileNames[] = {"a.rec", "b.rec",    "a.rec.000001", "",         ".",
                                  "..",    "../a.rec", "sub/a.rec",    "link.rec", "NULL"};
const char* const kConfigTypes[] = {"configuration:runtime:algologmeta",
                                    "configuration:runtime:params",
                                    "configuration:factory:defaults", ""};

std::string gRoot;
std::string gRecordings;
// A file outside the recordings directory that links planted inside point to; it must never
// change.
std::string gOutside;
constexpr char kOutsideText[] = "outside the recordings directory";

[[noreturn]] void fail(const char* what, long before, long after) {
    fprintf(stderr, "%s: %ld before the input, %ld after\n", what, before, after);
    abort();
}

long countEntries(const char* dir) {
    long count = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d)) count += e->d_name[0] != '.';
        closedir(d);
    }
    return count - 1;  // the directory stream's own descriptor
}

long countTimers() {
    std::ifstream timers("/proc/self/timers");
    long count = 0;
    for (std::string line; std::getline(timers, line);) count += line.rfind("ID:", 0) == 0;
    return count;
}

void emptyRecordingsDirectory() {
    if (DIR* d = opendir(gRecordings.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') unlinkat(dirfd(d), e->d_name, 0);
        }
        closedir(d);
    }
}

// A memfd region as the transport lets one through from another process: sealed against
// shrinking and at least as large as it says. Sometimes with a valid ring header.
hidl_memory sharedMemory(FuzzedDataProvider& in) {
    const size_t size = in.PickValueInArray<size_t>({64, 4096, 65536, 1u << 20});
    const bool header = in.ConsumeBool();
    const int fd = memfd_create("fuzz-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) abort();
    if (header) {
        uint8_t head[16] = {};
        recordingformat::putLe32(head + recordingformat::ring::kMagicOffset,
                                 recordingformat::ring::kMagic);
        recordingformat::putLe64(head + recordingformat::ring::kRegionSizeOffset, size);
        if (pwrite(fd, head, sizeof(head), 0) != sizeof(head)) abort();
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) abort();
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = fd;
    ::android::hardware::hidl_handle owned;
    owned.setTo(handle, /*shouldOwn=*/true);
    const size_t declared = in.ConsumeBool() ? size : in.ConsumeIntegralInRange<size_t>(0, size);
    return hidl_memory("fuzz-ring", owned, declared);
}

std::string fileName(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.PickValueInArray(kFileNames);
    if (in.ConsumeBool()) return gRecordings + "/" + in.PickValueInArray(kFileNames);
    return in.ConsumeRandomLengthString(64);
}

std::string commandText(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return "{\"propertyCommand\":{\"request\":{\"action\":\"setRollingLogSize\","
                   "\"parameters\":{\"numOfElements\":1,\"values\":[" +
                   std::to_string(in.ConsumeIntegralInRange<int64_t>(-1, 1 << 22)) + "]}}}}";
        case 1:
            return std::string("{\"debugCommand\":{\"action\":\"") +
                   in.PickValueInArray({"info", "listParams", "selfTest", "calibrate",
                                        "restoreDefaults", "readParam", "writeParam"}) +
                   "\",\"parameters\":{\"name\":\"touchThreshold\",\"value\":" +
                   std::to_string(in.ConsumeIntegralInRange(0, 5000)) + "}}}";
        default:
            return in.ConsumeRandomLengthString(512);
    }
}

std::string configText(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeRandomLengthString(256);
    // A new panel shape, which waits for running recordings to stop.
    return "{\"rows\":" + std::to_string(in.ConsumeIntegralInRange(3, 65)) +
           ",\"columns\":" + std::to_string(in.ConsumeIntegralInRange(3, 65)) +
           ",\"reportRateHz\":480}";
}

struct Session {
    // The clients are made-up pids: the harness says when their processes exit.
    std::shared_ptr<ManualExitWatch> exits = std::make_shared<ManualExitWatch>();
    sp<PanelSquire> service = new PanelSquire(exits);
    std::map<int32_t, sp<FakeRemoteCallback>> callbacks;

    void call(int32_t pid, FuzzedDataProvider& in) {
        CallingIdentityScope identity(pid);
        PanelSquire& s = *service;
        switch (in.ConsumeIntegralInRange(0, 26)) {
            case 0:
                s.open();
                break;
            case 1:
                s.close();
                break;
            case 2:
                s.setRecordOutput(in.ConsumeIntegralInRange(-1, 3));
                break;
            case 3:
                s.setRecordFile(fileName(in));
                break;
            case 4:
                s.prepareRecord();
                break;
            case 5:
                s.startRecord();
                break;
            case 6:
                s.stopRecord();
                break;
            case 7:
                s.getRecordPacketSize();
                break;
            case 8:
                s.sendEvent(in.ConsumeIntegralInRange(0, 6),
                            in.ConsumeBool() ? in.ConsumeIntegral<int32_t>()
                                             : in.ConsumeIntegralInRange(0, 1 << 20));
                break;
            case 9:
                s.reloadConfig(in.ConsumeBool() ? "NULL" : in.ConsumeRandomLengthString(64));
                break;
            case 10:
                s.getConfigData([](int32_t, const hidl_vec<uint8_t>&) {});
                break;
            case 11: {
                std::vector<uint8_t> block =
                        in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 96));
                s.setConfigData(hidl_vec<uint8_t>(block));
                break;
            }
            case 12:
                s.getConfig([](int32_t, const hidl_string&) {});
                break;
            case 13:
                s.setConfig(configText(in));
                break;
            case 14:
                s.sendCommand(commandText(in), [](int32_t, const hidl_string&) {});
                break;
            case 15:
                s.saveSession([](int32_t, int32_t) {});
                break;
            case 16:
                s.restoreSession(in.ConsumeBool() ? in.PickValueInArray(kPids)
                                                  : in.ConsumeIntegral<int32_t>());
                break;
            case 17:
                s.setAuth(in.ConsumeRandomLengthString(32));
                break;
            case 18:
                s.setSharedMemory(sharedMemory(in));
                break;
            case 19: {
                sp<FakeRemoteCallback> callback = new FakeRemoteCallback();
                s.registerCallback(callback);
                callbacks[pid] = callback;
                break;
            }
            case 20:
                s.unregisterCallback();
                break;
            case 21:
                s.getConfigDataEx(in.ConsumeBool() ? in.PickValueInArray(kConfigTypes)
                                                   : in.ConsumeRandomLengthString(40),
                                  [](int32_t, const hidl_vec<uint8_t>&) {});
                break;
            case 22: {
                // The client process dies; its death link, if any, reports it.
                auto callback = callbacks.find(pid);
                if (callback != callbacks.end()) {
                    callback->second->die();
                    callbacks.erase(callback);
                }
                break;
            }
            case 23:
                // The process exits without a death link, or before its link reports.
                exits->exit(pid);
                break;
            case 24:
                // It has exited, but the notification is still on its way.
                exits->markExited(pid);
                break;
            case 25:
                exits->deliverExits();
                break;
            default:
                plant(in.PickValueInArray(kFileNames), in.ConsumeIntegralInRange(0, 2));
                break;
        }
    }

    // Someone else puts a file, a symlink or a hard link to a file outside at a name.
    static void plant(const std::string& name, int kind) {
        if (name.find('/') != std::string::npos) return;  // only in the directory itself
        const std::string at = gRecordings + "/" + name;
        if (kind == 0) {
            const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) close(fd);
        } else if (kind == 1) {
            symlink(gOutside.c_str(), at.c_str());
        } else {
            link(gOutside.c_str(), at.c_str());
        }
    }

    // Every client goes, saved sessions too, as at the end of the service.
    void end() {
        for (auto& callback : callbacks) callback.second->die();
        callbacks.clear();
        PanelSquireTestPeer::dropSavedSessions(*service);
        for (int32_t pid : PanelSquireTestPeer::pids(*service)) {
            sp<PanelSquire::ClientResourceHandler> handler =
                    PanelSquireTestPeer::handler(*service, pid);
            if (handler != nullptr) handler->setSessionState(false);
            service->cleanUpResourceHandler(pid);
        }
        for (int32_t pid : kPids) {
            if (exits->watching(pid) != 0) fail("a process watch outlives its record", 0, pid);
        }
        service.clear();
    }
};

// The run's directories go when it ends; a crash leaves them for a look.
void removeRunDirectory() {
    emptyRecordingsDirectory();
    rmdir(gRecordings.c_str());
    rmdir((gRoot + "/config").c_str());
    unlink(gOutside.c_str());
    rmdir(gRoot.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/panelsquire-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    gRoot = pattern;
    const std::string& root = gRoot;
    gRecordings = root + "/recordings";
    const std::string config = root + "/config";
    atexit(removeRunDirectory);
    if (mkdir(gRecordings.c_str(), 0700) != 0 || mkdir(config.c_str(), 0700) != 0) abort();
    gOutside = root + "/outside";
    std::ofstream(gOutside) << kOutsideText;
    glintPad::emulator::Settings::setRecordingsDir(gRecordings);
    glintPad::emulator::Settings::setConfigDir(config);
    // Millions of log lines would cost more than the calls themselves; replaying one input
    // with PANELSQUIRE_LOG_LEVEL set shows them.
    if (getenv("PANELSQUIRE_LOG_LEVEL") == nullptr) glintPad::emulator::setMinimumLogLevel(INT_MAX);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const long fdsBefore = countEntries("/proc/self/fd");
    const long timersBefore = countTimers();
    {
        Session session;
        {
            CallingIdentityScope identity(kPids[0]);
            session.service->reloadConfig("NULL");  // every input starts from the defaults
        }
        for (size_t i = 0; i < kMaxCalls && in.remaining_bytes() > 0; ++i) {
            session.call(in.PickValueInArray(kPids), in);
        }
        session.end();
    }
    const size_t recordings = glintPad::emulator::FrameEngine::instance().recordingCount();
    if (recordings != 0) fail("recordings still run after every client went", 0, recordings);
    const long fdsAfter = countEntries("/proc/self/fd");
    if (fdsAfter != fdsBefore) fail("descriptors leaked", fdsBefore, fdsAfter);
    const long timersAfter = countTimers();
    if (timersAfter != timersBefore) fail("POSIX timers leaked", timersBefore, timersAfter);
    std::ifstream outside(gOutside);
    if (std::string(std::istreambuf_iterator<char>(outside), {}) != kOutsideText) {
        fail("a file outside the recordings directory was written", 0, 0);
    }
    emptyRecordingsDirectory();
    return 0;
}
