/*
 * Copyright 2026 The PanelSquire Authors
 *
 * panelsquire param and config against the real service: parameters with their ranges, the
 * configuration saved, loaded and compared on the client's side in every form it takes, and
 * the controller's own reasons for a refusal.
 */

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/CliFixture.h"

namespace panelsquire_test {
namespace {

using ConfigCliTest = CliTest;

// Drives the param and config subcommands against a real service and compares configurations in
// four forms: the saved file, the binary block, the map printed by config show, and a recording.
// Tests usually capture a configuration, change touchThreshold from its default of 200, and then
// check which values the client names. Each test has a service of its own, so a change does not
// carry over to the next. writeTextFile supplies the input files; it replaces earlier content and
// closes its stream on return, so the client started afterwards reads the whole text.
void writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

TEST_F(ConfigCliTest, ParametersAreListedReadAndWrittenWithTheirRanges) {
    CliRun list = run({"param", "list", "--json"});
    ASSERT_EQ(0, list.exitStatus) << list.output << mService.log();
    rapidjson::Document listed = parse(list.output);
    ASSERT_TRUE(listed.IsObject()) << list.output;
    // A reference into the parsed document, so listed has to live as long as it is used.
    const rapidjson::Value& threshold = listed["params"]["touchThreshold"];
    EXPECT_EQ(20, threshold["min"].GetInt());
    EXPECT_EQ(4000, threshold["max"].GetInt());
    EXPECT_EQ(200, threshold["default"].GetInt());
    EXPECT_EQ(200, threshold["value"].GetInt());

    std::string errors = mScratch.file("stderr");
    CliRun refused = run({"param", "set", "touchThreshold", "9999"}, errors);
    // 9999 is a well-formed number, so the command line itself is accepted; the range refuses it,
    // with status 1 and not 2.
    EXPECT_EQ(1, refused.exitStatus);
    EXPECT_NE(std::string::npos,
              readTextFile(errors).find("touchThreshold 9999 is outside 20..4000"))
            << readTextFile(errors);

    CliRun set = run({"param", "set", "touchThreshold", "250", "--json"});
    ASSERT_EQ(0, set.exitStatus) << set.output;
    // No recording is running in this test, so the new value has nothing to wait for.
    EXPECT_FALSE(parse(set.output)["waitsForRecordings"].GetBool());
    CliRun get = run({"param", "get", "touchThreshold"});
    EXPECT_EQ(0, get.exitStatus);
    EXPECT_NE(std::string::npos, get.output.find("value: 250")) << get.output;
    EXPECT_NE(std::string::npos, get.output.find("max: 4000")) << get.output;

    // The doubled h is intended: the name must not exist, and the message has to repeat it as
    // typed.
    CliRun unknown = run({"param", "get", "touchThreshhold"}, errors);
    EXPECT_EQ(1, unknown.exitStatus);
    EXPECT_NE(std::string::npos, readTextFile(errors).find("no parameter touchThreshhold"));
}

// Changing rows while a recording runs is accepted, not refused: the status is 0, the output says
// that the change waits, and a note explains until when.
TEST_F(ConfigCliTest, ParamSetSaysWhenANewShapeWaitsForRunningRecordings) {
    ChildProcess recorder;
    ASSERT_TRUE(startCli(&recorder, {"record", "--output", "0", "--json"}));
    // The parameter must be set while the recording is running; without this wait it could be set
    // first and have nothing to wait for.
    ASSERT_TRUE(mService.waitForLog("startRecord for " + std::to_string(recorder.pid())))
            << mService.log();

    std::string errors = mScratch.file("stderr");
    CliRun set = run({"param", "set", "rows", "24"}, errors);
    EXPECT_EQ(0, set.exitStatus) << set.output;
    EXPECT_NE(std::string::npos, set.output.find("waitsForRecordings: true")) << set.output;
    EXPECT_NE(std::string::npos,
              readTextFile(errors).find("waits until the running recordings stop"));

    // The recorder was given no end of its own, so it has to be interrupted before the fixture
    // stops the service.
    recorder.kill(SIGINT);
    EXPECT_EQ(0, recorder.waitForExit());
}

TEST_F(ConfigCliTest, ConfigShowPrintsAConfigurationFileAndNothingElse) {
    CliRun show = run({"config", "show"});
    ASSERT_EQ(0, show.exitStatus) << show.output;
    rapidjson::Document map = parse(show.output);
    ASSERT_TRUE(map.IsObject()) << show.output;
    // The count shows that the output is the bare configuration, without report fields such as ok,
    // so it can be saved and loaded as it stands.
    EXPECT_EQ(12u, map.MemberCount());
    EXPECT_EQ(200, map["touchThreshold"].GetInt());

    // As the documentation says: dumped, edited, reloaded.
    std::string edited = show.output;
    // 21 is the length of the text being replaced: 16 for the quoted name, 2 for the colon and
    // space, 3 for 200. This relies on the printed spacing; if the text were not found, replace
    // would throw std::out_of_range.
    edited.replace(edited.find("\"touchThreshold\": 200"), 21, "\"touchThreshold\": 300");
    writeTextFile(mService.configDir() + "/mine.json", edited);
    ASSERT_EQ(0, run({"config", "reload", "mine.json"}).exitStatus) << mService.log();
    EXPECT_NE(std::string::npos, run({"param", "get", "touchThreshold"}).output.find("value: 300"));
}

TEST_F(ConfigCliTest, VerifyNamesTheOneChangedParameterInEveryFormOfConfiguration) {
    const std::string saved = mScratch.file("saved.json");
    const std::string block = mScratch.file("block.bin");
    const std::string map = mScratch.file("map.json");
    ASSERT_EQ(0, run({"config", "save", saved}).exitStatus) << mService.log();
    ASSERT_EQ(0, run({"config", "get", "--out", block}).exitStatus);
    writeTextFile(map, run({"config", "show"}).output);
    // The recording ends by itself after 3 frames. It is made while touchThreshold is still 200,
    // as the other three files are, so all four describe the same configuration.
    CliRun recorded = run({"record", "--output", "0", "--frames", "3", "--json"});
    ASSERT_EQ(0, recorded.exitStatus) << recorded.output;
    const std::string recording = parse(recorded.output)["path"].GetString();

    // Nothing has changed yet, so verify must pass; this ties the difference found later to the
    // param set that follows.
    ASSERT_EQ(0, run({"config", "verify", saved}).exitStatus);
    ASSERT_EQ(0, run({"param", "set", "touchThreshold", "250"}).exitStatus);
    for (const std::string& file : {saved, block, map, recording}) {
        SCOPED_TRACE(file);
        CliRun verify = run({"config", "verify", file, "--json"});
        EXPECT_EQ(1, verify.exitStatus) << verify.output;
        rapidjson::Document report = parse(verify.output);
        ASSERT_TRUE(report.IsObject()) << verify.output;
        EXPECT_FALSE(report["same"].GetBool());
        // One difference exactly, so no form may lose or round another parameter on its way
        // through the file.
        ASSERT_EQ(1u, report["differences"].Size()) << verify.output;
        const rapidjson::Value& difference = report["differences"][0];
        EXPECT_STREQ("touchThreshold", difference["name"].GetString());
        // a is the value in the file, b the one now running.
        EXPECT_EQ(200, difference["a"].GetInt());
        EXPECT_EQ(250, difference["b"].GetInt());
    }
    // Any two of them: the same configuration in different forms.
    EXPECT_EQ(0, run({"config", "diff", saved, block}).exitStatus);
    EXPECT_EQ(0, run({"config", "diff", recording, map}).exitStatus);
    // With a single file, diff compares it with the running configuration, and like verify it
    // reports a difference through status 1.
    CliRun diff = run({"config", "diff", saved});
    EXPECT_EQ(1, diff.exitStatus);
    EXPECT_NE(std::string::npos,
              diff.output.find("touchThreshold: 200 in " + saved + ", 250 in the running"))
            << diff.output;

    // Loaded back, the saved file is what runs, checksum and all.
    CliRun load = run({"config", "load", saved, "--json"});
    ASSERT_EQ(0, load.exitStatus) << load.output << mService.log();
    EXPECT_TRUE(parse(load.output)["checksumMatches"].GetBool()) << load.output;
    EXPECT_EQ(0, run({"config", "verify", saved}).exitStatus);
}

TEST_F(ConfigCliTest, FilesThatAreNotWhatTheCommandTakesAreRefusedByName) {
    const std::string json = mScratch.file("config.json");
    writeTextFile(json, R"({"touchThreshold":9999})");
    const std::string small = mScratch.file("small.bin");
    writeTextFile(small, std::string(30, 'x'));
    const std::string fifo = mScratch.file("fifo");
    // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends. Both
    // have to be refused for their file type, or the client would hang.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string saved = mScratch.file("saved.json");
    // Serves twice: as the existing file that save must not overwrite, and as the reference for
    // the check at the end.
    ASSERT_EQ(0, run({"config", "save", saved}).exitStatus);

    // The same JSON file is refused for two reasons: set rejects its form, since it wants a binary
    // block, while load accepts the form and rejects the value. The small file has 30 of the 60
    // bytes needed.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
            {{"config", "set", json}, "holds JSON, not a parameter block"},
            {{"config", "set", small}, "holds 30 bytes; the controller's parameter block has 60"},
            {{"config", "set", fifo}, "is not a regular file"},
            {{"config", "set", "/dev/zero"}, "is not a regular file"},
            {{"config", "save", saved}, "exists already"},
            {{"config", "load", json}, "touchThreshold 9999 is outside 20..4000"},
            {{"config", "verify", small}, "neither a configuration file"},
    };
    std::string errors = mScratch.file("stderr");
    for (const auto& [args, reason] : refusals) {
        SCOPED_TRACE(reason);
        // The cases share one error file, so it is emptied first; a text left by an earlier case
        // can't satisfy a later one.
        truncate(errors.c_str(), 0);
        CliRun refused = run(args, errors);
        EXPECT_EQ(1, refused.exitStatus);
        EXPECT_NE(std::string::npos, readTextFile(errors).find(reason)) << readTextFile(errors);
    }
    // Nothing of it reached the running configuration.
    EXPECT_EQ(0, run({"config", "verify", saved}).exitStatus);
}

// The file lies in the service's configuration directory, because reload is given a bare name. The
// message must carry the file, the parameter and its range as well as the errno, which for ERANGE
// on Linux is 34.
TEST_F(ConfigCliTest, ReloadPrintsTheControllersReason) {
    writeTextFile(mService.configDir() + "/bad.json", R"({"touchThreshold":9999})");
    std::string errors = mScratch.file("stderr");
    CliRun reload = run({"config", "reload", "bad.json"}, errors);
    EXPECT_EQ(1, reload.exitStatus);
    EXPECT_NE(std::string::npos,
              readTextFile(errors).find("bad.json: touchThreshold 9999 is outside 20..4000 "
                                        "(ERANGE (-34)"))
            << readTextFile(errors);
}

}  // namespace
}  // namespace panelsquire_test
