/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Debug commands of the emulated controller. The service hands the controller the whole
 * request, the command map (the request's CmdMessage::STR_DEBUG_COMMAND map) and the
 * caller's access level, 0 to 255. A command map names its command under STR_ACTION and may
 * carry a STR_PARAMETERS map:
 *
 *   {"action": "writeParam", "parameters": {"name": "touchThreshold", "value": 250}}
 *
 * The controller adds its answer to the command map under STR_RESPONSE:
 *
 *   {"action": "writeParam", "status": 0, "results": {...}}             on success
 *   {"action": "writeParam", "status": -1, "error": "...", "requiredLevel": 100}
 *
 * "requiredLevel" comes only with a level too low. Each command needs at least its level:
 *
 *   info             0    model, firmware, panel shape, checksum, events' state, "scenario"
 *                         (name, strokes, drift, added strokes, held touches), "defects"
 *   listParams       0    every parameter with its range, default and value
 *   readParam        0    "name" -> "name", "value"
 *   selfTest         50   "limits" (a map, optional) -> per-node results (SelfTest.h)
 *   calibrate        100  takes a new baseline
 *   writeParam       100  "name", "value" -> "name", "value", "configChecksum"
 *   restoreDefaults  200  the built-in defaults -> "configChecksum"
 *   loadConfig       100  "config" (a map, as a configuration file) -> "configChecksum",
 *                         "waitsForRecordings"
 *   checkConfig      0    "path" (absent: as reloadConfig(NULL) reads) -> "path",
 *                         "configChecksum";
 *                         checks a file of the configuration directory without loading it
 *   setDataKind      0    "kind" (raw, baseline, delta) for the recordings started next
 *   setScenario      0    "name" (quiet, glide) or "script" (JSON text, Script.h), "drift"
 *                         (bool) -> "scenario", "strokes", "startsAtFrame"
 *   touch            0    "script" (JSON text: strokes on top of the scenario) or "clear"
 *                         (true: lifts them and the held touches) -> "added", "startsAtFrame"
 *   mark             0    "text" (1..256 bytes) -> "recordings": the files that get it;
 *                         -ENOENT when no file recording runs
 *   plantDefect      100  "row", "column", "kind" (open, short, noisy) -> "defects"
 *   clearDefects     100  -> "cleared"
 *
 * Errors: -EPERM for a level too low, -EOPNOTSUPP for an unknown command, -EINVAL for a
 * command map without an action or with parameters that do not fit, -ERANGE for a value
 * outside its parameter's range.
 */

#ifndef GLINTPAD_EMULATOR_CONTROLLER_DEBUGCOMMANDS_H
#define GLINTPAD_EMULATOR_CONTROLLER_DEBUGCOMMANDS_H

namespace glintPad {
namespace emulator {

// Access levels of the commands.
constexpr unsigned int kLevelRead = 0;
constexpr unsigned int kLevelDiagnose = 50;
constexpr unsigned int kLevelTune = 100;
constexpr unsigned int kLevelFactory = 200;

// Key texts of debug commands and their responses, besides CmdMessage's.
constexpr char kKeyName[] = "name";
constexpr char kKeyValue[] = "value";
constexpr char kKeyStatus[] = "status";
constexpr char kKeyError[] = "error";
constexpr char kKeyRequiredLevel[] = "requiredLevel";
constexpr char kKeyConfigChecksum[] = "configChecksum";
constexpr char kKeyWaitsForRecordings[] = "waitsForRecordings";
constexpr char kKeyConfig[] = "config";
constexpr char kKeyPath[] = "path";
constexpr char kKeyKind[] = "kind";
constexpr char kKeyDataKind[] = "dataKind";
constexpr char kKeyScenario[] = "scenario";
constexpr char kKeyScript[] = "script";
constexpr char kKeyDrift[] = "drift";
constexpr char kKeyText[] = "text";
constexpr char kKeyLimits[] = "limits";

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_CONTROLLER_DEBUGCOMMANDS_H
