/*
 * Copyright 2026 The PanelSquire Authors
 *
 * panelsquire record and restore against the real service: where the recording is, what its
 * end packet says, a service that dies under a recording, and the saved sessions this user
 * keeps.
 */

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/e2e/CliFixture.h"

namespace panelsquire_test {
namespace {

using RecordCliTest = CliTest;

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

TEST_F(RecordCliTest, RecordNamesItsFileAndReportsWhatItsEndPacketSays) {
    CliRun first = run({"record", "--output", "0", "--frames", "30", "--json"});
    ASSERT_EQ(0, first.exitStatus) << first.output << mService.log();
    rapidjson::Document report = parse(first.output);
    ASSERT_TRUE(report.IsObject()) << first.output;
    std::string path = report["path"].GetString();
    EXPECT_EQ(realPath(mService.recordingsDir()) + "/" + report["file"].GetString(), path);
    EXPECT_EQ(0, access(path.c_str(), R_OK)) << path;
    // At least the frames asked for, read back from the file's end packet.
    EXPECT_GE(report["frames"].GetInt(), 30);
    EXPECT_EQ(0, report["framesLost"].GetInt());
    EXPECT_EQ(0, report["writeErrors"].GetInt());

    // A second recording without --file gets a name of its own.
    CliRun second = run({"record", "--output", "0", "--frames", "1", "--json"});
    ASSERT_EQ(0, second.exitStatus) << second.output;
    EXPECT_NE(path, std::string(parse(second.output)["path"].GetString()));
}

TEST_F(RecordCliTest, RecordNeverOverwritesAFileAndNamesIt) {
    CliRun first =
            run({"record", "--output", "0", "--file", "same.rec", "--frames", "3", "--json"});
    ASSERT_EQ(0, first.exitStatus) << first.output << mService.log();
    const std::string path = parse(first.output)["path"].GetString();
    const std::string before = readTextFile(path);

    CliRun second =
            run({"record", "--output", "0", "--file", "same.rec", "--frames", "3", "--json"});
    EXPECT_EQ(1, second.exitStatus);
    rapidjson::Document report = parse(second.output);
    ASSERT_TRUE(report.IsObject()) << second.output;
    EXPECT_EQ(-EEXIST, report["result"].GetInt());
    EXPECT_EQ(path + " exists already; a recording never overwrites a file: give another --file",
              std::string(report["hint"].GetString()));
    EXPECT_EQ(before, readTextFile(path));
}

TEST_F(RecordCliTest, RecordRefusesOptionsThatCannotWorkTogether) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
            {{"record", "--output", "0", "--rolling-size", "4096"}, "--output 2"},
            {{"record", "--output", "1", "--file", "ring.rec"}, "--file needs --output 0 or 2"},
            {{"record", "--output", "2", "--save", "--seconds", "3"}, "excludes"},
            {{"record", "--output", "0", "--frames", "0"}, "--frames: 0 is outside 1.."},
            {{"restore", "1", "--stop", "--seconds", "2"}, "excludes"},
    };
    for (const auto& [args, reason] : refusals) {
        SCOPED_TRACE(reason);
        std::vector<std::string> withJson = args;
        withJson.push_back("--json");
        CliRun refused = run(withJson);
        EXPECT_EQ(2, refused.exitStatus);
        EXPECT_NE(std::string::npos, refused.output.find(reason)) << refused.output;
    }
    EXPECT_TRUE(mService.logLines("new client is registered").empty()) << mService.log();
}

TEST_F(RecordCliTest, RecordPrintsProgressAndNoticesTheServiceDying) {
    std::string errors = mScratch.file("stderr");
    ChildProcess cli;
    ASSERT_TRUE(startCli(&cli, {"record", "--output", "0", "--json"}, errors));
    // Without a terminal, a progress line comes every few seconds.
    ASSERT_TRUE(waitUntil(
            [&] { return readTextFile(errors).find("recording: 5 s") != std::string::npos; },
            std::chrono::seconds(30)))
            << readTextFile(errors);

    mService.process().kill(SIGKILL);
    mService.process().waitForExit();
    std::string output = cli.readAll();
    EXPECT_EQ(3, cli.waitForExit()) << output << readTextFile(errors);
    rapidjson::Document report = parse(output);
    ASSERT_TRUE(report.IsObject()) << output;
    EXPECT_STREQ("the service has gone while recording", report["error"].GetString());
}

