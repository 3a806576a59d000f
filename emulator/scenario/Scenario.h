/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the emulated panel feels, frame by frame: a chosen scenario ("quiet": nothing,
 * "glide": two gliding fingers, the default; "script": timed strokes), with the strokes the
 * debug command touch adds on top and the touches event 4 holds at a node. The frame engine
 * asks it for every frame's contacts from its producer thread; the controller changes it
 * from the service's threads. Every method takes the scenario's own lock and nothing else.
 */

#ifndef GLINTPAD_EMULATOR_SCENARIO_SCENARIO_H
#define GLINTPAD_EMULATOR_SCENARIO_SCENARIO_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/panel/Contact.h"
#include "emulator/scenario/GlideSource.h"
#include "emulator/scenario/Script.h"

namespace glintPad {
namespace emulator {

enum class ScenarioKind : uint8_t { kQuiet, kGlide, kScript };

// "quiet", "glide", "script".
const char* scenarioName(ScenarioKind kind);
// False for another name ("script" is chosen by giving one, not by name).
bool parseScenarioName(const std::string& name, ScenarioKind* kind);

struct ScenarioInfo {
    ScenarioKind kind = ScenarioKind::kGlide;
    size_t scriptStrokes = 0;
    bool loop = false;
    bool drift = false;  // the panel's offsets drift slowly, as with temperature
    size_t addedStrokes = 0;
    size_t heldTouches = 0;
};

class Scenario {
  public:
    static constexpr size_t kMaxHeldTouches = 8;
    static constexpr size_t kMaxAddedStrokes = 64;
    static constexpr uint16_t kHeldFirstId = 2;
    static constexpr uint16_t kAddedFirstId = 1000;
    static constexpr double kHeldStrength = 900;

    // A script's time starts at originFrame, at rateHz. The strokes added on top and the
    // held touches stay.
    void set(ScenarioKind kind, Script script, bool drift, uint64_t originFrame, uint32_t rateHz);
    // Strokes on top of the scenario, starting at originFrame; -ENOSPC when that would make
    // more than kMaxAddedStrokes (strokes that ended make room).
    int add(Script strokes, uint64_t originFrame, uint32_t rateHz);
    // A touch held at a node until cleared; past kMaxHeldTouches the oldest goes.
    void hold(uint16_t column, uint16_t row);
    // Lifts the added strokes and the held touches.
    void clearTouches();

    ScenarioInfo info() const;
    bool drift() const;

    // The contacts of frame frameNumber on a panel of this shape.
    void contactsAt(uint16_t rows, uint16_t columns, uint32_t seed, uint64_t frameNumber,
                    uint64_t timestampNs, std::vector<Contact>* out);

  private:
    mutable std::mutex mLock;
    ScenarioInfo mInfo;
    std::unique_ptr<ScriptSource> mScript;
    std::vector<std::unique_ptr<ScriptSource>> mAdded;
    uint16_t mNextAddedId = kAddedFirstId;
    struct Held {
        uint16_t column;
        uint16_t row;
    };
    std::vector<Held> mHeld;
    std::unique_ptr<GlideSource> mGlide;  // for the shape and seed below
    uint16_t mGlideRows = 0;
    uint16_t mGlideColumns = 0;
    uint32_t mGlideSeed = 0;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_SCENARIO_SCENARIO_H
