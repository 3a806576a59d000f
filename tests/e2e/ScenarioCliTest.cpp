/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Through the real service and the client: the quiet panel, a script whose truth the
 * recording carries, markers that inspect lists, and the self-test finding planted defects.
 */

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <recordingformat/RecordingReader.h>
#include "tests/e2e/CliFixture.h"

namespace panelsquire_test {
namespace {

using recordingformat::AnnotatedFrame;

// The tests set the panel through the client, record it, and compare the recorded touches and
// truth with what was asked for.
class ScenarioCliTest : public CliTest {
  protected:
    // The temporary stream closes at the end of its statement, so the text is complete on disk
    // when the path is handed to the client. A second call with the same name replaces the
    // content.
    std::string writeScratch(const std::string& name, const std::string& text) {
        const std::string path = mScratch.file(name);
        std::ofstream(path) << text;
        return path;
    }

    // Reads the frames with their annotations, the truth among them. EXPECT is used because the
    // function returns a value, so a failed read still hands back whatever was gathered.
    std::vector<AnnotatedFrame> framesOf(const std::string& name) {
        std::vector<AnnotatedFrame> frames;
        EXPECT_EQ(0, recordingformat::readAnnotatedFrames(
                             {mService.recordingsDir() + "/" + name}, [&](const AnnotatedFrame& f) {
                                 frames.push_back(f);
                                 return true;
                             }));
        return frames;
    }

    // Returns after the client has finished, so framesOf can read the file straight away. The
    // count is a minimum: the callers accept more frames than they asked for.
    void record(const std::string& name, int frames) {
        CliRun recorded = run({"--json", "record", "--output", "0", "--file", name, "--frames",
                               std::to_string(frames)});
        ASSERT_EQ(0, recorded.exitStatus) << recorded.output << mService.log();
    }
};

TEST_F(ScenarioCliTest, AQuietPanelHasNoTouchAndAScriptIsWhatTheTruthSays) {
    CliRun quiet = run({"--json", "scenario", "quiet"});
    ASSERT_EQ(0, quiet.exitStatus) << quiet.output;
    record("quiet.rec", 20);
    std::vector<AnnotatedFrame> frames = framesOf("quiet.rec");
    ASSERT_GE(frames.size(), 20u);
    for (const AnnotatedFrame& f : frames) {
        // Checked before the contacts, since an empty list would also come from a frame that
        // carries no truth at all.
        ASSERT_TRUE(f.hasTruth);
        EXPECT_TRUE(f.truth.contacts.empty()) << "frame " << f.frame.header.number;
        EXPECT_TRUE(f.frame.touches.empty());
    }

    // Neither stroke may end while the recording runs: the loop below expects both contacts in all
    // frames.
    const std::string script = writeScratch("script.json", R"({"strokes": [
        {"type": "hold", "x": 3, "y": 4, "strength": 700},
        {"type": "palm", "x": 10, "y": 20, "ms": 0}]})");
    CliRun set = run({"--json", "scenario", script});
    ASSERT_EQ(0, set.exitStatus) << set.output;
    rapidjson::Document answer = parse(set.output);
    EXPECT_STREQ("script", answer["scenario"].GetString());
    EXPECT_EQ(2, answer["strokes"].GetInt());
    record("script.rec", 20);
    frames = framesOf("script.rec");
    ASSERT_GE(frames.size(), 20u);
    for (const AnnotatedFrame& f : frames) {
        ASSERT_TRUE(f.hasTruth);
        // Fatal, because the lines below index contacts 0 and 1.
        ASSERT_EQ(f.truth.contacts.size(), 2u);
        // Truth positions count 256 steps per node, so x 3 is stored as 768 and y 4 as 1024.
        EXPECT_EQ(f.truth.contacts[0].x, 3 * 256);
        EXPECT_EQ(f.truth.contacts[0].y, 4 * 256);
        EXPECT_EQ(f.truth.contacts[0].strength, 700);
        EXPECT_EQ(f.truth.contacts[1].kind, recordingformat::TruthKind::kPalm);
    }

