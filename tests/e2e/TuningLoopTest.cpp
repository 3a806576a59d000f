/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The tuning loop on recordings the service made: the noise of a quiet panel, the SNR of a
 * scripted tap, the recommended thresholds written to a file and verified by retune, retune's
 * refusals and --out, a sweep that gives the same points for any number of jobs, and two
 * recordings compared node by node.
 */

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/CliFixture.h"

namespace panelsquire_test {
namespace {

// Three weak taps, below the default touchThreshold of 200, and one firm one, apart and away
// from the edges; each starts at a whole node so that its peak is its strength.
constexpr const char* kWeakTaps = R"({"strokes": [
    {"type": "tap", "at": 200, "x": 4, "y": 6, "ms": 150, "strength": 170, "kind": "weak"},
    {"type": "tap", "at": 600, "x": 12, "y": 14, "ms": 150, "strength": 180, "kind": "weak"},
    {"type": "tap", "at": 1000, "x": 8, "y": 24, "ms": 150, "strength": 900},
    {"type": "tap", "at": 1400, "x": 5, "y": 20, "ms": 150, "strength": 175, "kind": "weak"}]})";
// 2 s at 120 Hz: every tap and quiet frames around them. A --frames limit may let a frame or two
// more in, so counts are checked against what record reports it wrote.
constexpr int kWeakTapFrames = 240;

// Shared steps of the loop: choose a scenario, record it, run a client command on the result and
// read its JSON answer. Parameters and configuration set in the service stay in force for later
// recordings of the same test, so a test sets them before the recording they are meant for.
class TuningLoopTest : public CliTest {
  protected:
    std::string path(const std::string& name) { return mService.recordingsDir() + "/" + name; }

    // The stream is a temporary, closed at the end of its statement, so the text is fully written
    // before the path is handed out. Using a name again replaces the file.
    std::string scratch(const std::string& name, const std::string& text) {
        const std::string file = mScratch.file(name);
        std::ofstream(file) << text;
        return file;
    }

    // For commands whose answer does not matter, just their success. It returns void because
    // ASSERT macros need that, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test too.
    void ok(const std::vector<std::string>& args) {
        CliRun done = run(args);
        ASSERT_EQ(0, done.exitStatus) << done.output << mService.log();
    }

    // Records at least frames into name with the scenario (quiet, glide or a script file)
    // playing; written, when given, is how many frames the recording holds.
    void record(const std::string& name, const std::string& scenario, int frames,
                const std::string& kind = "raw", int* written = nullptr,
                const std::vector<std::string>& output = {"--output", "0"}) {
        // Chosen anew for every recording, so that the scenario of an earlier one does not play on
        // into this one.
        ASSERT_NO_FATAL_FAILURE(ok({"scenario", scenario}));
        std::vector<std::string> line = {"--json", "record", "--file",   name,
                                         "--data", kind,     "--frames", std::to_string(frames)};
        // Puts the output options right after "--json" and "record", ahead of "--file". They are a
        // parameter so that the same helper can make a rolling log.
        line.insert(line.begin() + 2, output.begin(), output.end());
        CliRun done = run(line);
        ASSERT_EQ(0, done.exitStatus) << done.output << mService.log();
        rapidjson::Document report = parse(done.output);
        ASSERT_TRUE(report.IsObject() && report.HasMember("frames")) << done.output;
        // The frame limit is a lower bound here. A test that needs the exact number takes it from
        // written.
        ASSERT_GE(report["frames"].GetInt(), frames);
        if (written != nullptr) *written = report["frames"].GetInt();
    }

    // Raw frames, because retune refuses other kinds. The script file is written again on each
    // call with the same text, so several recordings in one test play the same taps.
    void recordWeakTaps(const std::string& name, int* written = nullptr) {
        record(name, scratch("weak.json", kWeakTaps), kWeakTapFrames, "raw", written);
    }

