/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Scripts read from JSON, strokes touch where and when they say, the scenario commands
 * choose what the panel feels, and their refusals.
 */

#include <cerrno>
#include <cmath>

#include <recordingformat/Layout.h>

#include "emulator/controller/ControllerEvents.h"
#include "emulator/controller/DebugCommands.h"
#include "emulator/recording/FrameEngine.h"
#include "emulator/scenario/Scenario.h"
#include "emulator/scenario/Script.h"
#include "tests/emulator_controller/ControllerTestSupport.h"

namespace glintPad {
namespace emulator {
namespace {

// Follows touch scripts from JSON to the contacts the panel feels. A parsed Script answers in
// milliseconds, ScriptSource puts it on the frame clock, and Scenario lays held touches and added
// strokes over the chosen base. The debug commands work on the Scenario of the one FrameEngine in
// the process, so their fixture has to put it back after each test. parsed() fails the test with
// the parser's reason if the JSON is refused.
Script parsed(const std::string& json) {
    Script script;
    std::string why;
    EXPECT_EQ(0, parseScript(json, &script, &why)) << why;
    return script;
}

std::vector<Contact> at(const Script& script, double ms) {
    std::vector<Contact> out;
    for (size_t i = 0; i < script.strokes.size(); ++i) {
        // The stroke at index i numbers its contacts from 10 * i, so an id tells which stroke it
        // came from: the swipe at index 1 has id 10, and the two fingers of the pinch have 20 and
        // 21.
        script.strokes[i].contactsAt(ms, static_cast<uint16_t>(10 * i), &out);
    }
    return out;
}

TEST(ScriptTest, StrokesTouchWhereAndWhenTheySay) {
    const Script script = parsed(R"({"strokes": [
        {"type": "tap", "at": 0, "x": 4, "y": 10, "strength": 500},
        {"type": "swipe", "at": 100, "x": 0, "y": 0, "toX": 10, "toY": 20, "ms": 200},
        {"type": "pinch", "at": 400, "x": 8, "y": 8, "fromSpan": 10, "toSpan": 2, "ms": 100},
        {"type": "palm", "at": 600, "x": 5, "y": 5},
        {"type": "hold", "at": 2000, "x": 1, "y": 2, "kind": "weak"}]})");
    ASSERT_EQ(script.strokes.size(), 5u);
    EXPECT_EQ(script.lengthMs(), 0) << "an endless hold has no length";

    std::vector<Contact> c = at(script, 50);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].strength, 500);
    EXPECT_EQ(c[0].x, 4);
    // A stroke touches from its start time on, so at 100 ms the swipe is already there, while the
    // tap from 0 has ended.
    EXPECT_TRUE(at(script, 100).size() == 1 && at(script, 100)[0].id == 10) << "the tap ended";

    // (200 - 100) / 200 = 0.5 of the way, so x is 5 of 10 and y is 10 of 20.
    c = at(script, 200);  // half way through the swipe
    ASSERT_EQ(c.size(), 1u);
    EXPECT_DOUBLE_EQ(c[0].x, 5);
    EXPECT_DOUBLE_EQ(c[0].y, 10);
    EXPECT_EQ(c[0].strength, kDefaultStrength);

    // The span goes from 10 to 2 and is 10 - 8 * 0.5 = 6 here. The fingers lie 3 to either side of
    // x = 8, at 5 and 11.
    c = at(script, 450);  // half way through the pinch: span 6, along the row
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0].x, 5, 1e-9);
    EXPECT_NEAR(c[1].x, 11, 1e-9);
    EXPECT_NEAR(c[0].y, 8, 1e-9);
    EXPECT_EQ(c[1].id, c[0].id + 1);

    // The palm started at 600 and names no size, so it gets the default one. At 1500 it has ended
    // and the hold at 2000 has not begun.
    c = at(script, 700);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].kind, ContactKind::kPalm);
    EXPECT_EQ(c[0].sigma, kDefaultPalmSigma);
    EXPECT_TRUE(at(script, 1500).empty());

    c = at(script, 1e7);
    ASSERT_EQ(c.size(), 1u) << "a hold lasts";
    EXPECT_EQ(c[0].kind, ContactKind::kWeak);
    EXPECT_EQ(c[0].strength, kDefaultWeakStrength);
}

