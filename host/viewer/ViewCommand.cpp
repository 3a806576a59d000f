/*
 * Copyright 2026 The PanelSquire Authors
 *
 * panelsquire-view: the work of `panelsquire view`, which the client hands its line to. It
 * serves the browser viewer on 127.0.0.1 until Ctrl-C. The live panel needs the service;
 * recordings given on the command line or picked from the recordings directory do not.
 */

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/ClientSession.h"
#include "cli/Commands.h"
#include "cli/Configuration.h"
#include "cli/DataKindChoice.h"
#include "cli/DebugCommand.h"
#include "cli/LiveRing.h"
#include "cli/Output.h"
#include "cli/ServiceTransport.h"
#include "viewer/FrameReading.h"
#include "viewer/LiveFeed.h"
#include "viewer/RecordingCatalog.h"
#include "viewer/ViewOptions.h"
#include "viewer/ViewerServer.h"

namespace panelsquire {
namespace cli {

using ::android::sp;

namespace {

// Ctrl-C and SIGTERM reach one thread that stops the server; every other thread has them
// blocked, so the service calls and the HTTP workers are never interrupted half way.
class StopOnSignal {
  public:
    StopOnSignal() {
        sigemptyset(&mSignals);
        sigaddset(&mSignals, SIGINT);
        sigaddset(&mSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &mSignals, nullptr);
    }
    ~StopOnSignal() {
        if (!mWaiter.joinable()) return;
        mServed = true;
        // Served to the end without a signal: wake the waiter with one of ours.
        pthread_kill(mWaiter.native_handle(), SIGTERM);
        mWaiter.join();
    }