    // The command's JSON answer, with its exit status checked.
    rapidjson::Document json(const std::vector<std::string>& args, int status = 0) {
        std::vector<std::string> line = {"--json"};
        line.insert(line.end(), args.begin(), args.end());
        CliRun done = run(line);
        // ASSERT cannot be used in a function that returns a value, so a failure here is recorded
        // and the document is returned all the same. Refused commands answer in JSON too, which is
        // why status can be other than 0.
        EXPECT_EQ(status, done.exitStatus) << done.output;
        rapidjson::Document document = parse(done.output);
        EXPECT_TRUE(document.IsObject()) << done.output;
        return document;
    }
};

// Sets a known noise level, makes one node noisier than the rest, and checks that the noise
// command finds both: first in the JSON summary, then node by node in the CSV.
TEST_F(TuningLoopTest, NoiseOfAQuietPanelIsItsNoiseLevelAndAPlantedNoisyNodeIsTheWorst) {
    // Differs from the default of 8, so an answer that ignored the setting would fail. Both
    // commands have to come before the recording they shape.
    ASSERT_NO_FATAL_FAILURE(ok({"param", "set", "noiseLevel", "12"}));
    ASSERT_NO_FATAL_FAILURE(ok({"command", R"({"debugCommand":{"action":"plantDefect",)"
                                           R"("parameters":{"row":9,"column":5,"kind":"noisy"}}})"}));
    ASSERT_NO_FATAL_FAILURE(record("quiet.rec", "quiet", 400));
    const std::string csv = mScratch.file("noise.csv");
    rapidjson::Document noise = json({"noise", path("quiet.rec")});
    ASSERT_TRUE(noise["ok"].GetBool());
    EXPECT_STREQ("truth", noise["basis"].GetString());
    // Sigma of 400 samples is within about 4% of the true one; 10% leaves room.
    EXPECT_NEAR(12.0, noise["medianSigma"].GetDouble(), 1.2);
    // The list starts with the worst node, which must be the planted one.
    const rapidjson::Value& worst = noise["worstNodes"][0];
    EXPECT_EQ(9, worst["row"].GetInt());
    EXPECT_EQ(5, worst["column"].GetInt());

    // Node by node, from the CSV: every sound node within 25% (4 of its own sigma's spread).
    CliRun table = run({"noise", path("quiet.rec"), "--csv"});
    ASSERT_EQ(0, table.exitStatus) << table.output;
    std::istringstream lines(table.output);
    std::string line;
    // Takes the header line off, so that the loop below sees node lines and nothing else.
    std::getline(lines, line);
    ASSERT_NE(std::string::npos, line.find("sigma")) << line;
    size_t nodes = 0;
    while (std::getline(lines, line)) {
        int row = 0, column = 0;
        double mean = 0, sigma = 0;
        // Reads the first four columns; sscanf stops there, so further columns on the line do no
        // harm.
        ASSERT_EQ(4, sscanf(line.c_str(), "%d,%d,%lf,%lf", &row, &column, &mean, &sigma)) << line;
        ++nodes;
        if (row == 9 && column == 5) {
            // The planted node has to exceed 60 and would fail the check for sound nodes, so it
            // leaves the loop early. It has been counted by then.
            EXPECT_GT(sigma, 5 * 12.0);
            continue;
        }
        // Accepts 9 to 15. The bound is wider than the median's, because it has to hold for the
        // furthest out of several hundred nodes.
        EXPECT_NEAR(12.0, sigma, 3.0) << "node " << row << "," << column;
    }
    // 576 lines, one for each node of the 32 by 18 panel, the planted one included.
    EXPECT_EQ(32u * 18, nodes);
}