// Three forms are accepted: a single stroke object, an array of strokes, and an object with a
// strokes key. An empty list is a valid script that touches nothing.
TEST(ScriptTest, ABareStrokeOrArrayReadsAsAScript) {
    EXPECT_EQ(parsed(R"({"type": "tap", "x": 1, "y": 1})").strokes.size(), 1u);
    EXPECT_EQ(parsed(R"([{"type": "tap", "x": 1, "y": 1}, {"type": "palm", "x": 3, "y": 3}])")
                      .strokes.size(),
              2u);
    EXPECT_EQ(parsed(R"({"strokes": []})").strokes.size(), 0u);
}

TEST(ScriptTest, RefusesWhatItCannotPlayAndSaysWhere) {
    struct Case {
        const char* json;
        const char* says;
    } cases[] = {
            {"{", "no JSON"},
            {R"("tap")", "neither an object nor an array"},
            {R"({"strokes": {}})", "strokes is not an array"},
            {R"({"strokes": [], "speed": 2})", "unknown key speed"},
            {R"({"strokes": [], "loop": 1})", "loop"},
            {R"([{"type": "tap", "x": 1, "y": 1}, {"type": "poke", "x": 1, "y": 1}])",
             "stroke 1 type poke"},
            {R"([{"type": "tap", "y": 1}])", "x is missing"},
            {R"([{"type": "tap", "x": "a", "y": 1}])", "x is not a number"},
            {R"([{"type": "tap", "x": 1, "y": 1e9}])", "y is outside"},
            {R"([{"type": "tap", "x": 1, "y": 1, "ms": 0}])", "ms is outside"},
            {R"([{"type": "tap", "x": 1, "y": 1, "size": 0}])", "size is outside"},
            {R"([{"type": "tap", "x": 1, "y": 1, "strength": -1}])", "strength is outside"},
            {R"([{"type": "swipe", "x": 1, "y": 1, "toX": 3}])", "toY is missing"},
            {R"([{"type": "pinch", "x": 1, "y": 1, "fromSpan": 3}])", "toSpan is missing"},
            {R"([{"type": "palm", "x": 1, "y": 1, "kind": "weak"}])", "kind of a palm"},
            {R"([{"type": "tap", "x": 1, "y": 1, "kind": "ghost"}])", "kind is neither"},
            {R"([{"type": "tap", "x": 1, "y": 1, "colour": 3}])", "unknown key colour"},
    };
    for (const Case& c : cases) {
        Script script;
        // Three strokes are put in beforehand. A parser that cleared or partly filled its output
        // before refusing would change the count.
        script.strokes.resize(3);
        std::string why;
        EXPECT_EQ(-EINVAL, parseScript(c.json, &script, &why)) << c.json;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.json << ": " << why;
        EXPECT_EQ(script.strokes.size(), 3u) << "a refused script leaves the one there was";
    }
    std::string many = "[";
    // The loop includes kMaxStrokes itself, which makes one stroke more than allowed.
    for (size_t i = 0; i <= kMaxStrokes; ++i) many += R"({"type":"tap","x":1,"y":1},)";
    // Turns the comma after the last stroke into the closing bracket, so the text is valid JSON
    // and is refused for its length.
    many.back() = ']';
    Script script;
    std::string why;
    EXPECT_EQ(-EINVAL, parseScript(many, &script, &why));
}

TEST(ScriptSourceTest, PlaysOnTheFrameClockAndLoops) {
    // 100 Hz: a frame is 10 ms. The tap lasts frames 5..14 of the script, then it starts again.
    Script script = parsed(R"({"loop": true, "strokes": [
        {"type": "tap", "at": 50, "x": 2, "y": 3, "ms": 100},
        {"type": "tap", "at": 190, "x": 2, "y": 3, "ms": 10}]})");
    // The script ends with its last stroke: 190 + 10 = 200 ms, or 20 frames a round.
    ASSERT_DOUBLE_EQ(script.lengthMs(), 200);
    // Starts at frame 1000 with 100 frames a second.
    ScriptSource source(script, 1000, 100, kScriptFirstId);
    auto touched = [&](uint64_t frame) {
        std::vector<Contact> out;
        source.contactsAt(frame, 0, &out);
        return out.size();
    };
    EXPECT_EQ(touched(999), 0u) << "before it starts";
    EXPECT_EQ(touched(1004), 0u);
    // Frame 1005 is 50 ms into the script, the tap's first. Frame 1014 at 140 ms is its last,
    // since the end at 150 ms is not included.
    EXPECT_EQ(touched(1005), 1u);
    EXPECT_EQ(touched(1014), 1u);
    EXPECT_EQ(touched(1015), 0u);
    EXPECT_EQ(touched(1019), 1u);
    // 25 frames are 250 ms, and 250 - 200 = 50 ms is the start of the first tap again.
    EXPECT_EQ(touched(1025), 1u) << "the second round";
    // A looping script never finishes, however late the frame.
    EXPECT_FALSE(source.finishedAt(5000));

    ScriptSource once(parsed(R"([{"type": "tap", "x": 2, "y": 3, "ms": 100}])"), 10, 100, 16);
    EXPECT_FALSE(once.finishedAt(19));
    // 100 ms are 10 frames, so a script started at frame 10 is over at frame 20, and frame 19 is
    // still part of it.
    EXPECT_TRUE(once.finishedAt(20));
}