TEST_F(RecordCliTest, SavedSessionIsListedRestoredWithWhatItRecordedAndForgotten) {
    CliRun saved = run({"record", "--output", "2", "--file", "saved.rec", "--rolling-size",
                        "1048576", "--save", "--json"});
    ASSERT_EQ(0, saved.exitStatus) << saved.output << mService.log();
    const int id = parse(saved.output)["sessionId"].GetInt();
    const std::string path = realPath(mService.recordingsDir()) + "/saved.rec";

    CliRun listed = run({"sessions", "--json"});
    ASSERT_EQ(0, listed.exitStatus) << listed.output;
    rapidjson::Document sessions = parse(listed.output);
    ASSERT_TRUE(sessions.IsObject()) << listed.output;
    ASSERT_EQ(1u, sessions["sessions"].Size()) << listed.output;
    EXPECT_EQ(id, sessions["sessions"][0]["id"].GetInt());
    EXPECT_EQ(path, sessions["sessions"][0]["path"].GetString());

    // The saved session blocks a second rolling log; the refusal says where to look.
    std::string errors = mScratch.file("stderr");
    CliRun blocked = run({"record", "--output", "2", "--seconds", "1"}, errors);
    EXPECT_EQ(1, blocked.exitStatus);
    EXPECT_NE(std::string::npos, readTextFile(errors).find("panelsquire sessions lists it"))
            << readTextFile(errors);

    CliRun restored = run({"restore", std::to_string(id), "--stop", "--json"});
    ASSERT_EQ(0, restored.exitStatus) << restored.output << mService.log();
    rapidjson::Document report = parse(restored.output);
    ASSERT_TRUE(report.IsObject()) << restored.output;
    EXPECT_EQ(path, report["path"].GetString());
    EXPECT_GT(report["frames"].GetInt(), 0);
    EXPECT_EQ(0, report["writeErrors"].GetInt());

    // Taken over: no longer listed, and a second restore says the session is gone.
    EXPECT_EQ(0u, parse(run({"sessions", "--json"}).output)["sessions"].Size());
    CliRun again = run({"restore", std::to_string(id), "--stop"}, errors);
    EXPECT_EQ(1, again.exitStatus);
    EXPECT_NE(std::string::npos, readTextFile(errors).find("panelsquire sessions lists those"))
            << readTextFile(errors);
}

TEST_F(RecordCliTest, SessionsOfAServiceThatStoppedAreDropped) {
    CliRun saved = run({"record", "--output", "2", "--file", "gone.rec", "--rolling-size",
                        "1048576", "--save", "--json"});
    ASSERT_EQ(0, saved.exitStatus) << saved.output << mService.log();
    ASSERT_EQ(1u, parse(run({"sessions", "--json"}).output)["sessions"].Size());

    // The service takes its saved sessions along when it stops.
    ASSERT_EQ(0, mService.stop()) << mService.log();
    CliRun listed = run({"sessions", "--json"});
    ASSERT_EQ(0, listed.exitStatus) << listed.output;
    EXPECT_EQ(0u, parse(listed.output)["sessions"].Size()) << listed.output;
    EXPECT_EQ(std::string::npos, readTextFile(mState.file("sessions.json")).find("gone.rec"));
}

// A service killed outright cannot take its sessions along; the one started in its place
// has none of them, whatever its socket's inode.
TEST_F(RecordCliTest, SessionsOfAServiceKilledAndStartedAgainAreDropped) {
    CliRun saved = run({"record", "--output", "2", "--file", "killed.rec", "--rolling-size",
                        "1048576", "--save", "--json"});
    ASSERT_EQ(0, saved.exitStatus) << saved.output << mService.log();
    ASSERT_EQ(1u, parse(run({"sessions", "--json"}).output)["sessions"].Size());

    mService.process().kill(SIGKILL);
    mService.process().waitForExit();
    ASSERT_TRUE(mService.start()) << mService.log();
    // The dead service's socket is still there until the new one binds in its place.
    ASSERT_TRUE(waitUntil([&] {
        const std::string log = mService.log();
        const std::string serving = "panelsquire-service: serving in";
        return log.find(serving) != log.rfind(serving);
    })) << mService.log();
    CliRun listed = run({"sessions", "--json"});
    ASSERT_EQ(0, listed.exitStatus) << listed.output;
    EXPECT_EQ(0u, parse(listed.output)["sessions"].Size()) << listed.output;
    EXPECT_EQ(std::string::npos, readTextFile(mState.file("sessions.json")).find("killed.rec"));
}

TEST(RecordWriteFailureTest, FailedWritesMakeRecordFail) {
    // The service may write no file past a few hundred KiB; the signal is ignored, so each
    // write past the limit fails with EFBIG instead.
    ServiceProcess service;
    ASSERT_TRUE(service.start({"--log-level", "4"},
                              {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 400; exec \"$@\"", "sh"}))
            << service.log();
    TempDir state("panelsquire-state");
    ChildProcess cli;
    ASSERT_TRUE(cli.start(service.cli({"record", "--output", "0", "--frames", "400", "--json"}), "",
                          {"PANELSQUIRE_STATE_DIR=" + state.path()}));
    std::string output = cli.readAll();
    EXPECT_EQ(1, cli.waitForExit()) << output << service.log();
    rapidjson::Document report;
    report.Parse(output.c_str());
    ASSERT_TRUE(report.IsObject()) << output;
    EXPECT_FALSE(report["ok"].GetBool());
    EXPECT_STREQ("record", report["failedStep"].GetString());
    EXPECT_NE(std::string::npos, std::string(report["error"].GetString()).find("failed")) << output;
    EXPECT_EQ(0, service.stop());
}

}  // namespace
}  // namespace panelsquire_test