// One tap at a known node and strength in 300 frames, 2.5 s at 120 Hz. It lasts 0.2 s, so most
// frames are quiet and give the noise to measure it against.
TEST_F(TuningLoopTest, SnrOfAScriptedTapIsItsStrengthOverSigma) {
    ASSERT_NO_FATAL_FAILURE(record("tap.rec", scratch("tap.json", R"([
        {"type": "tap", "at": 800, "x": 9, "y": 16, "ms": 200, "strength": 400}])"), 300));
    rapidjson::Document snr = json({"snr", path("tap.rec")});
    ASSERT_EQ(1u, snr["touches"].Size());
    const rapidjson::Value& tap = snr["touches"][0];
    EXPECT_EQ(16, tap["row"].GetInt());
    EXPECT_EQ(9, tap["column"].GetInt());
    // The script's own strength, carried through unchanged; 400 is exact as a double, so plain
    // equality holds.
    EXPECT_EQ(400.0, tap["truthStrength"].GetDouble());
    const double sigma = tap["sigma"].GetDouble();
    EXPECT_NEAR(8.0, sigma, 2.0) << "the default noiseLevel";
    // The peak is the strength plus a frame's noise at its largest: a few sigma at most.
    EXPECT_NEAR(400.0, tap["peak"].GetDouble(), 4 * sigma);
    // At the default noise of 8 this is about 400 / 8 = 50. It is computed from the measured
    // sigma, so that sigma's own error does not count twice.
    EXPECT_NEAR(400.0 / sigma, tap["snr"].GetDouble(), 4.0);
    // Amplitude decibels: a ratio of 50 is 20 * log10(50), about 34 dB.
    EXPECT_NEAR(20 * std::log10(tap["snr"].GetDouble()), tap["snrDb"].GetDouble(), 1e-9);
}

// Follows the whole loop: snr recommends thresholds and writes them to a file, retune tries the
// file on the same recording, the service loads it and records again, and a quiet recording shows
// that the lower threshold brings no false touches.
TEST_F(TuningLoopTest, TheRecommendationDetectsEveryWeakTapTheDefaultMissesAndNoGhostOnQuiet) {
    ASSERT_NO_FATAL_FAILURE(recordWeakTaps("weak.rec"));
    ASSERT_NO_FATAL_FAILURE(record("quiet.rec", "quiet", 600));
    const std::string config = mScratch.file("recommended.json");
    rapidjson::Document snr = json({"snr", path("weak.rec"), "--write-config", config});
    const rapidjson::Value& recommendation = snr["recommendation"];
    // The reason is read when the assertion fails and not before, so it need not be in the answer
    // otherwise.
    ASSERT_TRUE(recommendation["ok"].GetBool()) << recommendation["why"].GetString();
    // 170 is the strength of the weakest tap; a threshold at or above it could miss that one.
    // Release has to lie below touch, so that a touch hovering around one value does not flicker.
    EXPECT_LT(recommendation["touchThreshold"].GetInt(), 170);
    EXPECT_LT(recommendation["releaseThreshold"].GetInt(), recommendation["touchThreshold"].GetInt());

    rapidjson::Document weak =
            json({"retune", path("weak.rec"), "--config", config, "--require", "misses=0"});
    // Re-running with the recording's own configuration must give back its recorded touches.
    // Without that, a difference under the new configuration could come from the re-run itself.
    EXPECT_TRUE(weak["ownRunMatchesRecording"].GetBool());
    // At the default threshold of 200 the taps of 170, 180 and 175 are missed and the one of 900
    // is detected. The new thresholds detect all four, so three are gained.
    EXPECT_EQ(4, weak["recordedScore"]["strokes"].GetInt());
    EXPECT_EQ(3, weak["recordedScore"]["missed"].GetInt()) << "the default misses the weak taps";
    EXPECT_EQ(4, weak["newScore"]["detected"].GetInt());
    EXPECT_EQ(0, weak["newScore"]["missed"].GetInt());
    EXPECT_EQ(0, weak["newScore"]["ghosts"].GetInt());
    EXPECT_EQ(3, weak["gained"].GetInt());
    EXPECT_TRUE(weak["requirements"][0]["met"].GetBool());

    // The same configuration file, loaded into the service, detects them live too.
    ASSERT_NO_FATAL_FAILURE(ok({"config", "load", config}));
    // Made after the load, so this recording carries the recommended configuration. Retuning it
    // with the same file must therefore change no frame.
    ASSERT_NO_FATAL_FAILURE(recordWeakTaps("weak-live.rec"));
    rapidjson::Document live = json({"retune", path("weak-live.rec"), "--config", config});
    EXPECT_EQ(0, live["recordedScore"]["missed"].GetInt());
    EXPECT_EQ(0u, live["differingFrames"].Size());

    rapidjson::Document quiet =
            json({"retune", path("quiet.rec"), "--config", config, "--require", "ghosts=0"});
    // Nothing touches the panel in this scenario, so any touch found would be a ghost: the price
    // of a threshold set too low.
    EXPECT_EQ(0, quiet["newScore"]["ghosts"].GetInt());
    EXPECT_EQ(0u, quiet["newTouches"].Size());
}

// Setting the threshold to the value the recording already has must change nothing, whether the
// recording is one file, a list of segments or a rolling log's name. A threshold above every tap
// must lose them all.
TEST_F(TuningLoopTest, RetuneOfItsOwnConfigurationDiffersNowhereAndAHighThresholdMissesTheTaps) {
    ASSERT_NO_FATAL_FAILURE(recordWeakTaps("weak.rec"));
    rapidjson::Document same = json({"retune", path("weak.rec"), "--set", "touchThreshold=200"});
    EXPECT_TRUE(same["ownRunMatchesRecording"].GetBool());
    EXPECT_EQ(0u, same["differingFrames"].Size());
    EXPECT_EQ(0, same["gained"].GetInt());
    EXPECT_EQ(0, same["lost"].GetInt());

    // A rolling log's segments, each re-run from the state at its own head: segments of about
    // 85 frames, so that the whole recording is kept in three.
    int rolledFrames = 0;
    ASSERT_NO_FATAL_FAILURE(record("roll.rec", scratch("weak.json", kWeakTaps), kWeakTapFrames,
                                   "raw", &rolledFrames,
                                   {"--output", "2", "--rolling-size", "524288"}));
    std::vector<std::string> segments = {"retune"};
    for (int i = 1; i < 100; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "roll.rec.%06d", i);
        if (access(path(name).c_str(), F_OK) == 0) segments.push_back(path(name));
    }
    // The vector already holds "retune", so four entries are three segments.
    ASSERT_GE(segments.size(), 4u) << "three segments at least";
    segments.insert(segments.end(), {"--set", "touchThreshold=200"});
    rapidjson::Document rolled = json(segments);
    // Equal to what record reported: no segment was dropped, and no frame is lost or counted twice
    // where one segment ends and the next begins.
    EXPECT_EQ(rolledFrames, rolled["frames"].GetInt());
    EXPECT_TRUE(rolled["ownRunMatchesRecording"].GetBool());
    EXPECT_EQ(0u, rolled["differingFrames"].Size());
    EXPECT_EQ(1, rolled["recordedScore"]["detected"].GetInt()) << "the firm tap only";
    // The rolling log's own name, as record prints it, stands for its segments.
    rapidjson::Document byName = json({"retune", path("roll.rec"), "--set", "touchThreshold=200"});
    EXPECT_EQ(rolledFrames, byName["frames"].GetInt());
    EXPECT_TRUE(byName["ownRunMatchesRecording"].GetBool());
    EXPECT_EQ(1, byName["recordedScore"]["detected"].GetInt());

    // 1000 is above the firm tap's 900, so all four are missed. The unmet requirement turns the
    // exit status into 1, but the answer is still the full report.
    rapidjson::Document high = json({"retune", path("weak.rec"), "--set", "touchThreshold=1000",
                                     "--require", "misses=0"},
                                    1);
    EXPECT_EQ(4, high["newScore"]["missed"].GetInt());
    EXPECT_FALSE(high["requirements"][0]["met"].GetBool());
    EXPECT_FALSE(high["ok"].GetBool());
}

