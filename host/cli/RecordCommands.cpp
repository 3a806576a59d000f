/*
 * Copyright 2026 The PanelSquire Authors
 *
 * record and restore: one process runs a whole recording, or takes a saved one over.
 */

#include <glintpad/CmdMessage.h>
#include <hidlmemory/mapping.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <recordingformat/SharedRing.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/ClientSession.h"
#include "cli/Commands.h"
#include "cli/ServiceTransport.h"

namespace panelsquire {
namespace cli {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;

namespace {

using ::android::hidl::memory::V1_0::IMemory;

std::atomic<bool> gInterrupted{false};

// A shared ring the data logger copies every frame into; the logger counts published frames.
class LiveRing {
  public:
    static constexpr uint64_t kSize = 256 * 1024;

    // Hands a fresh ring to the caller's logger. False when none could be made.
    bool handTo(const sp<IPanelSquire>& service) {
        ::android::hardware::hidl_memory memory = allocateSharedBuffer(kSize);
        mMapped = ::android::hardware::mapMemory(memory);
        if (mMapped == nullptr) return false;
        void* address = mMapped->getPointer();
        mRegion = address;
        recordingformat::initSharedRingHeader(mRegion, kSize);
        return service->setSharedMemory(memory).isOk();
    }

    // Frames the logger has published so far.
    uint64_t frames() const {
        if (mRegion == nullptr) return 0;
        return recordingformat::SharedRingReader(mRegion).published();
    }

