/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The debug commands that plant defects in the emulated panel and test it for them.
 */

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "emulator/controller/DebugCommands.h"
#include "emulator/controller/EmulatedTouchController.h"
#include "emulator/controller/SelfTest.h"
#include "emulator/recording/FrameEngine.h"

namespace glintPad {
namespace emulator {

namespace {

// Plants and clears node defects in the shared FrameEngine and runs the self-test against them.
// The engine holds the defect list: planting copies it, edits the copy and sets it back, and the
// self-test hands it with the panel geometry to runPanelSelfTest. The report then becomes nested
// maps in results. Names from the caller are resolved through two tables, and the limits table
// serves both to read the limits and to report the ones used.
constexpr size_t kMaxDefects = 256;

// Reduces the map's answer to 0 or -ENOMEM, so callers can or several answers together and test
// once.
int put(SerializableMap& map, const std::string& key, const SerializableValue& value) {
    return map.replaceValueFor(key, value) < 0 ? -ENOMEM : 0;
}

struct DefectName {
    const char* name;
    DefectKind kind;
};
constexpr DefectName kDefectNames[] = {
        {"open", DefectKind::kOpen}, {"short", DefectKind::kShort}, {"noisy", DefectKind::kNoisy}};

// Ties a limit's key to its member and its inclusive range. The pointer to member lets one loop
// read or write any limit, so a new limit needs an entry here and its name in the message of
// readLimits.
struct LimitField {
    const char* key;
    int64_t SelfTestLimits::*field;
    int64_t low;
    int64_t high;
};
// noiseSigmaMax starts at 1 although 0 selects the panel's default in SelfTestLimits: a caller
// gets that default by leaving the key out.
constexpr LimitField kLimitFields[] = {
        {"offsetMin", &SelfTestLimits::offsetMin, 0, 65535},
        {"offsetMax", &SelfTestLimits::offsetMax, 0, 65535},
        {"noiseSigmaMax", &SelfTestLimits::noiseSigmaMax, 1, 65535},
        {"openCountsMax", &SelfTestLimits::openCountsMax, 0, 65535},
        {"frames", &SelfTestLimits::frames, 2, SelfTestLimits::kMaxFrames},
};

// Overwrites only the limits that are given; the others keep their defaults. Fields are stored as
// the keys are read, so after an error *limits may be partly changed and must not be used.
int readLimits(const SerializableMap& given, SelfTestLimits* limits, std::string* why) {
    for (size_t i = 0; i < given.size(); ++i) {
        const std::string& key = given.keyAt(i);
        const LimitField* field = nullptr;
        for (const LimitField& f : kLimitFields) {
            if (key == f.key) field = &f;
        }
        if (field == nullptr) {
            *why = "unknown limit " + key +
                   " (offsetMin, offsetMax, noiseSigmaMax, openCountsMax, frames)";
            return -EINVAL;
        }
        int64_t value = 0;
        if (given.valueAt(i).getValue(value) != 0) {
            *why = "limit " + key + " is not an integer";
            return -EINVAL;
        }
        if (value < field->low || value > field->high) {
            *why = "limit " + key + " is outside " + std::to_string(field->low) + ".." +
                   std::to_string(field->high);
            return -ERANGE;
        }
        // Writes the member the table entry points to: for the key "frames" this is
        // limits->frames.
        limits->*(field->field) = value;
    }
    // Tested after the loop because the bounds can come in any order or alone: an offsetMin of
    // 6000 by itself conflicts with the default offsetMax of 5000. Equal bounds are accepted.
    if (limits->offsetMin > limits->offsetMax) {
        *why = "limit offsetMin is above offsetMax";
        return -EINVAL;
    }
    return 0;
}

// Rounds to the nearest integer with halves away from zero, so 2.5 becomes 3 and a sigma of 0.4 is
// reported as 0.
int64_t rounded(double value) {
    return static_cast<int64_t>(std::llround(value));
}

}  // namespace

// Sets the defect of one node and answers with the resulting number of defects. All edits are made
// on a copy, so a refused command leaves the engine's list as it was.
int EmulatedTouchController::runPlantDefect(const SerializableMap& parameters,
                                            SerializableMap& results, std::string* why) {
    int64_t row = 0;
    int64_t column = 0;
    std::string name;
    if (parameters.valueFor("row").getValue(row) != 0 ||
        parameters.valueFor("column").getValue(column) != 0 ||
        parameters.valueFor(kKeyKind).getValue(name) != 0) {
        *why = "parameters.row, .column (integers) and .kind (open, short, noisy) are needed";
        return -EINVAL;
    }
    const DefectName* kind = nullptr;
    for (const DefectName& d : kDefectNames) {
        if (name == d.name) kind = &d;
    }
    if (kind == nullptr) {
        *why = "unknown defect " + name + " (open, short or noisy)";
        return -EINVAL;
    }
    // One copy serves the bounds test and the message, so both speak of the same panel size.
    const PanelConfig running = config();
    // Compared as 64-bit values before the casts to uint16_t below; a row of 65536 would otherwise
    // wrap to 0 and hit a real node.
    if (row < 0 || column < 0 || row >= int64_t(running[kRows]) ||
        column >= int64_t(running[kColumns])) {
        *why = "node " + std::to_string(row) + "," + std::to_string(column) +
               " is not on the panel of " + std::to_string(running[kRows]) + " x " +
               std::to_string(running[kColumns]);
        return -ERANGE;
    }
    FrameEngine& engine = FrameEngine::instance();
    std::vector<NodeDefect> defects = engine.defects();
    // A node has one defect: a new one replaces what it had.
    defects.erase(std::remove_if(defects.begin(), defects.end(),
                                 [&](const NodeDefect& d) {
                                     return d.row == row && d.column == column;
                                 }),
                  defects.end());
    // Tested after the erase, so with 256 defects planted a node that already has one can still
    // change its kind: the erase leaves 255.
    if (defects.size() >= kMaxDefects) {
        *why = "at most " + std::to_string(kMaxDefects) + " defects at once";
        return -ENOSPC;
    }
    defects.push_back(NodeDefect{static_cast<uint16_t>(row), static_cast<uint16_t>(column),
                                 kind->kind});
    engine.setDefects(defects);
    return put(results, "defects", SerializableValue(static_cast<int64_t>(defects.size())));
}

int EmulatedTouchController::runClearDefects(const SerializableMap&, SerializableMap& results,
                                             std::string*) {
    FrameEngine& engine = FrameEngine::instance();
    // Counted before the list is emptied, as the count is the answer.
    const size_t cleared = engine.defects().size();
    engine.setDefects({});
    return put(results, "cleared", SerializableValue(static_cast<int64_t>(cleared)));
}

// Answers 0 also when nodes fail: the verdict is in "passed", and a negative result means that the
// request was refused or results could not be filled.
int EmulatedTouchController::runSelfTest(const SerializableMap& parameters,
                                         SerializableMap& results, std::string* why) {
    SelfTestLimits limits;
    const SerializableValue& given = parameters.valueFor(kKeyLimits);
    if (given.type() != SerializableValue::Type::NONE) {
        SerializableMap map;
        if (given.getValue(map) != 0) {
            *why = "parameters.limits is not a map";
            return -EINVAL;
        }
        const int read = readLimits(map, &limits, why);
        if (read != 0) return read;
    }
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Counted once the limits are accepted and before the test runs, so a refused request does
        // not count.
        ++mState.selfTests;
    }
    FrameEngine& engine = FrameEngine::instance();
    // The test renders its own frames, numbered from the engine's next one, with the defects
    // planted at this moment.
    const SelfTestReport report = runPanelSelfTest(engine.geometry(), engine.defects(),
                                                   engine.nextFrameNumber(), limits);

