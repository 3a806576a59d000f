/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The panelsquire client against the real service: what a script sees (exit status, JSON,
 * result code names) and what a tuning engineer sees.
 */

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/e2e/CliFixture.h"

namespace panelsquire_test {
namespace {

using CliEndToEndTest = CliTest;

// Runs the client as a child process against a service started afresh for each test, and checks
// what a caller gets: exit status, output, and the error text caught in a file. Status 0 means
// success, 1 a failed operation, 2 a wrong command line and 3 an unreachable service. With --json
// the output is parsed into a report, which has to be an object before its fields are read. Some
// tests also look for the client's pid in the service's log, to match both sides of one call. The
// last test does without the fixture, because it needs no service to be there.
TEST_F(CliEndToEndTest, RecordsForSomeSecondsAndReportsAsJson) {
    CliRun recorded =
            run({"--json", "record", "--output", "0", "--file", "cli.rec", "--seconds", "1"});
    ASSERT_EQ(0, recorded.exitStatus) << recorded.output << mService.log();
    rapidjson::Document report = parse(recorded.output);
    // rapidjson asserts when a member is looked up in something that is not an object, so this
    // check ends the test with the output shown instead of aborting the program.
    ASSERT_TRUE(report.IsObject()) << recorded.output;
    EXPECT_TRUE(report["ok"].GetBool());
    EXPECT_EQ(0, report["output"].GetInt());
    // The pid the service saw is the client's.
    int pid = report["pid"].GetInt();
    // Exactly one line for this pid: the client registered once and, below, stopped its recording
    // once.
    EXPECT_EQ(1u, mService.logLines("new client is registered for " + std::to_string(pid)).size());
    EXPECT_EQ(1u, mService.logLines("stop recording for " + std::to_string(pid)).size());
    // The live count came through the shared ring.
    EXPECT_GT(report["frames"].GetInt(), 0);

    // The file holds what was recorded, closed with its end packet.
    CliRun inspected = run({"--json", "inspect", mService.recordingsDir() + "/cli.rec"});
    ASSERT_EQ(0, inspected.exitStatus) << inspected.output;
    rapidjson::Document document = parse(inspected.output);
    ASSERT_TRUE(document.IsObject()) << inspected.output;
    ASSERT_EQ(1u, document["recordings"].Size()) << inspected.output;
    const rapidjson::Value& summary = document["recordings"][0];
    // The file may hold more frames than the client counted live, but not fewer.
    EXPECT_GE(summary["frames"].GetInt(), report["frames"].GetInt());
    // Each frame of the emulated panel comes with its truth.
    EXPECT_EQ(summary["frames"].GetInt(), summary["truthPackets"].GetInt());
    EXPECT_EQ(1, summary["statePackets"].GetInt());
    // Each frame brings two packets, itself and its truth. The 3 covers the packets written once
    // per recording, among them the state packet and the end packet. With 60 frames that makes 2 *
    // 60 + 3 = 123.
    EXPECT_EQ(2 * summary["frames"].GetInt() + 3, summary["packets"].GetInt());
    EXPECT_TRUE(summary["ended"].GetBool());
}

TEST_F(CliEndToEndTest, InspectRefusesABrokenRecording) {
    std::string path = mScratch.file("broken.rec");
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    const uint32_t header[3] = {0x0000A001, 0, 4096};  // claims more than the file holds
    fwrite(header, sizeof(header), 1, file);
    // Closing flushes the buffered 12 bytes to disk; before that the child process could find an
    // empty file.
    fclose(file);
    CliRun inspected = run({"--json", "inspect", path});
    EXPECT_EQ(1, inspected.exitStatus);
    EXPECT_FALSE(parse(inspected.output)["ok"].GetBool()) << inspected.output;
}

// Each run is a process of its own, so the second knows about the recording through saved state
// alone. Both get the same private state directory from the fixture, which is where restore can
// find the session.
TEST_F(CliEndToEndTest, SavedRecordingIsRestoredAndStoppedByAnotherProcess) {
    CliRun saved = run({"--json", "record", "--output", "2", "--file", "rolling.rec",
                        "--rolling-size", "1048576", "--save"});
    ASSERT_EQ(0, saved.exitStatus) << saved.output << mService.log();
    rapidjson::Document report = parse(saved.output);
    ASSERT_TRUE(report.IsObject()) << saved.output;
    int sessionId = report["sessionId"].GetInt();
    // The session is known by the pid of the client that saved it, and that process has already
    // exited when restore runs.
    EXPECT_EQ(report["pid"].GetInt(), sessionId);

    CliRun restored = run({"--json", "restore", std::to_string(sessionId), "--stop"});
    EXPECT_EQ(0, restored.exitStatus) << restored.output << mService.log();
    EXPECT_TRUE(parse(restored.output)["ok"].GetBool());
}

// One failure seen in both forms: a sentence in the error text, and separate fields under --json.
// The code 0x40000000 is 1073741824, which still fits an int, so GetInt can read it.
TEST_F(CliEndToEndTest, FailureExitsNonZeroWithTheResultCodesName) {
    std::string errors = mScratch.file("stderr");
    // The error text goes to a file because CliRun has room for just one output stream.
    CliRun text = run({"restore", "999999", "--stop"}, errors);
    EXPECT_EQ(1, text.exitStatus);
    EXPECT_NE(std::string::npos,
              readTextFile(errors).find("restoreSession failed: RESULT_FAILURE (0x40000000)"))
            << readTextFile(errors);

    CliRun json = run({"--json", "restore", "999999", "--stop"});
    EXPECT_EQ(1, json.exitStatus);
    rapidjson::Document report = parse(json.output);
    ASSERT_TRUE(report.IsObject()) << json.output;
    EXPECT_FALSE(report["ok"].GetBool());
    EXPECT_STREQ("restoreSession", report["failedStep"].GetString());
    EXPECT_EQ(0x40000000, report["result"].GetInt());
    EXPECT_STREQ("RESULT_FAILURE (0x40000000)", report["resultName"].GetString());
}

TEST_F(CliEndToEndTest, DebugCommandRunsAtTheGivenAccessLevel) {
    CliRun info = run({"--json", "command", R"({"debugCommand":{"action":"info"}})"});
    ASSERT_EQ(0, info.exitStatus) << info.output << mService.log();
    // The outer response is the client's field for the service's answer; the inner one belongs to
    // the answer itself.
    EXPECT_EQ(0, parse(info.output)["response"]["response"]["status"].GetInt()) << info.output;

    // The command is one argument holding raw JSON, and no shell is involved that would need it
    // quoted. The same text is sent at both levels, so the level alone decides between refusal and
    // success.
    const char* write =
            R"({"debugCommand":{"action":"writeParam","parameters":{"name":"touchThreshold","value":250}}})";
    std::string errors = mScratch.file("stderr");
    CliRun refused = run({"command", "--level", "0", write}, errors);
    EXPECT_EQ(1, refused.exitStatus);
    EXPECT_NE(std::string::npos, readTextFile(errors).find("EPERM")) << readTextFile(errors);

    CliRun written = run({"--json", "command", "--level", "100", write});
    EXPECT_EQ(0, written.exitStatus) << written.output << mService.log();
}

// A negative errno from the service is shown by its name, number and text. On Linux ENOENT is 2,
// hence -2.
TEST_F(CliEndToEndTest, FrameworkErrorIsNamedByItsErrno) {
    std::string errors = mScratch.file("stderr");
    CliRun reload = run({"config", "reload", "no-such-file.json"}, errors);
    EXPECT_EQ(1, reload.exitStatus);
    const std::string said = readTextFile(errors);
    // Position 0 means the message starts with the program's name and the failed step, with
    // nothing printed before it.
    EXPECT_EQ(0u, said.find("panelsquire: reloadConfig failed: ")) << said;
    EXPECT_NE(std::string::npos, said.find("(ENOENT (-2): No such file or directory)")) << said;
}

// Help can be asked for with --help, with -h, or with help followed by the subcommand's path.
// Nested subcommands answer for themselves: config show prints its own usage, not that of config.
TEST_F(CliEndToEndTest, EverySubcommandHasHelpInEveryForm) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> helps = {
            {{"--help"}, "Usage: panelsquire"},
            {{"record", "-h"}, "Usage: panelsquire record"},
            {{"restore", "--help"}, "Usage: panelsquire restore"},
            {{"config", "-h"}, "Usage: panelsquire config"},
            {{"config", "show", "-h"}, "Usage: panelsquire config show"},
            {{"help", "config", "set"}, "Usage: panelsquire config set"},
            {{"help", "command"}, "Usage: panelsquire command"},
            {{"event", "--help"}, "Usage: panelsquire event"},
            {{"packet-size", "-h"}, "Usage: panelsquire packet-size"},
            {{"inspect", "-h"}, "Usage: panelsquire inspect"},
    };
    for (const auto& [args, usage] : helps) {
        SCOPED_TRACE(usage);
        CliRun help = run(args);
        EXPECT_EQ(0, help.exitStatus);
        EXPECT_NE(std::string::npos, help.output.find(usage)) << help.output;
    }
    // The record output the help lists includes the shared ring.
    EXPECT_NE(std::string::npos, run({"help", "record"}).output.find("1 shared ring"));
}

// Wrong arguments give status 2, which keeps them apart from the 1 of an operation that was tried
// and failed. The reason names the argument and, for a number, the range it missed.
TEST_F(CliEndToEndTest, WrongCommandLinesAreRefusedWithTheReason) {
    // Parsing and range are separate checks: zero and \" -1\", with its leading space, are refused
    // as no whole numbers, while 0 seconds is a number and fails the range that starts at 1. The
    // texts are searched for as parts of the message, so wording around them may change.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
            {{"record", "--output", "0", "--level", "300"}, "--level: 300 is outside 0..255"},
            {{"record", "--output=zero"}, "--output: zero is not a whole number"},
            {{"record", "--output", "0", "--seconds", " -1"}, "-1 is not a whole number"},
            {{"record", "--output", "0", "--seconds", "0"}, "--seconds: 0 is outside 1.."},
            {{"record", "--output", "3"}, "--output: 3 is outside 0..2"},
            {{"record"}, "--output is required"},
            {{"command", "--level=256", "{}"}, "--level: 256 is outside 0..255"},
            {{"event", "1"}, "B is required"},
            {{"config"}, "config needs a subcommand"},
            {{"config", "nope"}, "nope"},
            {{"help", "nope"}, "no subcommand nope"},
            {{"frobnicate"}, "frobnicate"},
    };
    std::string errors = mScratch.file("stderr");
    for (const auto& [args, reason] : refusals) {
        SCOPED_TRACE(reason);
        CliRun text = run(args, errors);
        EXPECT_EQ(2, text.exitStatus);
        EXPECT_NE(std::string::npos, readTextFile(errors).find(reason)) << readTextFile(errors);

        // Under --json, given last, the refusal is a JSON object on stdout.
        std::vector<std::string> withJson = args;
        // Standing after the faulty argument, --json must still take effect although the command
        // line is refused.
        withJson.push_back("--json");
        CliRun json = run(withJson);
        EXPECT_EQ(2, json.exitStatus);
        rapidjson::Document report = parse(json.output);
        ASSERT_TRUE(report.IsObject()) << json.output;
        EXPECT_FALSE(report["ok"].GetBool());
        EXPECT_NE(std::string::npos, std::string(report["error"].GetString()).find(reason))
                << json.output;
    }
}