  private:
    sp<IMemory> mMapped;
    void* mRegion = nullptr;
};

void onInterrupt(int /*signal*/) {
    gInterrupted.store(true);
}

// Ctrl-C (or SIGTERM) ends the wait, so that the recording is stopped cleanly.
void catchInterrupts() {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Waits for seconds (0: until interrupted), with a live progress line on a terminal.
double waitWhileRecording(uint64_t seconds, const LiveRing& ring, uint32_t packetSize) {
    auto start = std::chrono::steady_clock::now();
    bool terminal = isatty(STDERR_FILENO) == 1;
    double elapsed = 0;
    while (!gInterrupted.load()) {
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 0 && elapsed >= static_cast<double>(seconds)) break;
        if (terminal) {
            uint64_t frames = ring.frames();
            fprintf(stderr, "\rrecording: %6.1f s  %8llu frames  %10llu bytes%s", elapsed,
                    static_cast<unsigned long long>(frames),
                    static_cast<unsigned long long>(frames * packetSize),
                    seconds > 0 ? "" : "  (Ctrl-C stops)");
        }
        usleep(100 * 1000);
    }
    if (terminal) fprintf(stderr, "\n");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The property command that sets the caller's rolling log size.
std::string rollingSizeCommand(int32_t size) {
    using glintPad::CmdMessage;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key(CmdMessage::STR_PROPERTY_COMMAND.c_str());
    writer.StartObject();
    writer.Key(CmdMessage::STR_REQUEST.c_str());
    writer.StartObject();
    writer.Key(CmdMessage::STR_ACTION.c_str());
    writer.String(CmdMessage::STR_SET_ROLLINGLOG_SIZE.c_str());
    writer.Key(CmdMessage::STR_PARAMETERS.c_str());
    writer.StartObject();
    writer.Key(CmdMessage::STR_NUM_OF_ELEMENTS.c_str());
    writer.Int(1);
    writer.Key(CmdMessage::STR_VALUES.c_str());
    writer.StartArray();
    writer.Int(size);
    writer.EndArray();
    writer.EndObject();
    writer.EndObject();
    writer.EndObject();
    writer.EndObject();
    return buffer.GetString();
}

struct RecordOptions {
    int32_t output = -1;
    std::string file;
    int32_t rollingSize = 0;
    bool rollingSizeGiven = false;
    int32_t level = 255;
    uint64_t seconds = 0;  // 0: until interrupted
    bool save = false;
};

struct RestoreOptions {
    int32_t sessionId = 0;
    bool stop = false;
    uint64_t seconds = 0;
};

// Stops and closes the caller's recording; a failure is reported, success is not.
int stopAndCloseQuietly(const sp<IPanelSquire>& service, Output* output) {
    int exitStatus = kExitOk;
    Return<int32_t> stopped = service->stopRecord();
    if (!step("stopRecord", stopped, output, &exitStatus)) return exitStatus;
    Return<int32_t> closed = service->close();
    if (!step("close", closed, output, &exitStatus)) return exitStatus;
    return kExitOk;
}

int stopAndClose(const sp<IPanelSquire>& service, Output* output) {
    int stopped = stopAndCloseQuietly(service, output);
    if (stopped != kExitOk) return stopped;
    output->addFlag("ok", true);
    output->print();
    return kExitOk;
}

int runRecord(const GlobalOptions& global, const RecordOptions& options) {
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    catchInterrupts();

    int exitStatus = kExitOk;
    output.add("pid", static_cast<int64_t>(getpid()));
    output.add("output", static_cast<int64_t>(options.output));
    if (!step("open", service->open(), &output, &exitStatus)) return exitStatus;
    sp<ClientToken> token = new ClientToken();
    if (!step("registerCallback", service->registerCallback(token), &output, &exitStatus)) {
        return exitStatus;
    }
    std::string auth = "token=" + std::to_string(options.level);
    if (!step("setAuth", service->setAuth(auth), &output, &exitStatus)) return exitStatus;
    if (!step("setRecordOutput", service->setRecordOutput(options.output), &output, &exitStatus)) {
        return exitStatus;
    }
    if (!options.file.empty()) {
        output.add("file", options.file);
        if (!step("setRecordFile", service->setRecordFile(options.file), &output, &exitStatus)) {
            return exitStatus;
        }
    }
    if (options.rollingSizeGiven) {
        int32_t result = 0;
        Return<void> sent = service->sendCommand(
                rollingSizeCommand(options.rollingSize),
                [&](int32_t code, const hidl_string& /*response*/) { result = code; });
        if (!reached(sent, "setRollingLogSize", &output, &exitStatus)) return exitStatus;
        if (result != 0) return output.fail("setRollingLogSize", result);
    }
    if (!step("prepareRecord", service->prepareRecord(), &output, &exitStatus)) return exitStatus;
    // For the progress line only: the recording goes on without it.
    LiveRing ring;
    ring.handTo(service);
    uint32_t packetSize = service->getRecordPacketSize().withDefault(0);
    if (!step("startRecord", service->startRecord(), &output, &exitStatus)) return exitStatus;

    if (options.save) {
        int32_t result = -1;
        int32_t sessionId = -1;
        Return<void> saved = service->saveSession([&](int32_t code, int32_t id) {
            result = code;
            sessionId = id;
        });
        if (!reached(saved, "saveSession", &output, &exitStatus)) return exitStatus;
        if (result != 0) return output.fail("saveSession", result);
        output.add("sessionId", static_cast<int64_t>(sessionId));
        output.addFlag("ok", true);
        output.print();
        return kExitOk;
    }

    double elapsed = waitWhileRecording(options.seconds, ring, packetSize);
    output.add("seconds", static_cast<int64_t>(elapsed + 0.5));
    int stopped = stopAndCloseQuietly(service, &output);
    if (stopped != kExitOk) return stopped;
    output.add("frames", static_cast<int64_t>(ring.frames()));
    output.add("frameBytes", static_cast<int64_t>(ring.frames() * packetSize));
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

int runRestore(const GlobalOptions& global, const RestoreOptions& options) {
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    catchInterrupts();

    int exitStatus = kExitOk;
    output.add("pid", static_cast<int64_t>(getpid()));
    output.add("sessionId", static_cast<int64_t>(options.sessionId));
    // Watched from the start, as every subcommand is: a death at any step below cleans up.
    if (!step("open", service->open(), &output, &exitStatus)) return exitStatus;
    sp<ClientToken> token = new ClientToken();
    if (!step("registerCallback", service->registerCallback(token), &output, &exitStatus)) {
        return exitStatus;
    }
    if (!step("restoreSession", service->restoreSession(options.sessionId), &output, &exitStatus)) {
        return exitStatus;
    }
    // The session's record replaced this process's own: link it too, so that this process's
    // death cleans it up, --stop or not.
    if (!step("registerCallback", service->registerCallback(token), &output, &exitStatus)) {
        return exitStatus;
    }
    if (options.stop) return stopAndClose(service, &output);

    double elapsed = waitWhileRecording(options.seconds, LiveRing(), 0);
    output.add("seconds", static_cast<int64_t>(elapsed + 0.5));
    return stopAndClose(service, &output);
}

}  // namespace

void addRecordCommands(CommandLine& line) {
    auto record = std::make_shared<RecordOptions>();
    CLI::App* command = line.addCommand(
            line.app(), "record", "record touch data",
            [record](const GlobalOptions& global) { return runRecord(global, *record); });
    command->footer(
            "Records touch data in one process: open, registerCallback, setAuth,\n"
            "setRecordOutput, setRecordFile, the rolling log size, prepareRecord, startRecord,\n"
            "then waits, stopRecord and close.");
    addNumber(command, "--output", &record->output,
              "record output: 0 dump file, 1 shared ring only (no file), 2 rolling log", 0, 2)
            ->required();
    command->add_option("--file", record->file,
                        "dump file, relative to the service's recordings directory");
    addNumber(command, "--rolling-size", &record->rollingSize, "rolling log size (output 2)", 1)
            ->each([record](const std::string&) { record->rollingSizeGiven = true; });
    addNumber(command, "--level", &record->level, "access level (default 255)", 0, 255);
    addNumber(command, "--seconds", &record->seconds, "how long to record (default: until Ctrl-C)",
              1, UINT32_MAX);
    command->add_flag("--save", record->save,
                      "save the session once recording, print its id and exit, leaving the "
                      "recording running");

    auto restore = std::make_shared<RestoreOptions>();
    command = line.addCommand(
            line.app(), "restore", "take a saved session over",
            [restore](const GlobalOptions& global) { return runRestore(global, *restore); });
    command->footer(
            "Takes the saved session ID over. With --stop, stops its recording and closes it;\n"
            "otherwise goes on recording it until Ctrl-C (or for S seconds), then stops.");
    addNumber(command, "ID", &restore->sessionId, "the saved session's id")->required();
    command->add_flag("--stop", restore->stop, "stop the recording and close the session");
    addNumber(command, "--seconds", &restore->seconds, "how long to go on recording", 1,
              UINT32_MAX);
}

}  // namespace cli
}  // namespace panelsquire