    SerializableMapArray failures;
    for (const NodeFailure& f : report.failures) {
        SerializableMap node;
        int result = put(node, "row", SerializableValue(int(f.row)));
        result |= put(node, "column", SerializableValue(int(f.column)));
        result |= put(node, "reason", SerializableValue(f.reason));
        result |= put(node, "offset", SerializableValue(rounded(f.offset)));
        result |= put(node, "sigma", SerializableValue(rounded(f.sigma)));
        // shortRow stays -1 unless the reason is "short", so the two neighbour keys are left out
        // for other failures.
        if (f.shortRow >= 0) {
            result |= put(node, "shortRow", SerializableValue(int(f.shortRow)));
            result |= put(node, "shortColumn", SerializableValue(int(f.shortColumn)));
        }
        // Checked for each node, so a node's map is added to the list only when it is complete.
        if (result != 0) return -ENOMEM;
        failures.add(SerializableValue(node));
    }
    SerializableMap used;
    int result = 0;
    for (const LimitField& f : kLimitFields) {
        // Taken from the report and not from the local limits, because runPanelSelfTest fills in
        // noiseSigmaMax when it was left at 0.
        result |= put(used, f.key, SerializableValue(report.limits.*(f.field)));
    }
    result |= put(results, "passed", SerializableValue(report.passed()));
    result |= put(results, "nodesTested", SerializableValue(int64_t(report.nodesTested)));
    result |= put(results, "openNodes", SerializableValue(int64_t(report.openNodes)));
    result |= put(results, "shortedNodes", SerializableValue(int64_t(report.shortedNodes)));
    result |= put(results, "noisyNodes", SerializableValue(int64_t(report.noisyNodes)));
    result |= put(results, "offsetNodes", SerializableValue(int64_t(report.offsetNodes)));
    result |= put(results, "failures", SerializableValue(failures));
    result |= put(results, kKeyLimits, SerializableValue(used));
    return result != 0 ? -ENOMEM : 0;
}

}  // namespace emulator
}  // namespace glintPad
