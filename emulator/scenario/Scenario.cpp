/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/scenario/Scenario.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace glintPad {
namespace emulator {

namespace {

// Combines the glide or script that set chose, the strokes from add and the touches from hold into
// one frame's contacts. contactsAt appends them to out in that order and drops added strokes that
// are over. Ids come from separate ranges: 0 and 1 for the glide, 2 to 9 for held touches, from 16
// for a script and from 1000 for added strokes. One mutex guards the state they share.
constexpr ScenarioKind kNamed[] = {ScenarioKind::kQuiet, ScenarioKind::kGlide};

// Ids of added strokes run from kAddedFirstId up to here, then start again.
constexpr uint16_t kAddedLastId = 60000;

}  // namespace

const char* scenarioName(ScenarioKind kind) {
    switch (kind) {
        case ScenarioKind::kQuiet:
            return "quiet";
        case ScenarioKind::kGlide:
            return "glide";
        case ScenarioKind::kScript:
            return "script";
    }
    return "unknown";
}

// kScript is not in kNamed, so "script" gives false here although scenarioName knows it; on false
// *kind is left as it was.
bool parseScenarioName(const std::string& name, ScenarioKind* kind) {
    for (ScenarioKind k : kNamed) {
        if (name == scenarioName(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

void Scenario::set(ScenarioKind kind, Script script, bool drift, uint64_t originFrame,
                   uint32_t rateHz) {
    std::lock_guard<std::mutex> guard(mLock);
    mInfo.kind = kind;
    mInfo.drift = drift;
    mInfo.scriptStrokes = kind == ScenarioKind::kScript ? script.strokes.size() : 0;
    mInfo.loop = kind == ScenarioKind::kScript && script.loop;
    // The old script goes whatever the new kind is: contactsAt plays mScript whenever it is set,
    // without looking at the kind.
    mScript.reset();
    if (kind == ScenarioKind::kScript) {
        mScript = std::make_unique<ScriptSource>(std::move(script), originFrame, rateHz,
                                                 kScriptFirstId);
    }
}

int Scenario::add(Script strokes, uint64_t originFrame, uint32_t rateHz) {
    std::lock_guard<std::mutex> guard(mLock);
    size_t added = 0;
    for (const auto& source : mAdded) added += source->script().strokes.size();
    // Strokes that ended still count until the next contactsAt removes them. With 60 present, 5
    // more would make 65, over the limit of 64, and nothing is changed.
    if (added + strokes.strokes.size() > kMaxAddedStrokes) return -ENOSPC;
    const size_t ids = 2 * strokes.strokes.size();
    // A batch gets consecutive ids, two a stroke: at 59990, 6 strokes need 12 and would reach
    // 60002, so they start at 1000 instead.
    if (mNextAddedId + ids > kAddedLastId) mNextAddedId = kAddedFirstId;
    mAdded.push_back(std::make_unique<ScriptSource>(std::move(strokes), originFrame, rateHz,
                                                    mNextAddedId));
    mNextAddedId = static_cast<uint16_t>(mNextAddedId + ids);
    return 0;
}

void Scenario::hold(uint16_t column, uint16_t row) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mHeld.size() >= kMaxHeldTouches) mHeld.erase(mHeld.begin());
    mHeld.push_back(Held{column, row});
}

void Scenario::clearTouches() {
    std::lock_guard<std::mutex> guard(mLock);
    mHeld.clear();
    mAdded.clear();
}

ScenarioInfo Scenario::info() const {
    std::lock_guard<std::mutex> guard(mLock);
    ScenarioInfo info = mInfo;
    info.heldTouches = mHeld.size();
    info.addedStrokes = 0;
    for (const auto& source : mAdded) info.addedStrokes += source->script().strokes.size();
    return info;
}

bool Scenario::drift() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mInfo.drift;
}

void Scenario::contactsAt(uint16_t rows, uint16_t columns, uint32_t seed, uint64_t frameNumber,
                          uint64_t timestampNs, std::vector<Contact>* out) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mInfo.kind == ScenarioKind::kGlide) {
        // The source takes its shape and seed at construction, so a change in either needs a new
        // one; otherwise it is reused from frame to frame.
        if (mGlide == nullptr || mGlideRows != rows || mGlideColumns != columns ||
            mGlideSeed != seed) {
            mGlide = std::make_unique<GlideSource>(rows, columns, seed);
            mGlideRows = rows;
            mGlideColumns = columns;
            mGlideSeed = seed;
        }
        mGlide->contactsAt(frameNumber, timestampNs, out);
    }
    if (mScript != nullptr) mScript->contactsAt(frameNumber, timestampNs, out);
    // Strokes that ended leave, so that touch can go on adding.
    mAdded.erase(std::remove_if(mAdded.begin(), mAdded.end(),
                                [&](const std::unique_ptr<ScriptSource>& s) {
                                    return s->finishedAt(frameNumber);
                                }),
                 mAdded.end());
    for (const auto& source : mAdded) source->contactsAt(frameNumber, timestampNs, out);
    const double maxX = columns > 0 ? double(columns - 1) : 0;
    const double maxY = rows > 0 ? double(rows - 1) : 0;
    for (size_t i = 0; i < mHeld.size(); ++i) {
        Contact c;
        c.id = static_cast<uint16_t>(kHeldFirstId + i);
        // A touch may be held beyond this panel's edge; it is pulled to the last node, so column
        // 40 on 18 columns lands at 17.
        c.x = std::min(double(mHeld[i].column), maxX);
        c.y = std::min(double(mHeld[i].row), maxY);
        c.strength = kHeldStrength;
        out->push_back(c);
    }
}

}  // namespace emulator
}  // namespace glintPad