// Checks the refusals first, then that the file written by --out is a complete recording which
// carries the new configuration.
TEST_F(TuningLoopTest, RetuneRefusesByNameAndItsOutIsARecordingOfItsOwn) {
    int weakFrames = 0;
    ASSERT_NO_FATAL_FAILURE(recordWeakTaps("weak.rec", &weakFrames));
    ASSERT_NO_FATAL_FAILURE(record("delta.rec", "quiet", 20, "delta"));
    // Status 1 means that the request was understood but cannot be done with this recording or
    // parameter; 2 means that the command line itself is wrong. says is a part of the message that
    // has to name the culprit.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
            {{"retune", path("delta.rec"), "--set", "touchThreshold=100"}, 1,
             "only raw frames can be re-run"},
            {{"retune", path("weak.rec"), "--set", "noiseLevel=2"}, 1,
             "noiseLevel shapes the raw data"},
            {{"retune", path("weak.rec"), "--set", "scanFrequencyKhz=150"}, 1,
             "scanFrequencyKhz shapes the raw data"},
            {{"retune", path("weak.rec"), "--set", "fingerSize=3"}, 1, "no parameter fingerSize"},
            {{"retune", path("weak.rec")}, 2, "--config FILE or --set"},
            {{"retune", path("weak.rec"), "--set", "touchThreshold=1", "--require", "speed=1"}, 2,
             "speed"},
    };
    for (const Case& c : cases) {
        rapidjson::Document refused = json(c.args, c.status);
        // rapidjson asserts when a missing member is looked up, so its presence is checked before
        // it is read.
        ASSERT_TRUE(refused.HasMember("error")) << c.says;
        EXPECT_NE(std::string::npos, std::string(refused["error"].GetString()).find(c.says))
                << refused["error"].GetString();
    }

    const std::string out = mScratch.file("rerun.rec");
    // Both thresholds lie well below the weakest tap of 170, so no tap is missed. The output file
    // must not exist yet, as the last step of this test shows.
    rapidjson::Document written = json({"retune", path("weak.rec"), "--set", "touchThreshold=90",
                                        "--set", "releaseThreshold=60", "--out", out});
    EXPECT_EQ(0, written["newScore"]["missed"].GetInt());
    rapidjson::Document inspected = json({"inspect", out});
    const rapidjson::Value& summary = inspected["recordings"][0];
    EXPECT_TRUE(summary["ok"].GetBool()) << summary["problem"].GetString();
    // The re-run writes one frame for each frame it reads.
    EXPECT_EQ(weakFrames, summary["frames"].GetInt());
    // Re-run with its own configuration, the written recording is its touches exactly.
    rapidjson::Document again = json({"retune", out, "--set", "touchThreshold=90"});
    EXPECT_TRUE(again["ownRunMatchesRecording"].GetBool());
    EXPECT_EQ(0, again["recordedScore"]["missed"].GetInt());
    // The written file holds the thresholds it was re-run with, not the 200 of the recording it
    // came from.
    EXPECT_EQ(90, again["recordedConfiguration"]["touchThreshold"].GetInt());
    EXPECT_EQ(0u, again["differingFrames"].Size());
    // It is never written over.
    rapidjson::Document exists = json({"retune", path("weak.rec"), "--set", "touchThreshold=300",
                                       "--out", out},
                                      1);
    // The refusal has to say that the file is already there.
    EXPECT_NE(std::string::npos, std::string(exists["error"].GetString()).find("exists"));
}