TEST(ScenarioTest, QuietGlideScriptAndTouchesOnTop) {
    Scenario scenario;
    auto contacts = [&](uint64_t frame) {
        std::vector<Contact> out;
        scenario.contactsAt(16, 10, 1, frame, 0, &out);
        return out;
    };
    EXPECT_EQ(contacts(10).size(), 2u) << "glide by default";
    scenario.set(ScenarioKind::kQuiet, Script(), false, 0, 100);
    EXPECT_TRUE(contacts(10).empty());
    scenario.hold(3, 40);  // held to the panel's last row
    // A held touch is independent of the scenario and is felt even when that is quiet.
    ASSERT_EQ(contacts(10).size(), 1u);
    EXPECT_EQ(contacts(10)[0].y, 15);
    EXPECT_EQ(contacts(10)[0].id, Scenario::kHeldFirstId);

    // Drift is switched on and the script starts at frame 20, so at frame 10 the held touch is
    // alone.
    scenario.set(ScenarioKind::kScript, parsed(R"([{"type": "hold", "x": 5, "y": 5}])"), true, 20,
                 100);
    EXPECT_EQ(contacts(10).size(), 1u) << "the script has not started";
    EXPECT_EQ(contacts(20).size(), 2u) << "the held touch stays under a new scenario";
    // 50 ms at 100 Hz are 5 frames, so the tap lasts from frame 30 to 34. At frame 31 it joins the
    // script's hold and the held touch, which makes three.
    ASSERT_EQ(0, scenario.add(parsed(R"([{"type": "tap", "x": 1, "y": 1, "ms": 50}])"), 30, 100));
    const std::vector<Contact> all = contacts(31);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].id, Scenario::kAddedFirstId);
    EXPECT_EQ(scenario.info().addedStrokes, 1u);
    EXPECT_EQ(contacts(35).size(), 2u) << "the added tap ended";
    EXPECT_EQ(scenario.info().addedStrokes, 0u) << "and made room";
    EXPECT_TRUE(scenario.info().drift);

    Script many;
    // Only the number of strokes matters here: one more than there is room for.
    many.strokes.resize(Scenario::kMaxAddedStrokes + 1);
    EXPECT_EQ(-ENOSPC, scenario.add(many, 40, 100));
    scenario.clearTouches();
    // Clearing removes the held touch and the added strokes, but the scenario's own hold goes on.
    EXPECT_EQ(contacts(40).size(), 1u);
    EXPECT_EQ(scenario.info().heldTouches, 0u);
}

class ScenarioCommandTest : public ControllerTest {
  protected:
    // The engine outlives the fixture. Without this, a scenario or touch left by one test would be
    // felt in the next, and RefusalsSayWhy counts on finding the glide.
    void TearDown() override {
        FrameEngine::instance().scenario().set(ScenarioKind::kGlide, Script(), false, 0, 120);
        FrameEngine::instance().clearTouches();
    }
    // Returns the results map after a success. For an expected refusal it returns a map with the
    // error text under kKeyError, so that callers look in one place.
    SerializableMap results(const std::string& json, int expected = 0, unsigned level = 0) {
        SerializableMap response;
        EXPECT_EQ(expected, command(json, level, &response)) << json << response.serialize();
        SerializableMap answer;
        SerializableMap out;
        response.valueFor(CmdMessage::STR_RESPONSE).getValue(answer);
        answer.valueFor(expected == 0 ? CmdMessage::STR_RESULTS : kKeyError).getValue(out);
        std::string error;
        // The error is a string, so the attempt to read it as a map above yields nothing and it is
        // fetched again as text.
        if (expected != 0 && answer.valueFor(kKeyError).getValue(error) == 0) {
            out.replaceValueFor(kKeyError, SerializableValue(error));
        }
        return out;
    }
};