// Options such as --json are accepted behind the subcommand as well as before it, and --name=value
// means the same as --name value.
TEST_F(CliEndToEndTest, GlobalOptionsFollowTheSubcommandAndValuesFollowAnEqualsSign) {
    CliRun size = run({"packet-size", "--json", "--socket-dir=" + mService.socketDir()});
    ASSERT_EQ(0, size.exitStatus) << size.output;
    EXPECT_GT(parse(size.output)["packetSize"].GetInt(), 0) << size.output;

    // Reading the file name back shows that the value was split at the equals sign and not taken
    // along with it.
    CliRun recorded = run({"record", "--output=0", "--file=equals.rec", "--seconds=1", "--json"});
    ASSERT_EQ(0, recorded.exitStatus) << recorded.output << mService.log();
    EXPECT_STREQ("equals.rec", parse(recorded.output)["file"].GetString()) << recorded.output;
}

// None of these calls needs a recording to be started first; each run is a fresh client that asks
// once and exits.
TEST_F(CliEndToEndTest, CallsThatNeedNoRecordAnswer) {
    CliRun size = run({"--json", "packet-size"});
    ASSERT_EQ(0, size.exitStatus) << size.output;
    EXPECT_GT(parse(size.output)["packetSize"].GetInt(), 0);

    CliRun event = run({"--json", "event", "1", "0"});
    EXPECT_EQ(0, event.exitStatus) << event.output << mService.log();

    CliRun show = run({"--json", "config", "show"});
    ASSERT_EQ(0, show.exitStatus) << show.output << mService.log();
    EXPECT_TRUE(parse(show.output)["config"].IsObject()) << show.output;

    // The parameter block read out and written back unchanged.
    std::string block = mScratch.file("block.bin");
    CliRun get = run({"--json", "config", "get", "--out", block});
    ASSERT_EQ(0, get.exitStatus) << get.output;
    // set takes exactly what get wrote, so the two have to agree on the block's form.
    CliRun set = run({"--json", "config", "set", block});
    EXPECT_EQ(0, set.exitStatus) << set.output << mService.log();
}