// Runs the same sweep with one job and with six and compares the whole answers, then checks the
// points against the known strengths of the taps, and last the CSV, a refusal and the terminal
// display.
TEST_F(TuningLoopTest, SweepFindsTheThresholdsThatDetectEveryTapTheSameForAnyNumberOfJobs) {
    ASSERT_NO_FATAL_FAILURE(recordWeakTaps("weak.rec"));
    // The ranges are first:last:step with both ends included. 60 to 300 by 20 gives (300 - 60) /
    // 20 + 1 = 13 values and 50:50:10 gives one, so the sweep has 13 * 1 points.
    const std::vector<std::string> sweep = {"sweep", path("weak.rec"), "--param",
                                            "touchThreshold=60:300:20", "--param",
                                            "releaseThreshold=50:50:10"};
    std::vector<std::string> one = sweep;
    one.insert(one.end(), {"--jobs", "1"});
    std::vector<std::string> many = sweep;
    many.insert(many.end(), {"--jobs", "6"});
    one.insert(one.begin(), "--json");
    many.insert(many.begin(), "--json");
    CliRun a = run(one);
    CliRun b = run(many);
    ASSERT_EQ(0, a.exitStatus) << a.output;
    ASSERT_EQ(0, b.exitStatus) << b.output;
    rapidjson::Document first = parse(a.output);
    rapidjson::Document second = parse(b.output);
    // The number of jobs differs by design and is taken out of both. In what remains, rapidjson
    // compares object members in any order but array elements by position, so the points must also
    // come in the same order, whichever job finished first.
    first.RemoveMember("jobs");
    second.RemoveMember("jobs");
    EXPECT_TRUE(first == second) << "1 job:\n" << a.output << "\n6 jobs:\n" << b.output;

    const rapidjson::Value& points = first["points"];
    ASSERT_EQ(13u, points.Size());
    for (const rapidjson::Value& p : points.GetArray()) {
        ASSERT_TRUE(p["ok"].GetBool());
        // The points at 160, 180 and 200 go unchecked: they are so close to the taps' peaks that
        // noise decides. From 220 up the three weak taps are missed and the firm one is not.
        const int threshold = p["values"]["touchThreshold"].GetInt();
        // The weak taps peak at about 170 to 180 counts, give or take the noise.
        if (threshold <= 140) {
            EXPECT_EQ(0, p["misses"].GetInt()) << threshold;
        } else if (threshold >= 220) {
            EXPECT_EQ(3, p["misses"].GetInt()) << threshold;
        }
    }
    const rapidjson::Value& best = first["best"];
    EXPECT_LE(best["touchThreshold"].GetInt(), 140);
    // bestIndex is a position in points, so the chosen point can be looked up and must have
    // neither misses nor ghosts.
    EXPECT_EQ(0, points[first["bestIndex"].GetUint()]["misses"].GetInt());
    EXPECT_EQ(0, points[first["bestIndex"].GetUint()]["ghosts"].GetInt());

    CliRun csv = run({"sweep", path("weak.rec"), "--param", "touchThreshold=60:300:20", "--csv"});
    ASSERT_EQ(0, csv.exitStatus) << csv.output;
    EXPECT_EQ(0u, csv.output.rfind("touchThreshold,ok,misses,ghosts,", 0)) << csv.output;
    // A header line and 13 points, each ended by a newline.
    EXPECT_EQ(14, std::count(csv.output.begin(), csv.output.end(), '\n'));

    // The number of rows is fixed once the frames are recorded, so a sweep over it is refused by
    // name, as retune refuses such parameters.
    rapidjson::Document fixed =
            json({"sweep", path("weak.rec"), "--param", "rows=16:32:16"}, 1);
    EXPECT_NE(std::string::npos, std::string(fixed["error"].GetString()).find("rows shapes"));

    // On a terminal (script(1) gives the client one) a progress bar runs to the last point.
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give a terminal";
    std::string line;
    for (const std::string& word :
         mService.cli({"sweep", path("weak.rec"), "--param", "touchThreshold=60:300:20"})) {
        // script passes the line to a shell, so each word is put in single quotes to keep paths
        // whole. This works as long as no word contains a single quote.
        line += "'" + word + "' ";
    }
    ChildProcess terminal;
    // -q leaves out script's own messages, -e passes on the exit status of the client, which is
    // checked below, and -c gives the command. The typescript goes to /dev/null, as the output is
    // read from the child.
    ASSERT_TRUE(terminal.start({"/usr/bin/script", "-qec", line, "/dev/null"}, "",
                               {"PANELSQUIRE_STATE_DIR=" + mState.path()}));
    // Read to the end before waiting, since a child blocked on a full pipe would not exit.
    const std::string screen = terminal.readAll();
    EXPECT_EQ(0, terminal.waitForExit()) << screen;
    // The carriage return moves back to the start of the line, so each new state of the bar
    // overwrites the last.
    EXPECT_NE(std::string::npos, screen.find("\r[")) << screen;
    EXPECT_NE(std::string::npos, screen.find("] 13/13")) << screen;
    EXPECT_NE(std::string::npos, screen.find("<- best")) << screen;
}