TEST_F(ScenarioCommandTest, SetScenarioChoosesWhatThePanelFeelsAndInfoSaysSo) {
    results(R"({"action":"setScenario","parameters":{"name":"quiet"}})");
    SerializableMap info = results(R"({"action":"info"})");
    SerializableMap scenario;
    ASSERT_EQ(0, info.valueFor(kKeyScenario).getValue(scenario));
    std::string name;
    scenario.valueFor(kKeyName).getValue(name);
    EXPECT_EQ(name, "quiet");
    std::vector<Contact> out;
    // Asks the engine itself, so the name in info is not the only evidence that the scenario
    // changed.
    FrameEngine::instance().scenario().contactsAt(8, 8, 1, 5, 0, &out);
    EXPECT_TRUE(out.empty());

    // The script is a string that holds JSON of its own, hence the escaped quotes inside the
    // command's JSON.
    SerializableMap set = results(
            R"({"action":"setScenario","parameters":{"script":"[{\"type\":\"hold\",\"x\":2,\"y\":3}]","drift":true}})");
    int64_t strokes = 0;
    set.valueFor("strokes").getValue(strokes);
    EXPECT_EQ(strokes, 1);
    EXPECT_TRUE(FrameEngine::instance().scenario().info().drift);
    EXPECT_EQ(FrameEngine::instance().scenario().info().kind, ScenarioKind::kScript);
}

TEST_F(ScenarioCommandTest, RefusalsSayWhy) {
    struct Case {
        const char* json;
        int result;
        const char* says;
    } cases[] = {
            {R"({"action":"setScenario","parameters":{}})", -EINVAL, "either"},
            {R"({"action":"setScenario","parameters":{"name":"rain"}})", -EINVAL,
             "unknown scenario rain"},
            {R"({"action":"setScenario","parameters":{"name":"quiet","script":"[]"}})", -EINVAL,
             "either"},
            {R"({"action":"setScenario","parameters":{"script":"[{\"type\":\"tap\"}]"}})",
             -EINVAL, "stroke 0 x is missing"},
            {R"({"action":"touch","parameters":{}})", -EINVAL, "missing"},
            {R"({"action":"mark","parameters":{"text":""}})", -EINVAL, "missing"},
            {R"({"action":"mark","parameters":{"text":"no recording"}})", -ENOENT,
             "no recording to a file"},
    };
    for (const Case& c : cases) {
        const SerializableMap error = results(c.json, c.result);
        std::string why;
        error.valueFor(kKeyError).getValue(why);
        EXPECT_NE(why.find(c.says), std::string::npos) << c.json << ": " << why;
    }
    // One character above the limit. The code is -EINVAL although nothing records, where a valid
    // text got -ENOENT, so the length is checked first.
    const std::string longText(recordingformat::kMaxMarkerText + 1, 'x');
    results(R"({"action":"mark","parameters":{"text":")" + longText + R"("}})", -EINVAL);
    EXPECT_EQ(FrameEngine::instance().scenario().info().kind, ScenarioKind::kGlide)
            << "a refused scenario leaves the one there was";
}

TEST_F(ScenarioCommandTest, TouchAddsStrokesUntilClearedAndNotWithTheScreenOff) {
    // A hold without an end stays until it is cleared, so the counts below do not depend on the
    // frame clock.
    results(R"({"action":"touch","parameters":{"script":"{\"type\":\"hold\",\"x\":1,\"y\":1}"}})");
    EXPECT_EQ(FrameEngine::instance().scenario().info().addedStrokes, 1u);
    ASSERT_EQ(0, controller().sendEvent(kEventInjectTouch, (2 << 16) | 3));
    EXPECT_EQ(FrameEngine::instance().scenario().info().heldTouches, 1u) << "event 4 holds one";
    // One clear removes both sorts, the stroke from the command and the touch from the event.
    results(R"({"action":"touch","parameters":{"clear":true}})");
    EXPECT_EQ(FrameEngine::instance().scenario().info().addedStrokes, 0u);
    EXPECT_EQ(FrameEngine::instance().scenario().info().heldTouches, 0u);
    ASSERT_EQ(0, controller().sendEvent(kEventScreen, 0));
    // The command obeys the screen just as the touch event does, with the same -EBUSY.
    results(R"({"action":"touch","parameters":{"script":"{\"type\":\"tap\",\"x\":1,\"y\":1}"}})",
            -EBUSY);
    ASSERT_EQ(0, controller().sendEvent(kEventScreen, 1));
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
