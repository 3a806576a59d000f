/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The emulated touch controller: a panel whose configuration (ConfigParameters.h) tuning
 * tools read and write as a block, a map or a file, which answers debug commands
 * (DebugCommands.h) and events (ControllerEvents.h), and whose frames the frame engine
 * produces. The library creates one at load and sets it as TouchController::mInst; tests may
 * make their own. Safe to call from any thread.
 *
 * Errors are negative errno values; docs/controller.md lists them for each operation.
 */

#ifndef GLINTPAD_EMULATOR_CONTROLLER_EMULATEDTOUCHCONTROLLER_H
#define GLINTPAD_EMULATOR_CONTROLLER_EMULATEDTOUCHCONTROLLER_H

#include <glintpad/TouchController.h>
#include <recordingformat/Packets.h>

#include <mutex>
#include <string>

#include "emulator/controller/ConfigParameters.h"

namespace glintPad {
namespace emulator {

// The blocks getConfigDataEx answers besides the log metadata (LogMetadata.h).
constexpr char kRuntimeParamsType[] = "configuration:runtime:params";
constexpr char kFactoryDefaultsType[] = "configuration:factory:defaults";
// The absolute path of the directory recordings are written to, as text without a zero byte:
// a client on this machine can then find the file it recorded.
constexpr char kRecordingsDirType[] = "configuration:host:recordings";
// What names this service process among all others, ever: 32 hexadecimal digits drawn at
// random once per process. A client tells a restarted service from the one it saved a
// session with by it.
constexpr char kInstanceType[] = "configuration:host:instance";

// What the panel does besides its configuration; debug command "info" reports it.
struct ControllerState {
    bool screenOn = true;
    bool chargerConnected = false;
    bool gloveMode = false;
    bool calibrated = false;
    uint32_t calibrations = 0;
    uint32_t selfTests = 0;
    // What recordings started from now on hold; one that runs keeps the kind it started with.
    recordingformat::DataKind dataKind = recordingformat::DataKind::kRaw;
};

class EmulatedTouchController : public TouchController {
  public:
    // Starts from the default configuration file of Settings::configDir() when it exists
    // and is sound, else from the built-in defaults.
    EmulatedTouchController();

    // Methods from ::glintPad::TouchController follow.
    unsigned long getPacketSize() override;
    unsigned long getConfigParams(void* buffer, unsigned long size) override;
    int getConfigParams(SerializableMap& config) override;
    int setConfigParams(const void* data, unsigned long size) override;
    int getConfigDataEx(std::string type, void*& data, unsigned long& size) override;
    int reloadConfig(std::string* path) override;
    int sendCommand(SerializableMap& request, SerializableMap& response,
                    unsigned int level) override;
    int sendEvent(int first, int second) override;
    int startRecord(DataLogger* logger) override;
    int stopRecord(DataLogger* logger) override;

    PanelConfig config() const;
    ControllerState state() const;

  private:
    // Makes config the running one and tells the frame engine. Needs mLock.
    void applyLocked(const PanelConfig& config);
    // Reads and applies a configuration file; the running one stays on failure.
    int loadFileLocked(const std::string& path);
    int loadTextLocked(const std::string& path, const std::string& text);

    // Debug commands (DebugCommands.cpp). Each fills results and answers 0, or answers an
    // error code with why.
    int runInfo(const SerializableMap& parameters, SerializableMap& results, std::string* why);
    int runListParams(const SerializableMap& parameters, SerializableMap& results,
                      std::string* why);
    int runReadParam(const SerializableMap& parameters, SerializableMap& results, std::string* why);
    int runWriteParam(const SerializableMap& parameters, SerializableMap& results,
                      std::string* why);
    int runSelfTest(const SerializableMap& parameters, SerializableMap& results, std::string* why);
    int runCalibrate(const SerializableMap& parameters, SerializableMap& results, std::string* why);
    int runRestoreDefaults(const SerializableMap& parameters, SerializableMap& results,
                           std::string* why);
    int runSetDataKind(const SerializableMap& parameters, SerializableMap& results,
                       std::string* why);
    int runLoadConfig(const SerializableMap& parameters, SerializableMap& results,
                      std::string* why);
    int runCheckConfig(const SerializableMap& parameters, SerializableMap& results,
                       std::string* why);
    // Scenarios, scripted touches and markers (ScenarioCommands.cpp).
    int runSetScenario(const SerializableMap& parameters, SerializableMap& results,
                       std::string* why);
    int runTouch(const SerializableMap& parameters, SerializableMap& results, std::string* why);
    int runMark(const SerializableMap& parameters, SerializableMap& results, std::string* why);
    int putScenario(SerializableMap& results);
    // Defects and the self-test (SelfTestCommands.cpp).
    int runPlantDefect(const SerializableMap& parameters, SerializableMap& results,
                       std::string* why);
    int runClearDefects(const SerializableMap& parameters, SerializableMap& results,
                        std::string* why);
    // What a change of configuration answers: its checksum, and whether it waits.
    int putApplied(const PanelConfig& config, SerializableMap& results);

    struct DebugCommand {
        const char* action;
        unsigned int minimumLevel;
        int (EmulatedTouchController::*run)(const SerializableMap&, SerializableMap&, std::string*);
    };
    static const DebugCommand kDebugCommands[];

    mutable std::mutex mLock;
    PanelConfig mConfig = PanelConfig::defaults();
    ControllerState mState;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_CONTROLLER_EMULATEDTOUCHCONTROLLER_H