// Two quiet recordings that differ in their noise level must differ by just that in sigma, and a
// panel of another shape must be refused by the name of what differs.
TEST_F(TuningLoopTest, CompareTellsTwoNoiseLevelsApartAndRefusesAnotherShapeByName) {
    ASSERT_NO_FATAL_FAILURE(record("eight.rec", "quiet", 200));
    // Set between the recordings: the first keeps the default of 8, the second gets 16.
    ASSERT_NO_FATAL_FAILURE(ok({"param", "set", "noiseLevel", "16"}));
    ASSERT_NO_FATAL_FAILURE(record("sixteen.rec", "quiet", 200));
    const std::string png = mScratch.file("difference.png");
    rapidjson::Document compared =
            json({"compare", path("eight.rec"), path("sixteen.rec"), "--png", png});
    const rapidjson::Value& sigma = compared["sigmaDifference"];
    ASSERT_EQ(32u * 18, sigma.Size());
    double sum = 0;
    for (const rapidjson::Value& v : sigma.GetArray()) sum += v.GetDouble();
    // First recording less second, so the result is negative. Averaging over 576 nodes evens out
    // the error of each node's sigma, so a tolerance of 1 is enough.
    EXPECT_NEAR(8.0 - 16.0, sum / sigma.Size(), 1.0) << "sigma 8 less sigma 16";
    // The same panel's offsets: the means differ by noise only.
    EXPECT_LT(std::fabs(compared["largestMeanDifference"]["value"].GetDouble()), 16.0);
    EXPECT_EQ(0, access(png.c_str(), R_OK));

    // Halves the panel's rows, so its nodes no longer pair up with those of the first recording.
    ASSERT_NO_FATAL_FAILURE(ok({"param", "set", "rows", "16"}));
    ASSERT_NO_FATAL_FAILURE(record("short.rec", "quiet", 20));
    rapidjson::Document refused = json({"compare", path("eight.rec"), path("short.rec")}, 1);
    EXPECT_NE(std::string::npos, std::string(refused["error"].GetString()).find("rows"))
            << refused["error"].GetString();
}