TEST_F(CliEndToEndTest, CtrlCStopsARecordingCleanly) {
    // run would wait for the client to exit, and without --seconds this recording goes on until it
    // is interrupted, so the process is handled directly.
    ChildProcess cli;
    ASSERT_TRUE(cli.start(
            mService.cli({"--json", "record", "--output", "0", "--file", "interrupted.rec"})));
    // The signal has to wait until recording has begun. Sent earlier, SIGINT could meet a client
    // that doesn't handle it yet and would simply be killed by it.
    ASSERT_TRUE(mService.waitForLog("startRecord for " + std::to_string(cli.pid())))
            << mService.log();
    cli.kill(SIGINT);
    std::string output = cli.readAll();
    // Status 0 shows that the client caught the signal and left by its normal path, with a
    // complete report behind it.
    EXPECT_EQ(0, cli.waitForExit()) << output;
    EXPECT_TRUE(parse(output)["ok"].GetBool()) << output;
    EXPECT_EQ(1u, mService.logLines("stop recording for " + std::to_string(cli.pid())).size());
}

// An empty directory holds no socket to connect to. The command line is put together by hand,
// since the fixture's helper needs a service, and the result is status 3 with a report that still
// parses.
TEST(CliWithoutServiceTest, NoServiceIsReportedAsUnreachable) {
    TempDir empty;
    ChildProcess cli;
    ASSERT_TRUE(cli.start(
            {PANELSQUIRE_CLI_PATH, "--socket-dir", empty.path(), "--json", "packet-size"}));
    std::string output = cli.readAll();
    EXPECT_EQ(3, cli.waitForExit());
    rapidjson::Document report;
    report.Parse(output.c_str());
    ASSERT_TRUE(report.IsObject()) << output;
    EXPECT_FALSE(report["ok"].GetBool());
}

}  // namespace
}  // namespace panelsquire_test
