/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The debug commands that choose what the emulated panel feels and mark recordings.
 */

#include <glintpad/TLog.h>

#include <cerrno>

#include <recordingformat/Layout.h>
#include "emulator/controller/DebugCommands.h"
#include "emulator/controller/EmulatedTouchController.h"
#include "emulator/recording/FrameEngine.h"
#include "emulator/scenario/Scenario.h"

namespace glintPad {
namespace emulator {

namespace {

// Turns the parameter maps of debug commands into calls on the shared FrameEngine and its
// scenario, and writes what was done into results. Each run method checks its parameters first and
// refuses bad ones with a negative errno and a sentence in *why, before the engine is changed. A
// -ENOMEM from filling results comes after the change, so the scenario, touch or marker is then
// already in place. mLock is held only for short reads of controller state, never across a call
// into the engine.
int put(SerializableMap& map, const std::string& key, const SerializableValue& value) {
    return map.replaceValueFor(key, value) < 0 ? -ENOMEM : 0;
}

// Brings unsigned counts and frame numbers to the signed 64-bit type under which results carry
// them.
int64_t wide(uint64_t value) {
    return static_cast<int64_t>(value);
}

// An optional parameter of one type: absent leaves out as it is.
template <typename T>
bool optional(const SerializableMap& parameters, const char* key, T* out) {
    const SerializableValue& given = parameters.valueFor(key);
    // NONE is tested first, so *out keeps the caller's default when the key is absent. False
    // therefore means that a value was given but cannot be read as T.
    return given.type() == SerializableValue::Type::NONE || given.getValue(*out) == 0;
}

}  // namespace

// Takes a single info() snapshot, so all fields describe the same moment, and nests them as one
// map under kKeyScenario.
int EmulatedTouchController::putScenario(SerializableMap& results) {
    const ScenarioInfo info = FrameEngine::instance().scenario().info();
    SerializableMap scenario;
    // put answers 0 or -ENOMEM, so the or of all answers is nonzero as soon as one insertion
    // failed, and one test at the end is enough.
    int result = put(scenario, kKeyName, SerializableValue(scenarioName(info.kind)));
    result |= put(scenario, "strokes", SerializableValue(wide(info.scriptStrokes)));
    result |= put(scenario, "loop", SerializableValue(info.loop));
    result |= put(scenario, kKeyDrift, SerializableValue(info.drift));
    result |= put(scenario, "addedStrokes", SerializableValue(wide(info.addedStrokes)));
    result |= put(scenario, "heldTouches", SerializableValue(wide(info.heldTouches)));
    result |= put(results, kKeyScenario, SerializableValue(scenario));
    return result != 0 ? -ENOMEM : 0;
}

// Replaces the running scenario by a named one or by a script. set comes after every check, so a
// refused command leaves the current scenario running.
int EmulatedTouchController::runSetScenario(const SerializableMap& parameters,
                                            SerializableMap& results, std::string* why) {
    std::string name;
    std::string text;
    bool drift = false;
    if (!optional(parameters, kKeyName, &name) || !optional(parameters, kKeyScript, &text) ||
        !optional(parameters, kKeyDrift, &drift)) {
        *why = "parameters.name and .script are strings, .drift true or false";
        return -EINVAL;
    }
    // Equal emptiness covers both mistakes: neither given (true == true) and both given (false ==
    // false). An empty string counts as not given.
    if (name.empty() == text.empty()) {
        *why = "give either parameters.name (quiet or glide) or parameters.script";
        return -EINVAL;
    }
    // This value stands when a script is given; parseScenarioName overwrites it when a name is
    // given.
    ScenarioKind kind = ScenarioKind::kScript;
    Script script;
    if (!name.empty() && !parseScenarioName(name, &kind)) {
        *why = "unknown scenario " + name + " (quiet or glide, or give a script)";
        return -EINVAL;
    }
    if (!text.empty()) {
        const int parsed = parseScript(text, &script, why);
        if (parsed != 0) return parsed;
    }
    // Counted here because the script is moved into the scenario below, after which its strokes
    // can no longer be relied on.
    const size_t strokes = script.strokes.size();
    uint32_t rate = 0;
    {
        // The lock covers just the copy of the rate and is released before the engine is called.
        std::lock_guard<std::mutex> guard(mLock);
        rate = mConfig[kReportRateHz];
    }
    FrameEngine& engine = FrameEngine::instance();
    // The same number goes to the scenario as its origin and to the caller as startsAtFrame.
    const uint64_t origin = engine.nextFrameNumber();
    engine.scenario().set(kind, std::move(script), drift, origin, rate);
    int result = put(results, kKeyScenario, SerializableValue(scenarioName(kind)));
    result |= put(results, "strokes", SerializableValue(wide(strokes)));
    result |= put(results, kKeyDrift, SerializableValue(drift));
    result |= put(results, "startsAtFrame", SerializableValue(wide(origin)));
    return result != 0 ? -ENOMEM : 0;
}

// Adds strokes on top of the running scenario, or with clear set removes touches. A clear of false
// acts like an absent one, so a script is then required.
int EmulatedTouchController::runTouch(const SerializableMap& parameters, SerializableMap& results,
                                      std::string* why) {
    std::string text;
    bool clear = false;
    if (!optional(parameters, kKeyScript, &text) || !optional(parameters, "clear", &clear)) {
        *why = "parameters.script is a string, .clear true or false";
        return -EINVAL;
    }
    FrameEngine& engine = FrameEngine::instance();
    if (clear) {
        if (!text.empty()) {
            *why = "give either parameters.script or parameters.clear";
            return -EINVAL;
        }
        // Clearing returns before the screen test below, so it also works while the screen is off.
        engine.clearTouches();
        return put(results, "cleared", SerializableValue(true));
    }
    if (text.empty()) {
        *why = "parameters.script (the strokes, as JSON) is missing";
        return -EINVAL;
    }
    Script script;
    const int parsed = parseScript(text, &script, why);
    if (parsed != 0) return parsed;
    {
        // Tested after parsing, so a malformed script reports its own error even when the screen
        // is off.
        std::lock_guard<std::mutex> guard(mLock);
        if (!mState.screenOn) {
            *why = "the screen is off";
            return -EBUSY;
        }
    }
    uint32_t rate = config()[kReportRateHz];
    const size_t strokes = script.strokes.size();
    const uint64_t origin = engine.nextFrameNumber();
    // Unlike set in runSetScenario, add can refuse. Any nonzero answer reaches the caller as
    // -ENOSPC.
    if (engine.scenario().add(std::move(script), origin, rate) != 0) {
        *why = "at most " + std::to_string(Scenario::kMaxAddedStrokes) +
               " added strokes at once: wait for some to end, or clear them";
        return -ENOSPC;
    }
    int result = put(results, "added", SerializableValue(wide(strokes)));
    result |= put(results, "startsAtFrame", SerializableValue(wide(origin)));
    return result != 0 ? -ENOMEM : 0;
}

int EmulatedTouchController::runMark(const SerializableMap& parameters, SerializableMap& results,
                                     std::string* why) {
    std::string text;
    // The text is mandatory, so this reads it directly instead of through optional, which would
    // accept an absent key.
    if (parameters.valueFor(kKeyText).getValue(text) != 0 || text.empty()) {
        *why = "parameters.text (a string) is missing";
        return -EINVAL;
    }
    // size() counts bytes, not characters, so UTF-8 text with multi-byte characters reaches the
    // limit sooner.
    if (text.size() > recordingformat::kMaxMarkerText) {
        *why = "a marker's text holds at most " + std::to_string(recordingformat::kMaxMarkerText) +
               " bytes";
        return -EINVAL;
    }
    const int recordings = FrameEngine::instance().mark(text);
    // This case must come before the general negative test, or a marker without a recording would
    // be explained as too many waiting markers.
    if (recordings == -ENOENT) {
        *why = "no recording to a file runs: the marker would be lost";
        return recordings;
    }
    if (recordings < 0) {
        *why = "too many markers wait for the next frame";
        return recordings;
    }
    int result = put(results, kKeyText, SerializableValue(text));
    result |= put(results, "recordings", SerializableValue(recordings));
    return result != 0 ? -ENOMEM : 0;
}

}  // namespace emulator
}  // namespace glintPad