    // touch adds a stroke on top; clear lifts it.
    CliRun tapped = run({"--json", "touch", "tap", "5", "6", "--strength", "400", "--ms", "5000"});
    ASSERT_EQ(0, tapped.exitStatus) << tapped.output;
    // The tap's 5000 ms outlast this short recording, so it is still down in the last frame: two
    // script strokes and the tap make 3. After touch clear the last frame is back to 2, so clear
    // leaves the script's own strokes alone.
    record("tapped.rec", 5);
    EXPECT_EQ(framesOf("tapped.rec").back().truth.contacts.size(), 3u);
    ASSERT_EQ(0, run({"touch", "clear"}).exitStatus);
    record("cleared.rec", 5);
    EXPECT_EQ(framesOf("cleared.rec").back().truth.contacts.size(), 2u);
}

TEST_F(ScenarioCliTest, BadScriptsAreRefusedWithTheirReason) {
    // One bad script and a part of the answer it must get. The cases go from a file that isn't
    // there, through text that isn't JSON, to strokes with a missing or unknown field.
    struct Case {
        std::string file;
        std::string says;
    } cases[] = {
            {mScratch.file("missing.json"), "missing.json"},
            {writeScratch("broken.json", "{\"strokes\": ["), "is no JSON"},
            {writeScratch("stroke.json", R"([{"type": "tap", "y": 2}])"), "stroke 0 x is missing"},
            {writeScratch("kind.json", R"([{"type": "wave", "x": 1, "y": 2}])"), "type wave"},
    };
    for (const Case& c : cases) {
        CliRun refused = run({"--json", "scenario", c.file});
        EXPECT_EQ(1, refused.exitStatus) << c.file;
        EXPECT_NE(refused.output.find(c.says), std::string::npos) << refused.output;
    }
    // No scenario was accepted in this test, so info must still name the one the service ran
    // before the refusals.
    CliRun info = run({"--json", "command", R"({"debugCommand":{"action":"info"}})"});
    EXPECT_NE(info.output.find("glide"), std::string::npos) << "the scenario stayed";
}

