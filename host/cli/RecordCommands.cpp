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
#include <ctime>
#include <string>
#include <vector>

#include "cli/ClientSession.h"
#include "cli/Commands.h"
#include "cli/DataKindChoice.h"
#include "cli/Interrupts.h"
#include "cli/LiveRing.h"
#include "cli/LiveView.h"
#include "cli/LocalFile.h"
#include "cli/RecordingEnd.h"
#include "cli/ResultNames.h"
#include "cli/ServiceTransport.h"
#include "cli/SessionStore.h"

namespace panelsquire {
namespace cli {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;

namespace {

// The property command that sets the caller's rolling log size.
std::string rollingSizeCommand(int32_t size) {
    using glintPad::CmdMessage;
    // The text is emitted as the calls are made, so each StartObject needs its EndObject in the
    // right place. The size travels as an array of one with its count beside it: for 4096 the
    // innermost object holds the count 1 and the values [4096].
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

// Filled by the parser before runRecord reads it, except kind, which the command's handler
// converts from its text. rollingSizeGiven is set by a callback on the option, and runRecord tests
// that flag rather than the size.
struct RecordOptions {
    int32_t output = -1;
    std::string file;
    int32_t rollingSize = 0;
    bool rollingSizeGiven = false;
    int32_t level = 255;
    uint64_t seconds = 0;  // 0: no time limit
    uint64_t frames = 0;   // 0: no frame limit
    bool save = false;
    recordingformat::DataKind kind = recordingformat::DataKind::kRaw;
    bool watch = false;  // the live heatmap on stdout while recording
};

// A seconds of 0 means no limit here too. The parser refuses --stop together with --seconds, so
// runRestore need not weigh one against the other.
struct RestoreOptions {
    int32_t sessionId = 0;
    bool stop = false;
    uint64_t seconds = 0;
};

// When prepareRecord answers this for output 2, runRecord adds the hint about a saved rolling-log
// session.
constexpr int32_t kResultInvalidState = 0x4000000B;
// These are the numbers --output takes. Output 0, the dump file, has no constant: it is what
// remains when the output is neither of these two.
constexpr int32_t kOutputRing = 1;
constexpr int32_t kOutputRollingLog = 2;
// How often a progress line is printed when stderr is no terminal.
constexpr double kProgressLineSeconds = 5.0;
// Screens per second of record --watch.
constexpr double kWatchRefreshHz = 15;

// Why the wait ended. Both callers treat a limit and an interrupt alike, as a normal stop, and
// single out kServiceDied, because then there is no service left to stop or close.
enum class WaitEnd { kLimit, kInterrupted, kServiceDied };

// Waits until a limit is reached (none: until interrupted) or the service dies, with a live
// progress line on a terminal and a line every few seconds otherwise.
WaitEnd waitWhileRecording(uint64_t seconds, uint64_t frames, const LiveRing& ring,
                           uint32_t packetSize, const ServiceWatch& watch, LiveView* view,
                           double* elapsed) {
    // The steady clock keeps the time limit right when the wall clock is set while recording.
    auto start = std::chrono::steady_clock::now();
    const bool terminal = isatty(STDERR_FILENO) == 1;
    double nextLine = kProgressLineSeconds;
    WaitEnd end = WaitEnd::kInterrupted;
    for (;;) {
        *elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Read once a round, so that the limit test and the progress line use the same count.
        uint64_t recorded = ring.frames();
        // elapsed is already stored, so it is valid on each way out, and end still holds
        // kInterrupted. The service's death is tested before the limits: a recording whose service
        // died just as its time ran out must not be taken for one that can be stopped normally.
        if (interrupted()) break;
        if (watch.died()) {
            end = WaitEnd::kServiceDied;
            break;
        }
        // A limit of 0 is skipped, and with both given the first one reached ends the wait: with
        // 10 seconds and 500 frames, 500 frames after 4 seconds are enough.
        if ((seconds > 0 && *elapsed >= static_cast<double>(seconds)) ||
            (frames > 0 && recorded >= frames)) {
            end = WaitEnd::kLimit;
            break;
        }
        if (view != nullptr) {
            view->poll();  // the live heatmap takes the progress line's place
        } else if (terminal) {
            // The carriage return rewrites the same line each round; the newline after the loop
            // lets later output start on a line of its own.
            fprintf(stderr, "\rrecording: %6.1f s  %8llu frames  %10llu bytes%s", *elapsed,
                    static_cast<unsigned long long>(recorded),
                    static_cast<unsigned long long>(recorded * packetSize),
                    seconds > 0 || frames > 0 ? "" : "  (Ctrl-C stops)");
        } else if (*elapsed >= nextLine) {
            fprintf(stderr, "recording: %.0f s, %llu frames, %llu bytes\n", *elapsed,
                    static_cast<unsigned long long>(recorded),
                    static_cast<unsigned long long>(recorded * packetSize));
            // Counted on from the planned time, not from now, so that late rounds do not add up:
            // the lines stay due at 5, 10 and 15 seconds.
            nextLine += kProgressLineSeconds;
        }
        // A frame limit is watched closely, so that few frames follow the last one asked for.
        usleep(frames > 0 || view != nullptr ? 2 * 1000 : 100 * 1000);
    }
    if (terminal && view == nullptr) fprintf(stderr, "\n");
    return end;
}

// A name no other recording of this host has: the time and this process's id.
std::string defaultFileName() {
    // The stamp takes 15 characters: eight for the date, a dash and six for the time. It is exact
    // to the second, and the process id keeps apart two recordings started within the same second.
    char stamp[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    return std::string("record-") + stamp + "-" + std::to_string(getpid()) + ".rec";
}

// Where the recording named name is on this machine: in the service's recordings directory
// (dir), or the name as given when that is unknown.
std::string recordingPath(const std::string& dir, const std::string& name) {
    // With dir /data/rec, the name a.rec becomes /data/rec/a.rec, while a name that starts with a
    // slash is kept as it is. An empty name stays empty rather than turning into the directory
    // itself.
    if (dir.empty() || name.empty() || name[0] == '/') return name;
    return dir + "/" + name;
}

// Says why a recording could not take its name, when the logger's code tells it.
void hintForName(int32_t code, const std::string& path, Output* output) {
    // Both are negative errno values; any other code adds no hint.
    if (code == -EEXIST) {
        output->hint(path +
                     " exists already; a recording never overwrites a file: give "
                     "another --file");
    } else if (code == -EBUSY) {
        output->hint(path + " is being recorded by another client: give another --file");
    }
}

// Reads what the recording says about itself once it ended and reports it: frames written
// and lost, failed writes. kExitFailed when a write failed or the end packet is missing.
int reportRecordingEnd(const std::string& path, bool rolling, Output* output) {
    RecordingEnd end;
    int read = readRecordingEnd(path, rolling, &end);
    if (read != 0) {
        // Not on this machine, or not readable by this user: the service's word stands.
        fprintf(stderr, "panelsquire: cannot read the end of %s: %s\n", path.c_str(),
                resultName(read).c_str());
        return kExitOk;
    }
    // Checked before the counts are added, so a recording without an end packet reports none.
    if (!end.ended) {
        return output->refuse("record", end.file + " has no end packet: its last writes failed");
    }
    output->add("frames", static_cast<int64_t>(end.framesWritten));
    output->add("framesLost", static_cast<int64_t>(end.framesLost));
    output->add("writeErrors", static_cast<int64_t>(end.writeErrors));
    // The counts are in the report by now, so a failure carries them too. Lost frames without a
    // failed write are reported but do not make the command fail.
    if (end.writeErrors > 0) {
        return output->refuse("record", std::to_string(end.writeErrors) + " writes to " + end.file +
                                                " failed; " + std::to_string(end.framesLost) +
                                                " frames lost");
    }
    return kExitOk;
}

// Stops and closes the caller's recording; a failure is reported, success is not.
int stopAndClose(const sp<IPanelSquire>& service, Output* output) {
    // close is sent once stopRecord has succeeded; the first call that fails decides the exit
    // status, and the caller returns it as it is.
    int exitStatus = kExitOk;
    Return<int32_t> stopped = service->stopRecord();
    if (!step("stopRecord", stopped, output, &exitStatus)) return exitStatus;
    Return<int32_t> closed = service->close();
    if (!step("close", closed, output, &exitStatus)) return exitStatus;
    return kExitOk;
}

// The common ending of a successful run. It prints the report, so each field must have been added
// before it is called.
int finish(Output* output) {
    output->addFlag("ok", true);
    output->print();
    return kExitOk;
}

// Remembers a saved session on this user's side; false, with why, when the store refused.
bool rememberSession(const SavedSession& session, std::string* why) {
    SessionStore store;
    // The callback returns true where it changed the list; forgetSession's returns false when it
    // found nothing to take out.
    int stored = store.update([&](std::vector<SavedSession>* sessions) {
        sessions->push_back(session);
        return true;
    });
    if (stored != 0) *why = store.describe(stored);
    return stored == 0;
}

// Takes the session out of this user's store (taken over, or gone); what it held, if any.
bool forgetSession(const GlobalOptions& global, int32_t id, SavedSession* forgotten) {
    bool found = false;
    SessionStore store;
    store.update([&](std::vector<SavedSession>* sessions) {
        for (auto it = sessions->begin(); it != sessions->end(); ++it) {
            // The id is matched together with the service's address, because the store may hold
            // sessions of several services and their ids may coincide.
            if (it->id == id && it->serviceAt == serviceAddress(global)) {
                *forgotten = *it;
                // The entry is copied out first, and the loop is left at once, since erase
                // invalidates the iterator.
                sessions->erase(it);
                found = true;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Refuses bad option combinations before connecting, then makes the service calls in a fixed
// order, each one after the one before it succeeded. With --save it returns once the session is
// stored and leaves the recording running; otherwise it waits, stops, closes and reports what the
// file says about itself.
int runRecord(const GlobalOptions& global, const RecordOptions& options) {
    Output output(global.json);
    if (options.rollingSizeGiven && options.output != kOutputRollingLog) {
        return output.usage("--rolling-size needs --output 2 (the rolling log)");
    }
    if (options.output == kOutputRing && !options.file.empty()) {
        return output.usage("--file needs --output 0 or 2: output 1 writes no file");
    }
    // The service takes a bare name, or a path straight inside its recordings directory.
    const std::string& file = options.file;
    // This lets through a name without a slash and a path that starts with one: a.rec and
    // /data/rec/a.rec pass, sub/a.rec does not. Whether an absolute path lies in the recordings
    // directory is checked further down, once the service has told which directory that is. An
    // empty name passes and gets a default later.
    if (file == "." || file == ".." ||
        (file.find('/') != std::string::npos && file[0] != '/')) {
        return output.usage("--file " + file +
                            " is not a file name in the recordings directory: give a name "
                            "without a directory, and the service puts it there");
    }
    sp<ServiceWatch> watch = new ServiceWatch();
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    // Watched before the first call, so that a death during the setup is noticed as well.
    watch->watch(service);
    // The wait polls interrupted(), so that Ctrl-C ends it and the recording is still stopped,
    // closed and reported.
    catchInterrupts();

    int exitStatus = kExitOk;
    output.add("pid", static_cast<int64_t>(getpid()));
    output.add("output", static_cast<int64_t>(options.output));
    if (!step("open", service->open(), &output, &exitStatus)) return exitStatus;
    // The strong pointer keeps the token alive until this function returns, past stopRecord and
    // close.
    sp<ClientToken> token = new ClientToken();
    if (!step("registerCallback", service->registerCallback(token), &output, &exitStatus)) {
        return exitStatus;
    }
    std::string auth = "token=" + std::to_string(options.level);
    if (!step("setAuth", service->setAuth(auth), &output, &exitStatus)) return exitStatus;
    if (!chooseDataKind(service, options.kind, &output, &exitStatus)) return exitStatus;
    if (!step("setRecordOutput", service->setRecordOutput(options.output), &output, &exitStatus)) {
        return exitStatus;
    }
    std::string name;
    std::string path;
    // Output 1 writes no file: name and path stay empty, and the code below takes an empty path to
    // mean that.
    if (options.output != kOutputRing) {
        name = options.file.empty() ? defaultFileName() : options.file;
        const std::string dir = recordingsDirectory(service);
        // An absolute name must lie straight inside dir. With dir /data/rec, /data/recs/a.rec
        // fails the prefix test, whose slash is part of the comparison, and /data/rec/x/a.rec
        // fails the search for a further slash, which starts at index 10, just past that prefix.
        // When dir is unknown the check is skipped and the service decides.
        if (!dir.empty() && name[0] == '/' &&
            (name.compare(0, dir.size() + 1, dir + "/") != 0 ||
             name.find('/', dir.size() + 1) != std::string::npos)) {
            // The service is open by now, unlike at the usage errors above, so this way out closes
            // it.
            service->close();
            return output.usage("--file " + name + " is not a file name in the recordings "
                                "directory " + dir + ": give a name without a directory");
        }
        path = recordingPath(dir, name);
        output.add("file", name);
        output.add("path", path);
        Return<int32_t> named = service->setRecordFile(name);
        // A hidl Return may be converted to its value only when isOk(): after a transport error
        // the conversion aborts the process. The hint is added before step(), which may report the
        // failure.
        if (named.isOk()) hintForName(named, path, &output);
        if (!step("setRecordFile", named, &output, &exitStatus)) return exitStatus;
    }
    if (options.rollingSizeGiven) {
        int32_t result = 0;
        // The callback runs during the call, so result is set once sendCommand has returned.
        Return<void> sent = service->sendCommand(
                rollingSizeCommand(options.rollingSize),
                [&](int32_t code, const hidl_string& /*response*/) { result = code; });
        // The transport is checked first: after a failed call result would still be 0 and pass for
        // success.
        if (!reached(sent, "setRollingLogSize", &output, &exitStatus)) return exitStatus;
        if (result != 0) return output.fail("setRollingLogSize", result);
    }
    // The codes for a taken name are looked for here as well as after setRecordFile.
    Return<int32_t> prepared = service->prepareRecord();
    if (prepared.isOk()) hintForName(prepared, path, &output);
    if (prepared.isOk() && int32_t(prepared) == kResultInvalidState &&
        options.output == kOutputRollingLog) {
        output.hint(
                "a saved rolling-log session still records (one at a time): "
                "panelsquire sessions lists it, panelsquire restore ID --stop ends it");
    }
    if (!step("prepareRecord", prepared, &output, &exitStatus)) return exitStatus;
    // The live frame count; a --frames limit needs it, the progress line only shows it.
    LiveRing ring;
    // Handed over before startRecord, so that the ring is in place when the first frame comes.
    bool live = ring.handTo(service);
    // Without the ring a plain recording goes on; only a frame limit or the live view makes it a
    // failure.
    if ((options.frames > 0 || options.watch) && !live) {
        service->close();
        return output.refuse("setSharedMemory",
                             "--frames and --watch need the live ring, which the "
                             "service did not take");
    }
    // When the call fails the size is 0 and the byte counts come out as 0, but the recording is
    // not given up for that.
    uint32_t packetSize = service->getRecordPacketSize().withDefault(0);
    if (!step("startRecord", service->startRecord(), &output, &exitStatus)) return exitStatus;

    // This branch returns without stopAndClose: the recording is meant to outlive the process.
    if (options.save) {
        // Starts as a failure, so that 0 can come only from the service's answer.
        int32_t result = -1;
        int32_t sessionId = -1;
        Return<void> saved = service->saveSession([&](int32_t code, int32_t id) {
            result = code;
            sessionId = id;
        });
        if (!reached(saved, "saveSession", &output, &exitStatus)) return exitStatus;
        if (result != 0) return output.fail("saveSession", result);
        SavedSession session;
        session.id = sessionId;
        // forgetSession later looks for this address together with the id.
        session.serviceAt = serviceAddress(global);
        session.service = serviceInstance(service);
        session.output = options.output;
        // The full path rather than the name as given: runRestore reads the recording's end only
        // from a path that starts with a slash.
        session.file = path;
        session.savedAt = utcTimestamp();
        output.add("sessionId", static_cast<int64_t>(sessionId));
        std::string why;
        if (!rememberSession(session, &why)) {
            // The service keeps the session all the same: its id is the way back to it.
            return output.refuse("remember the session",
                                 "session " + std::to_string(sessionId) + " is saved but not "
                                 "remembered: " + why + "; restore it by its id");
        }
        return finish(&output);
    }

    if (!path.empty() && !global.json) fprintf(stderr, "recording to %s\n", path.c_str());
    double elapsed = 0;
    WaitEnd end;
    // The view's scope ends with the wait, so it is gone before the recording is stopped and the
    // rest is reported.
    if (options.watch) {
        // Under --json stdout is the report's alone: the screen goes to stderr.
        LiveView view(ring.region(), kWatchRefreshHz, global.json ? stderr : stdout);
        end = waitWhileRecording(options.seconds, options.frames, ring, packetSize, *watch, &view,
                                 &elapsed);
    } else {
        end = waitWhileRecording(options.seconds, options.frames, ring, packetSize, *watch, nullptr,
                                 &elapsed);
    }
    // Adding 0.5 before the cut rounds to the nearest second: 9.6 becomes 10 and 9.4 becomes 9.
    output.add("seconds", static_cast<int64_t>(elapsed + 0.5));
    if (end == WaitEnd::kServiceDied) {
        // With the service gone there is nothing to stop; the ring's count is the last one known
        // here.
        output.add("frames", static_cast<int64_t>(ring.frames()));
        return output.unreachable("record", "the service has gone while recording");
    }
    int stopped = stopAndClose(service, &output);
    if (stopped != kExitOk) return stopped;
    // Taken after the stop, so frames that came in while stopping count too. 1000 frames of 64
    // bytes give 64000.
    output.add("frameBytes", static_cast<int64_t>(ring.frames() * packetSize));
    // Either no file was written or its directory is unknown, so there is no end packet to read,
    // and the ring's count is reported instead.
    if (path.empty() || path[0] != '/') {
        output.add("frames", static_cast<int64_t>(ring.frames()));
        return finish(&output);
    }
    // Any status but kExitOk comes from a refusal, so the ok flag must not be added after it.
    int ended = reportRecordingEnd(path, options.output == kOutputRollingLog, &output);
    return ended != kExitOk ? ended : finish(&output);
}

// Opens a session of its own, as runRecord does, and then has the saved one put in its place. From
// there it can wait like a recording, or with --stop go straight to stopAndClose, and it reports
// the file's end when this user's store knew the file.
int runRestore(const GlobalOptions& global, const RestoreOptions& options) {
    Output output(global.json);
    sp<ServiceWatch> watch = new ServiceWatch();
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    watch->watch(service);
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
    Return<int32_t> restored = service->restoreSession(options.sessionId);
    // A call that did not get through returns before the session is forgotten: the service may
    // still hold it, and the stored entry is needed to find it again.
    if (!reached(restored, "restoreSession", &output, &exitStatus)) return exitStatus;
    // Taken over or gone: either way no longer a saved session of this user's.
    SavedSession session;
    // Comes before the result is checked, so that a stale entry goes even when the restore fails.
    // known is false when this user's store had no such session; its file and output are then
    // unknown.
    bool known = forgetSession(global, options.sessionId, &session);
    if (int32_t(restored) != 0) {
        output.hint("no saved session " + std::to_string(options.sessionId) +
                    " (gone, or taken over); panelsquire sessions lists those that can be "
                    "restored");
        return output.fail("restoreSession", restored);
    }
    // The session's record replaced this process's own: link it too, so that this process's
    // death cleans it up, --stop or not.
    if (!step("registerCallback", service->registerCallback(token), &output, &exitStatus)) {
        return exitStatus;
    }
    if (known && !session.file.empty()) output.add("path", session.file);

    if (!options.stop) {
        LiveRing ring;
        // The ring feeds only the progress line here, as restore has no frame limit; it goes on
        // recording even when the service does not take the ring.
        ring.handTo(service);
        double elapsed = 0;
        WaitEnd end = waitWhileRecording(options.seconds, 0, ring, 0, *watch, nullptr, &elapsed);
        output.add("seconds", static_cast<int64_t>(elapsed + 0.5));
        if (end == WaitEnd::kServiceDied) {
            return output.unreachable("restore", "the service has gone while recording");
        }
    }
    int stopped = stopAndClose(service, &output);
    if (stopped != kExitOk) return stopped;
    // Without a stored absolute path there is no end packet to read, so the report closes with
    // what is known.
    if (!known || session.file.empty() || session.file[0] != '/') return finish(&output);
    int ended = reportRecordingEnd(session.file, session.output == kOutputRollingLog, &output);
    return ended != kExitOk ? ended : finish(&output);
}

}  // namespace

// The handlers run after this function has returned. They hold the shared_ptrs by value, which
// keeps alive the fields the parser writes to.
void addRecordCommands(CommandLine& line) {
    auto record = std::make_shared<RecordOptions>();
    auto kind = std::make_shared<std::string>("raw");
    CLI::App* command = line.addCommand(line.app(), "record", "record touch data",
                                        [record, kind](const GlobalOptions& global) {
                                            // --data stays text while parsing; the IsMember check
                                            // below has limited it to dataKindNames() before this
                                            // runs.
                                            recordingformat::parseDataKind(*kind, &record->kind);
                                            return runRecord(global, *record);
                                        });
    command->footer(
            "Records touch data in one process: open, registerCallback, setAuth,\n"
            "setRecordOutput, setRecordFile, the rolling log size, prepareRecord, startRecord,\n"
            "then waits, stopRecord and close. Prints the recording's path; an existing file\n"
            "is never overwritten. Once stopped, reads the recording's end packet back and\n"
            "reports frames written and lost and failed writes (exit 1 when a write failed).");
    addNumber(command, "--output", &record->output,
              "record output: 0 dump file, 1 shared ring only (live frames, no file), "
              "2 rolling log",
              0, 2)
            ->required();
    command->add_option("--file", record->file,
                        "file name in the service's recordings directory (default: "
                        "record-DATE-TIME-PID.rec)");
    // The each callback runs when a value is given and sets the flag by which runRecord refuses
    // the option for outputs other than 2.
    addNumber(command, "--rolling-size", &record->rollingSize,
              "rolling log size in bytes (output 2 only)", 1)
            ->each([record](const std::string&) { record->rollingSizeGiven = true; });
    addNumber(command, "--level", &record->level, "access level (default 255)", 0, 255);
    // The minimum of 1 keeps 0 free to mean no limit, for --frames as well.
    CLI::Option* seconds = addNumber(command, "--seconds", &record->seconds, "stop after S seconds",
                                     1, UINT32_MAX);
    CLI::Option* frames =
            addNumber(command, "--frames", &record->frames, "stop after N frames", 1, UINT32_MAX);
    // With --save the process exits as soon as the session is stored, so nobody would be left to
    // keep a limit or draw the live view; the parser refuses those combinations.
    command->add_flag("--save", record->save,
                      "save the session once recording, print its id and exit, leaving the "
                      "recording running (see: panelsquire sessions)")
            ->excludes(seconds)
            ->excludes(frames);
    command->add_option("--data", *kind,
                        "what the frames hold: raw (default), baseline or delta (raw minus "
                        "baseline)")
            ->check(CLI::IsMember(dataKindNames()));
    command->add_flag("--watch", record->watch,
                      "draw the frames live in the terminal while recording (as watch does)")
            ->excludes("--save");

    auto restore = std::make_shared<RestoreOptions>();
    command = line.addCommand(
            line.app(), "restore", "take a saved session over",
            [restore](const GlobalOptions& global) { return runRestore(global, *restore); });
    command->footer(
            "Takes the saved session ID over. With --stop, stops its recording and closes it;\n"
            "otherwise goes on recording it until Ctrl-C (or for S seconds), then stops.\n"
            "Reports the session's file and the frames it recorded, when this user saved it.");
    addNumber(command, "ID", &restore->sessionId, "the saved session's id")->required();
    // Kept in a variable so that --seconds can exclude it: --stop does not wait, so a duration
    // would have no effect.
    CLI::Option* stop =
            command->add_flag("--stop", restore->stop, "stop the recording and close the session");
    addNumber(command, "--seconds", &restore->seconds, "how long to go on recording", 1, UINT32_MAX)
            ->excludes(stop);
}

}  // namespace cli
}  // namespace panelsquire