    // A signal that comes before the server listens must still stop it: stop() is repeated
    // until serving has ended.
    void stopWith(viewer::ViewerServer* server) {
        mWaiter = std::thread([this, server] {
            int signal = 0;
            sigwait(&mSignals, &signal);
            while (!mServed.load()) {
                server->stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void served() { mServed = true; }

  private:
    sigset_t mSignals;
    std::thread mWaiter;
    std::atomic<bool> mServed{false};
};

// The running controller's parameter table, through this process's record (the live feed's).
bool readParameterTable(const sp<IPanelSquire>& service, ParameterTable* table) {
    Output quiet(false);
    int exitStatus = kExitOk;
    DebugAnswer answer;
    if (!sendCommandText(service, debugCommandText("listParams"), &quiet, &exitStatus, &answer) ||
        answer.code != 0 || answer.results == nullptr || !answer.results->IsObject()) {
        return false;
    }
    for (const auto& entry : answer.results->GetObject()) {
        auto number = [&](const char* name) -> int64_t {
            auto member = entry.value.FindMember(name);
            return member != entry.value.MemberEnd() && member->value.IsInt64()
                           ? member->value.GetInt64()
                           : 0;
        };
        ParameterInfo info;
        info.index = static_cast<uint32_t>(number("index"));
        info.min = number("min");
        info.max = number("max");
        info.defaultValue = number("default");
        info.value = number("value");
        (*table)[entry.name.GetString()] = info;
    }
    return !table->empty();
}

// A recording's configuration named through the running controller's table, each parameter
// beside its running value.
viewer::ParameterView describeConfiguration(const sp<IPanelSquire>& service,
                                            const std::string& path) {
    viewer::ParameterView view;
    ParameterTable table;
    view.haveRunning = service != nullptr && readParameterTable(service, &table);
    Configuration recorded;
    if (!readConfiguration(path, view.haveRunning ? &table : nullptr, &recorded, &view.error)) {
        return view;
    }
    view.decoded = true;
    view.hasChecksum = recorded.hasChecksum;
    view.checksum = recorded.checksum;
    Configuration running;
    for (const auto& [name, info] : table) running.parameters[name] = info.value;
    view.differs = view.haveRunning && !compareConfigurations(recorded, running).empty();
    for (const auto& [name, value] : recorded.parameters) {
        viewer::ParameterRow row;
        row.name = name;
        row.haveRecorded = true;
        row.recorded = value;
        auto found = running.parameters.find(name);
        row.haveRunning = found != running.parameters.end();
        if (row.haveRunning) row.running = found->second;
        view.rows.push_back(row);
    }
    // In the order of the controller's block, as its documentation lists them.
    std::stable_sort(view.rows.begin(), view.rows.end(), [&](const auto& a, const auto& b) {
        auto indexOf = [&](const std::string& name) {
            auto found = table.find(name);
            return found == table.end() ? UINT32_MAX : found->second.index;
        };
        return indexOf(a.name) < indexOf(b.name);
    });
    return view;
}

// The controller's self-test with its default limits, and the panel's shape to draw it on:
// {"rows":R,"columns":C,"selfTest":RESULTS}.
bool runSelfTest(const sp<IPanelSquire>& service, std::string* json, std::string* why) {
    Output quiet(false);
    int exitStatus = kExitOk;
    DebugAnswer info;
    DebugAnswer answer;
    for (auto [action, into] : {std::pair{"info", &info}, std::pair{"selfTest", &answer}}) {
        if (!sendCommandText(service, debugCommandText(action), &quiet, &exitStatus, into)) {
            *why = "the service did not answer";
            return false;
        }
        if (into->code != 0 || into->results == nullptr) {
            *why = std::string(action) + " was refused" +
                   (into->reason.empty() ? "" : ": " + into->reason);
            return false;
        }
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("rows");
    w.Int64(integerField(*info.results, "rows"));
    w.Key("columns");
    w.Int64(integerField(*info.results, "columns"));
    w.Key("selfTest");
    answer.results->Accept(w);
    w.EndObject();
    *json = buffer.GetString();
    return true;
}

int runView(const GlobalOptions& global, const ViewOptions& asked) {
    ViewOptions options = asked;
    uint8_t kind = 0;
    if (!viewer::dataKindFromName(options.kind, &kind)) {
        fprintf(stderr, "panelsquire view: --data %s is none of raw, baseline, delta\n",
                options.kind.c_str());
        return kExitUsage;
    }
    if (options.recordingsDirectory.empty()) {
        options.recordingsDirectory = viewer::defaultRecordingsDirectory();
    }

    StopOnSignal signals;
    const std::string where = useTransport(global);
    sp<IPanelSquire> service = IPanelSquire::getService(kServiceName);
    LiveRing ring;  // outlives the live feed that reads it
    std::unique_ptr<viewer::LiveFeed> live;
    if (service == nullptr) {
        fprintf(stderr, "panelsquire view: no service answers %s: recordings only until it does\n",
                where.c_str());
    }
    viewer::LiveFeedClient client;
    client.handRing = [&ring](const sp<IPanelSquire>& to) -> const void* {
        return ring.handTo(to) ? ring.region() : nullptr;
    };
    client.chooseDataKind = [](const sp<IPanelSquire>& to, uint8_t kind) {
        Output output(false);
        int exitStatus = kExitOk;
        return chooseDataKind(to, static_cast<recordingformat::DataKind>(kind), &output,
                              &exitStatus);
    };
    // The same socket directory as at the start: the service come back where it was.
    client.reconnect = [] { return IPanelSquire::getService(kServiceName); };
    live = std::make_unique<viewer::LiveFeed>(service, client);
    if (!live->start(kind) && service != nullptr) {
        fprintf(stderr, "panelsquire view: no live view: %s\n", live->status().error.c_str());
    }
    viewer::LiveFeed* feed = live.get();
    viewer::ConfigurationDescriber describe = [feed](const std::string& path) {
        return describeConfiguration(feed->service(), path);
    };
    viewer::ViewerSettings settings;
    settings.port = options.port;
    settings.recordingsDirectory = options.recordingsDirectory;
    viewer::ViewerServer server(settings, live.get(), describe);
    server.setSelfTest([feed](std::string* results, std::string* why) {
        sp<IPanelSquire> now = feed->service();
        if (now == nullptr) {
            *why = "no service answers";
            return false;
        }
        return runSelfTest(now, results, why);
    });
    for (const viewer::CatalogEntry& entry : viewer::groupFiles(options.files)) {
        std::string error;
        if (!server.addRecording(entry.name, entry.paths, &error)) {
            fprintf(stderr, "panelsquire view: %s\n", error.c_str());
            return kExitUsage;
        }
    }
    std::string error;
    if (!server.bind(&error)) {
        fprintf(stderr, "panelsquire view: %s\n", error.c_str());
        return kExitFailed;
    }
    printf("viewer: %s\n", server.address().c_str());
    fflush(stdout);
    signals.stopWith(&server);
    server.serve();
    signals.served();
    if (live != nullptr) live->stop();
    fprintf(stderr, "panelsquire view: stopped\n");
    return kExitOk;
}

}  // namespace

}  // namespace cli
}  // namespace panelsquire

int main(int argc, char** argv) {
    panelsquire::cli::CommandLine line;
    panelsquire::cli::addViewOptions(line, panelsquire::cli::runView);
    return line.run(argc, argv);
}