TEST_F(ScenarioCliTest, MarkersGoIntoTheRunningRecordingAndInspectListsThem) {
    // A marker needs a running recording to go into, so this one must be refused and leave no
    // trace.
    CliRun none = run({"--json", "mark", "too early"});
    EXPECT_EQ(1, none.exitStatus);
    EXPECT_NE(none.output.find("no recording to a file runs"), std::string::npos) << none.output;

    ChildProcess recorder;
    ASSERT_TRUE(startCli(&recorder, {"--json", "record", "--output", "0", "--file", "marked.rec",
                                     "--frames", "240"}));
    // The recording starts a moment after the client does.
    CliRun marked;
    // Tries until the recording runs, with pauses of 10 ms, so up to about 2 s. A refused mark
    // writes nothing, and the loop stops at the first success, which is why exactly two markers
    // are expected later.
    for (int i = 0; i < 200; ++i) {
        marked = run({"--json", "mark", "tap here"});
        if (marked.exitStatus == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(0, marked.exitStatus) << marked.output;
    ASSERT_EQ(0, run({"mark", "lift"}).exitStatus);
    // The recording has to be finished before inspect reads it.
    recorder.readAll();
    ASSERT_EQ(0, recorder.waitForExit());

    CliRun inspected = run({"--json", "inspect", mService.recordingsDir() + "/marked.rec"});
    ASSERT_EQ(0, inspected.exitStatus) << inspected.output;
    rapidjson::Document document = parse(inspected.output);
    const rapidjson::Value& markers = document["recordings"][0]["markers"];
    ASSERT_EQ(2u, markers.Size()) << inspected.output;
    EXPECT_STREQ("tap here", markers[0]["text"].GetString());
    EXPECT_STREQ("lift", markers[1]["text"].GetString());
    // Both markers may fall on the same frame, so equal numbers are allowed.
    EXPECT_LE(markers[0]["frame"].GetUint64(), markers[1]["frame"].GetUint64());
    EXPECT_GE(markers[0]["frame"].GetUint64(),
              document["recordings"][0]["firstFrame"].GetUint64());

    CliRun text = run({"inspect", mService.recordingsDir() + "/marked.rec"});
    EXPECT_NE(text.output.find(": tap here"), std::string::npos) << text.output;
}

TEST_F(ScenarioCliTest, SelfTestFindsThePlantedDefectsAndDrawsThem) {
    // A pass before anything is planted shows that the failures found later come from the planted
    // defects.
    CliRun clean = run({"selftest"});
    EXPECT_EQ(0, clean.exitStatus) << clean.output;
    EXPECT_NE(clean.output.find("self-test: passed"), std::string::npos) << clean.output;

    for (const char* defect : {R"({"row":2,"column":3,"kind":"open"})",
                               R"({"row":10,"column":7,"kind":"noisy"})"}) {
        // defect is the whole parameters object; the two braces appended close debugCommand and
        // the outer object.
        CliRun planted = run({"--json", "command",
                              std::string(R"({"debugCommand":{"action":"plantDefect","parameters":)") +
                                      defect + "}}"});
        ASSERT_EQ(0, planted.exitStatus) << planted.output;
    }
    const std::string png = mScratch.file("map.png");
    const std::string csv = mScratch.file("map.csv");
    // A failed self-test gives status 1 but still answers with its full report and writes both
    // files.
    CliRun failed = run({"--json", "selftest", "--png", png, "--csv", csv});
    EXPECT_EQ(1, failed.exitStatus) << failed.output;
    rapidjson::Document answer = parse(failed.output);
    ASSERT_TRUE(answer.IsObject()) << failed.output;
    const rapidjson::Value& report = answer["selfTest"];
    EXPECT_FALSE(report["passed"].GetBool());
    // Collected in a set because the order of the failures doesn't matter. Comparing whole sets
    // also catches a healthy node reported by mistake, not just a planted one that was missed.
    std::set<std::tuple<int, int, std::string>> found;
    for (const auto& node : report["failures"].GetArray()) {
        found.insert({node["row"].GetInt(), node["column"].GetInt(), node["reason"].GetString()});
    }
    const std::set<std::tuple<int, int, std::string>> planted = {{2, 3, "open"},
                                                                 {10, 7, "noisy"}};
    EXPECT_EQ(found, planted);

    std::ifstream pngFile(png, std::ios::binary);
    char signature[8] = {};
    pngFile.read(signature, 8);
    // A PNG file starts with eight signature bytes, and the second to fourth are the letters PNG.
    // If the file is missing or too short, the zeroed buffer makes the comparison fail.
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    std::ifstream csvFile(csv);
    std::stringstream read;
    read << csvFile.rdbuf();
    const std::string table = read.str();
    // Row comes before column in the table. A node that passed leaves the last two fields blank,
    // as the next line expects.
    EXPECT_NE(table.find("2,3,open,0,0\n"), std::string::npos);
    EXPECT_NE(table.find("0,0,passed,,\n"), std::string::npos);
    // One line for each of the 32 * 18 = 576 nodes and one heading make 577, which also requires
    // the last line to end with a newline.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 32 * 18 + 1);

    // The picture from the run before is still at this path, so this run passes --force to write
    // there again.
    CliRun text = run({"selftest", "--png", png, "--force"});
    EXPECT_EQ(1, text.exitStatus);
    EXPECT_NE(text.output.find("row   2 column   3: open"), std::string::npos) << text.output;

    // A noise limit of 500 lets the noisy node through while the open one still fails, which
    // leaves one failure. The frame count of 8 must come back in the report, showing that the
    // file's limits were used.
    const std::string limits = writeScratch("limits.json", R"({"frames": 8, "noiseSigmaMax": 500})");
    CliRun loose = run({"--json", "selftest", "--limits", limits});
    // report refers into the old answer, so it must not be read after this assignment.
    answer = parse(loose.output);
    ASSERT_TRUE(answer.IsObject()) << loose.output;
    EXPECT_EQ(1u, answer["selfTest"]["failures"].Size()) << "the noisy node passes those limits";
    EXPECT_EQ(8, answer["selfTest"]["limits"]["frames"].GetInt());

    // 2.5 is valid JSON but no possible frame count; it must be refused, not rounded.
    const std::string bad = writeScratch("bad.json", R"({"frames": 2.5})");
    CliRun refused = run({"--json", "selftest", "--limits", bad});
    EXPECT_EQ(1, refused.exitStatus);
    EXPECT_NE(refused.output.find("not a whole number"), std::string::npos) << refused.output;

    // With the defects cleared the self-test has to pass again, so planting them left nothing
    // behind in the service.
    ASSERT_EQ(0, run({"command", R"({"debugCommand":{"action":"clearDefects"}})"}).exitStatus);
    EXPECT_EQ(0, run({"selftest"}).exitStatus);
}

}  // namespace
}  // namespace panelsquire_test