// Changes the service's state and configuration while a recording runs, then checks that retune's
// own run takes up each change at the right frame.
TEST_F(TuningLoopTest, TheOwnRunFollowsACalibrationAndANewThresholdMidWay) {
    ASSERT_NO_FATAL_FAILURE(ok({"scenario", "glide"}));
    ChildProcess recorder;
    // Started in the background, because the two commands below have to reach the service while it
    // is recording.
    ASSERT_TRUE(startCli(&recorder, {"record", "--output", "0", "--file", "turns.rec", "--data",
                                     "raw", "--seconds", "2"}));
    // The pauses place the calibration at about 0.6 s and the new threshold at about 1 s of a 2 s
    // recording, so there are frames before, between and after them.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_NO_FATAL_FAILURE(ok({"command", R"({"debugCommand":{"action":"calibrate"}})"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_NO_FATAL_FAILURE(ok({"param", "set", "touchThreshold", "600"}));
    // Returns when the recorder's output ends, so its exit status is collected after the full 2 s.
    recorder.readAll();
    ASSERT_EQ(0, recorder.waitForExit()) << mService.log();

    // From each state packet on, its own state and configuration: every slot comes back,
    // the calibration's touchless frames too.
    rapidjson::Document own = json({"retune", path("turns.rec"), "--set", "touchThreshold=200"});
    EXPECT_TRUE(own["ownRunMatchesRecording"].GetBool());
    // The configuration reported is the one the recording began with, not the 600 set on the way.
    EXPECT_EQ(200, own["recordedConfiguration"]["touchThreshold"].GetInt()) << "the head's";
    // 2 s at 120 Hz are about 240 frames; 200 leaves room for a slow start and still reaches past
    // both changes.
    EXPECT_GT(own["frames"].GetInt(), 200);
}

}  // namespace
}  // namespace panelsquire_test
