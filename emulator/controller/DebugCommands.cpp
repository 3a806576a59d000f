/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The emulated controller's debug commands.
 */

#include "emulator/controller/DebugCommands.h"

#include <glintpad/CmdMessage.h>
#include <glintpad/TLog.h>

#include <cerrno>
#include <cstring>

#include "emulator/controller/ConfigBlock.h"
#include "emulator/controller/ConfigFile.h"
#include "emulator/controller/ConfigMap.h"
#include "emulator/controller/EmulatedTouchController.h"
#include "emulator/recording/FrameEngine.h"
#include "emulator/settings/Settings.h"

namespace glintPad {
namespace emulator {

namespace {

// Finds, authorises and runs the debug commands that reach the controller as maps. sendCommand
// looks the action up in kDebugCommands, checks the caller's level and the shape of the
// parameters, then calls the entry's run method; that method fills results or sets why, and
// sendCommand wraps either one into the answer. Commands that change the configuration build and
// check a complete PanelConfig first and only then pass it to applyLocked, so a refused one leaves
// the running configuration alone. mConfig and mState are shared with the rest of the controller
// under mLock. That mutex is not recursive: code that holds it must not call config() or state().
constexpr char kTag[] = "glintPad";
constexpr char kModule[] = "EmulatedController";

// "a string", for a refusal that says what was given in place of what.
const char* typeName(SerializableValue::Type type) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a type added later. The return after the switch serves values that match no case.
    switch (type) {
        case SerializableValue::Type::NONE:
            return "nothing";
        case SerializableValue::Type::BOOL:
            return "a boolean";
        case SerializableValue::Type::INTEGER:
            return "an integer";
        case SerializableValue::Type::STRING:
            return "a string";
        case SerializableValue::Type::MAP:
            return "a map";
        case SerializableValue::Type::ARRAY:
            return "an array";
    }
    return "something else";
}
constexpr char kModel[] = "GP-EMU-1";
constexpr char kFirmware[] = "emulator-1.0";

// Sets key, or answers -ENOMEM.
int put(SerializableMap& map, const std::string& key, const SerializableValue& value) {
    // A negative answer of replaceValueFor becomes -ENOMEM and anything else 0, so callers can
    // join several results with |= and test once at the end.
    return map.replaceValueFor(key, value) < 0 ? -ENOMEM : 0;
}

// Widens before a number goes into a map, so that the upper half of the uint32_t range stays
// positive: a checksum of 0xffffffff is reported as 4294967295, not as -1.
int64_t wide(uint32_t value) {
    return static_cast<int64_t>(value);
}

// The parameter a command names, or why not.
int namedParameter(const SerializableMap& parameters, int* id, std::string* why) {
    // A missing name and a name that is not a string end in the same refusal. *id is meant for use
    // only after an answer of 0; after an unknown name it holds findParameter's negative result
    // and must not index a configuration.
    std::string name;
    if (parameters.valueFor(kKeyName).getValue(name) != 0) {
        *why = "parameters.name (a string) is missing";
        return -EINVAL;
    }
    *id = findParameter(name);
    if (*id < 0) {
        *why = "unknown parameter " + name;
        return -EINVAL;
    }
    return 0;
}

}  // namespace

// One entry per command: the text to match, the lowest level that may run it, and the method. A
// new command needs an entry here and a run method of the same signature. sendCommand compares the
// level before it calls the method, so the run methods shown here do no level check of their own.
const EmulatedTouchController::DebugCommand EmulatedTouchController::kDebugCommands[] = {
        {"info", kLevelRead, &EmulatedTouchController::runInfo},
        {"listParams", kLevelRead, &EmulatedTouchController::runListParams},
        {"readParam", kLevelRead, &EmulatedTouchController::runReadParam},
        {"selfTest", kLevelDiagnose, &EmulatedTouchController::runSelfTest},
        {"calibrate", kLevelTune, &EmulatedTouchController::runCalibrate},
        {"writeParam", kLevelTune, &EmulatedTouchController::runWriteParam},
        {"restoreDefaults", kLevelFactory, &EmulatedTouchController::runRestoreDefaults},
        {"setDataKind", kLevelRead, &EmulatedTouchController::runSetDataKind},
        {"loadConfig", kLevelTune, &EmulatedTouchController::runLoadConfig},
        {"checkConfig", kLevelRead, &EmulatedTouchController::runCheckConfig},
        {"setScenario", kLevelRead, &EmulatedTouchController::runSetScenario},
        {"touch", kLevelRead, &EmulatedTouchController::runTouch},
        {"mark", kLevelRead, &EmulatedTouchController::runMark},
        {"plantDefect", kLevelTune, &EmulatedTouchController::runPlantDefect},
        {"clearDefects", kLevelTune, &EmulatedTouchController::runClearDefects},
};

// The checks go from the action to the level to the parameters, and the first that fails decides
// status and error. A caller with too low a level is therefore told so before its parameters are
// looked at. Refusals are written into response like successes, and the same code is also
// returned.
int EmulatedTouchController::sendCommand(SerializableMap& /*request*/, SerializableMap& response,
                                         unsigned int level) {
    // The command map is response itself: the service copied it out of the request.
    std::string action;
    SerializableMap parameters;
    SerializableMap results;
    SerializableMap answer;
    std::string why;
    int result = 0;

    const DebugCommand* command = nullptr;
    if (response.valueFor(CmdMessage::STR_ACTION).getValue(action) != 0) {
        why = "the command names no action";
        result = -EINVAL;
    } else {
        // The loop runs to the end of the table, so with two entries of the same action the later
        // one would win; keep the actions distinct.
        for (const DebugCommand& candidate : kDebugCommands) {
            if (action == candidate.action) command = &candidate;
        }
        if (command == nullptr) {
            why = "unknown debug command " + action;
            result = -EOPNOTSUPP;
        }
    }
    // The level has to reach the minimum, not exceed it: writeParam at level 100 runs, while at 50
    // it answers -EPERM with requiredLevel 100. command is null here when an earlier check failed,
    // which keeps that earlier error.
    if (command != nullptr && level < command->minimumLevel) {
        why = action + " needs access level " + std::to_string(command->minimumLevel) +
              ", the caller has " + std::to_string(level);
        result = -EPERM;
        put(answer, kKeyRequiredLevel, SerializableValue(wide(command->minimumLevel)));
    }
    // Parameters are optional, so an absent entry leaves the empty map in place and the command
    // decides whether it can do without. Only an entry that is present and not a map is refused
    // here.
    const SerializableValue& given = response.valueFor(CmdMessage::STR_PARAMETERS);
    if (result == 0 && given.type() != SerializableValue::Type::NONE &&
        given.getValue(parameters) != 0) {
        why = "parameters is not a map";
        result = -EINVAL;
    }
    // The one place where a command runs. result is still 0 only if every check above passed, and
    // that also means command is not null.
    if (result == 0) result = (this->*(command->run))(parameters, results, &why);

    put(answer, CmdMessage::STR_ACTION, SerializableValue(action));
    put(answer, kKeyStatus, SerializableValue(result));
    // Results go out only with status 0. Whatever a command had put into them before it failed is
    // dropped, and the error text takes their place.
    if (result == 0) {
        put(answer, CmdMessage::STR_RESULTS, SerializableValue(results));
        printTLog(1, kTag, kModule, __LINE__, "debug command %s at level %u", action.c_str(),
                  level);
    } else {
        put(answer, kKeyError, SerializableValue(why));
        printTLog(3, kTag, kModule, __LINE__, "debug command refused (%d): %s", result,
                  why.c_str());
    }
    // The answer is added last, after the action and parameters have been read from the same map.
    // If it cannot be stored, -ENOMEM replaces the command's own result, even when the command has
    // already taken effect.
    if (put(response, CmdMessage::STR_RESPONSE, SerializableValue(answer)) != 0) return -ENOMEM;
    return result;
}

// Holds mLock throughout, so configuration and state in one answer belong to the same moment.
// putScenario is called with the lock held and so must not take it.
int EmulatedTouchController::runInfo(const SerializableMap&, SerializableMap& results,
                                     std::string*) {
    std::lock_guard<std::mutex> guard(mLock);
    int result = put(results, "model", SerializableValue(kModel));
    result |= put(results, "firmware", SerializableValue(kFirmware));
    result |= put(results, "rows", SerializableValue(wide(mConfig[kRows])));
    result |= put(results, "columns", SerializableValue(wide(mConfig[kColumns])));
    result |= put(results, "reportRateHz", SerializableValue(wide(mConfig[kReportRateHz])));
    result |= put(results, "configVersion", SerializableValue(wide(kConfigBlockVersion)));
    result |= put(results, kKeyConfigChecksum, SerializableValue(wide(configChecksum(mConfig))));
    result |= put(results, "screenOn", SerializableValue(mState.screenOn));
    result |= put(results, "chargerConnected", SerializableValue(mState.chargerConnected));
    result |= put(results, "gloveMode", SerializableValue(mState.gloveMode));
    result |= put(results, "calibrated", SerializableValue(mState.calibrated));
    result |= put(results, kKeyDataKind,
                  SerializableValue(recordingformat::dataKindName(mState.dataKind)));
    result |= putScenario(results);
    result |= put(results, "defects",
                  SerializableValue(wide(uint32_t(FrameEngine::instance().defects().size()))));
    // The joined codes are only good for a test against zero, since an OR of two different error
    // codes could be a third one. Hence the fixed -ENOMEM.
    return result != 0 ? -ENOMEM : 0;
}

// Builds one map per parameter and files it under the parameter's name. The lock covers the whole
// loop, so the values listed together were also in force together.
int EmulatedTouchController::runListParams(const SerializableMap&, SerializableMap& results,
                                           std::string*) {
    std::lock_guard<std::mutex> guard(mLock);
    for (size_t id = 0; id < kParameterCount; ++id) {
        const ParameterInfo& info = parameterInfo(id);
        SerializableMap entry;
        int result = put(entry, "min", SerializableValue(wide(info.min)));
        result |= put(entry, "max", SerializableValue(wide(info.max)));
        result |= put(entry, "default", SerializableValue(wide(info.defaultValue)));
        result |= put(entry, kKeyValue, SerializableValue(wide(mConfig[id])));
        // The id is the parameter's position in PanelConfig, the same number that indexes mConfig
        // above.
        result |= put(entry, "index", SerializableValue(wide(static_cast<uint32_t>(id))));
        result |= put(results, info.name, SerializableValue(entry));
        if (result != 0) return -ENOMEM;
    }
    return 0;
}

// The name is resolved before the lock is taken, because only the value comes from shared state.
int EmulatedTouchController::runReadParam(const SerializableMap& parameters,
                                          SerializableMap& results, std::string* why) {
    int id = 0;
    const int found = namedParameter(parameters, &id, why);
    if (found != 0) return found;
    std::lock_guard<std::mutex> guard(mLock);
    int result = put(results, kKeyName, SerializableValue(parameterInfo(id).name));
    result |= put(results, kKeyValue, SerializableValue(wide(mConfig[id])));
    return result != 0 ? -ENOMEM : 0;
}

// Checks the value twice: alone against its parameter's range, then as part of the whole
// configuration. Both must pass before anything changes.
int EmulatedTouchController::runWriteParam(const SerializableMap& parameters,
                                           SerializableMap& results, std::string* why) {
    int id = 0;
    const int found = namedParameter(parameters, &id, why);
    if (found != 0) return found;
    int64_t value = 0;
    const SerializableValue& given = parameters.valueFor(kKeyValue);
    if (given.getValue(value) != 0) {
        *why = given.type() == SerializableValue::Type::NONE
                       ? "parameters.value (an integer) is missing"
                       : std::string("parameters.value is ") + typeName(given.type()) +
                                 ", not an integer";
        return -EINVAL;
    }
    // The range check sees the full 64-bit value and has to come before the cast below: 4294967296
    // cast to uint32_t would be 0 and could pass as a valid setting.
    const int inRange = checkParameterValue(id, value, why);
    if (inRange != 0) return inRange;
    const ParameterInfo& info = parameterInfo(id);

    // The lock is held from the copy to applyLocked. If it were released in between, two writes to
    // different parameters could start from the same copy, and the later one would undo the
    // earlier.
    std::lock_guard<std::mutex> guard(mLock);
    PanelConfig config = mConfig;
    config[id] = static_cast<uint32_t>(value);
    const int valid = validateConfig(config, why);
    if (valid != 0) return valid;
    applyLocked(config);
    int result = put(results, kKeyName, SerializableValue(info.name));
    result |= put(results, kKeyValue, SerializableValue(value));
    result |= putApplied(config, results);
    return result != 0 ? -ENOMEM : 0;
}

// Call it after applyLocked and under the same hold of mLock: shapeWaiting then speaks of the
// geometry just handed over and not of another thread's change. An -ENOMEM from here concerns the
// answer only, as the configuration is already in force.
int EmulatedTouchController::putApplied(const PanelConfig& config, SerializableMap& results) {
    int result = put(results, kKeyConfigChecksum, SerializableValue(wide(configChecksum(config))));
    result |= put(results, kKeyWaitsForRecordings,
                  SerializableValue(FrameEngine::instance().shapeWaiting()));
    return result != 0 ? -ENOMEM : 0;
}

int EmulatedTouchController::runLoadConfig(const SerializableMap& parameters,
                                           SerializableMap& results, std::string* why) {
    SerializableMap map;
    if (parameters.valueFor(kKeyConfig).getValue(map) != 0) {
        *why = "parameters.config (a map of parameters) is missing";
        return -EINVAL;
    }
    // Starts from a fresh PanelConfig, not from a copy of mConfig, so what is loaded does not
    // depend on earlier writeParam calls. Parsing needs no shared state and is done before the
    // lock.
    PanelConfig config;
    const int valid = configFromMap(map, &config, why);
    if (valid != 0) return valid;
    std::lock_guard<std::mutex> guard(mLock);
    applyLocked(config);
    return putApplied(config, results);
}

// Goes through the same reading and parsing steps as a real load but stops before applyLocked. It
// touches neither mConfig nor mState and therefore takes no lock.
int EmulatedTouchController::runCheckConfig(const SerializableMap& parameters,
                                            SerializableMap& results, std::string* why) {
    std::string path = kDefaultConfigFileName;
    const SerializableValue& given = parameters.valueFor(kKeyPath);
    if (given.type() != SerializableValue::Type::NONE && given.getValue(path) != 0) {
        *why = "parameters.path is not a string";
        return -EINVAL;
    }
    std::string text;
    const int read = readConfigFile(Settings::configDir(), path, &text);
    // Only a command without a path gets this fallback. A path that was given and does not exist
    // is an error, even if it names the default file. The empty path in the answer tells that no
    // file was used.
    if (read == -ENOENT && given.type() == SerializableValue::Type::NONE) {
        // As reloadConfig reads it: no default file means the built-in defaults.
        int result = put(results, kKeyPath, SerializableValue(std::string()));
        result |= put(results, kKeyConfigChecksum,
                      SerializableValue(wide(configChecksum(PanelConfig::defaults()))));
        return result != 0 ? -ENOMEM : 0;
    }
    if (read != 0) {
        *why = "configuration file " + path + " not read from " + Settings::configDir() + ": " +
               strerror(-read);
        return read;
    }
    SerializableMap map;
    if (map.unserialize(text) != 0) {
        *why = "configuration file " + path + " is not a JSON map";
        return -EBADMSG;
    }
    PanelConfig config;
    const int valid = configFromMap(map, &config, why);
    // configFromMap has put its reason into *why; the file name is set before it.
    if (valid != 0) {
        *why = "configuration file " + path + ": " + *why;
        return valid;
    }
    int result = put(results, kKeyPath, SerializableValue(path));
    result |= put(results, kKeyConfigChecksum, SerializableValue(wide(configChecksum(config))));
    return result != 0 ? -ENOMEM : 0;
}

// Counts the calibration and has the frame engine calibrate under one lock, so the count reported
// is the one this call produced.
int EmulatedTouchController::runCalibrate(const SerializableMap&, SerializableMap& results,
                                          std::string*) {
    std::lock_guard<std::mutex> guard(mLock);
    mState.calibrated = true;
    ++mState.calibrations;
    FrameEngine::instance().calibrate();
    int result = put(results, "calibrated", SerializableValue(true));
    result |= put(results, "calibrations", SerializableValue(wide(mState.calibrations)));
    return result != 0 ? -ENOMEM : 0;
}

int EmulatedTouchController::runRestoreDefaults(const SerializableMap&, SerializableMap& results,
                                                std::string*) {
    std::lock_guard<std::mutex> guard(mLock);
    // applyLocked stores the defaults in mConfig, so the checksum below is that of the new
    // configuration. mState is not reset: the calibration count and the data kind survive this
    // command.
    applyLocked(PanelConfig::defaults());
    return put(results, kKeyConfigChecksum, SerializableValue(wide(configChecksum(mConfig))));
}

int EmulatedTouchController::runSetDataKind(const SerializableMap& parameters,
                                            SerializableMap& results, std::string* why) {
    std::string name;
    if (parameters.valueFor(kKeyKind).getValue(name) != 0) {
        *why = "parameters.kind (raw, baseline or delta) is missing";
        return -EINVAL;
    }
    recordingformat::DataKind kind;
    if (!recordingformat::parseDataKind(name, &kind)) {
        *why = "unknown data kind " + name + " (raw, baseline or delta)";
        return -EINVAL;
    }
    // startRecord reads this field once at each start. The name is parsed before the lock, so an
    // unknown kind leaves the old one set.
    std::lock_guard<std::mutex> guard(mLock);
    mState.dataKind = kind;
    return put(results, kKeyKind, SerializableValue(name));
}

}  // namespace emulator
}  // namespace glintPad
