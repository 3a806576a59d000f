/*
 * Copyright 2026 The PanelSquire Authors
 *
 * sessions: the sessions this user saved with record --save that can still be restored.
 */

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/ClientSession.h"
#include "cli/Commands.h"
#include "cli/ResultNames.h"
#include "cli/ServiceTransport.h"
#include "cli/SessionStore.h"

namespace panelsquire {
namespace cli {

namespace {

// Lists the saved sessions that belong to the service now answering, and tidies the client's
// session store on the way. The command asks that service for its instance, then walks the store
// in one update, where each entry is dropped, listed or just kept. What was gathered as live is
// printed as plain lines or, with the JSON option, as an array in the report. The update has to
// succeed before anything is listed, since its callback is what fills the list.
std::string sessionsAsJson(const std::vector<SavedSession>& sessions) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    for (const SavedSession& session : sessions) {
        writer.StartObject();
        writer.Key("id");
        writer.Int(session.id);
        writer.Key("output");
        writer.Int(session.output);
        writer.Key("path");
        writer.String(session.file.c_str());
        writer.Key("savedAt");
        writer.String(session.savedAt.c_str());
        writer.EndObject();
    }
    writer.EndArray();
    return buffer.GetString();
}

// Listing also changes the store: entries found stale here are gone from it afterwards.
int runSessions(const GlobalOptions& global) {
    Output output(global.json);
    // A session lives as long as the service process that holds it.
    const std::string address = serviceAddress(global);
    // Asked quietly: no service answering is an answer too (its sessions are gone).
    useTransport(global);
    // Compared below with the instance noted in each session, which tells a restarted service at
    // the same address from the one that made the recording.
    const std::string service = serviceInstance(IPanelSquire::getService(kServiceName));
    std::vector<SavedSession> live;
    SessionStore store;
    int result = store.update([&](std::vector<SavedSession>* sessions) {
        size_t before = sessions->size();
        std::vector<SavedSession> kept;
        for (const SavedSession& session : *sessions) {
            bool here = session.serviceAt == address;
            // Only entries of this address can be judged. With A here from an older instance, B
            // here from the current one and C from another address, A is dropped, B is listed and
            // kept, and C is kept unlisted.
            if (here && session.service != service) continue;  // its service has stopped
            if (here) live.push_back(session);
            kept.push_back(session);
        }
        sessions->swap(kept);
        // Entries are only removed, never edited, so comparing the counts is enough to tell
        // whether the list changed.
        return sessions->size() != before;
    });
    if (result != 0) {
        return output.refuse("sessions", store.describe(result));
    }
    output.add("store", store.path());
    if (global.json) {
        output.addJsonText("sessions", sessionsAsJson(live));
    } else {
        for (const SavedSession& session : live) {
            printf("%d  output %d  %s  saved %s\n", session.id, session.output,
                   session.file.c_str(), session.savedAt.c_str());
        }
        if (live.empty()) printf("no saved session to restore\n");
    }
    if (global.json) output.print();
    return kExitOk;
}

}  // namespace

void addSessionsCommand(CommandLine& line) {
    CLI::App* command =
            line.addCommand(line.app(), "sessions", "the saved sessions this user can restore",
                            [](const GlobalOptions& global) { return runSessions(global); });
    command->footer(
            "Lists the sessions this user saved with record --save on this service that can\n"
            "still be restored: id, output, recording path, when saved. Kept by the client in\n"
            "$PANELSQUIRE_STATE_DIR, else $XDG_STATE_HOME/panelsquire, else\n"
            "~/.local/state/panelsquire (sessions.json); a session whose service has stopped,\n"
            "or that a restore found gone, is dropped.");
}

}  // namespace cli
}  // namespace panelsquire
