/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The emulated controller's configuration and recording.
 */

#include "emulator/controller/EmulatedTouchController.h"

#include <glintpad/TLog.h>

#include <limits.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "emulator/controller/ConfigBlock.h"
#include "emulator/controller/ConfigFile.h"
#include "emulator/controller/ConfigMap.h"
#include "emulator/controller/LogMetadata.h"
#include "emulator/recording/FrameEngine.h"
#include "emulator/settings/Settings.h"

namespace glintPad {
namespace emulator {

namespace {

// Keeps the running configuration and hands it to the frame engine, which does the recording. New
// settings arrive as a block, a file or text, are decoded into a separate PanelConfig, and reach
// applyLocked only once they are valid; a refusal leaves the running ones as they were. Methods
// ending in Locked expect the caller to hold mLock, which guards mConfig and mState. Getters copy
// under the lock and do slower work, such as allocation, after releasing it.
constexpr char kTag[] = "glintPad";
constexpr char kModule[] = "EmulatedController";

// This process's instance id; empty when the system gave no random bytes.
const std::string& instanceId() {
    // A function-local static is initialised once even when several threads arrive together, so
    // they all see the same id. Sixteen bytes at two digits each give the 32 characters.
    static const std::string id = [] {
        uint8_t bytes[16];
        if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) {
            return std::string();
        }
        std::string text;
        // Room for two digits and the terminating zero that snprintf writes.
        char digits[3];
        for (uint8_t byte : bytes) {
            snprintf(digits, sizeof(digits), "%02x", byte);
            text += digits;
        }
        return text;
    }();
    return id;
}

// A malloc copy of bytes, for the caller to free.
int mallocCopy(const uint8_t* bytes, size_t length, void*& data, unsigned long& size) {
    // data and size are set only after the allocation succeeded, so on -ENOMEM they keep what the
    // caller put there.
    void* block = malloc(length);
    if (block == nullptr) return -ENOMEM;
    memcpy(block, bytes, length);
    data = block;
    size = length;
    return 0;
}

// The directory as the process resolves it, symlinks and all; one not made yet is taken
// relative to the working directory.
std::string absolutePath(const std::string& dir) {
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist, which is why the fallbacks follow: with
    // working directory /srv, a missing "recordings" becomes "/srv/recordings".
    if (realpath(dir.c_str(), resolved) != nullptr) return resolved;
    if (!dir.empty() && dir[0] == '/') return dir;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return dir;
    return std::string(cwd) + "/" + dir;
}

// Translates the parameters into what the frame engine takes. A parameter cast to uint16_t here
// needs a maximum of at most 65535; 65536 would arrive as 0. The encoded block and checksum come
// from the same config, so they match the fields beside them.
PanelGeometry geometryOf(const PanelConfig& config) {
    PanelGeometry geometry;
    geometry.rows = static_cast<uint16_t>(config[kRows]);
    geometry.columns = static_cast<uint16_t>(config[kColumns]);
    geometry.reportRateHz = config[kReportRateHz];
    geometry.noiseLevel = static_cast<uint16_t>(config[kNoiseLevel]);
    geometry.scanFrequencyKhz = config[kScanFrequencyKhz];
    geometry.seed = config[kNoiseSeed];
    geometry.touchThreshold = static_cast<uint16_t>(config[kTouchThreshold]);
    geometry.releaseThreshold = static_cast<uint16_t>(config[kReleaseThreshold]);
    geometry.maxTouches = static_cast<uint16_t>(config[kMaxTouches]);
    geometry.baselineFilterWeight = static_cast<uint16_t>(config[kBaselineFilterWeight]);
    geometry.edgeRejectNodes = static_cast<uint16_t>(config[kEdgeRejectNodes]);
    geometry.palmRejectionArea = static_cast<uint16_t>(config[kPalmRejectionArea]);
    // encodeConfigBlock writes through a bare pointer, so the vector needs its full size first.
    geometry.configBlock.resize(kConfigBlockSize);
    encodeConfigBlock(config, geometry.configBlock.data());
    geometry.configChecksum = configChecksum(config);
    return geometry;
}

}  // namespace

EmulatedTouchController::EmulatedTouchController() {
    std::lock_guard<std::mutex> guard(mLock);
    // Quiet unless something is wrong: every process that loads the library runs this.
    std::string text;
    const int read = readConfigFile(Settings::configDir(), kDefaultConfigFileName, &text);
    // On success applyLocked has already told the engine. Otherwise mConfig still holds the
    // defaults from its initialiser, and only the engine call at the end remains to be made.
    if (read == 0 && loadTextLocked(kDefaultConfigFileName, text) == 0) return;
    // A missing default file is the normal case and is not logged.
    if (read != 0 && read != -ENOENT) {
        printTLog(4, kTag, kModule, __LINE__, "default configuration not read (%d)", read);
    }
    FrameEngine::instance().setGeometry(geometryOf(mConfig));
}

unsigned long EmulatedTouchController::getPacketSize() {
    return FrameEngine::instance().framePacketSize();
}

unsigned long EmulatedTouchController::getConfigParams(void* buffer, unsigned long size) {
    // A null buffer with size 0 asks how large the block is; a null buffer with any other size
    // gets 0.
    if (buffer == nullptr) return size == 0 ? kConfigBlockSize : 0;
    uint8_t block[kConfigBlockSize];
    {
        std::lock_guard<std::mutex> guard(mLock);
        encodeConfigBlock(mConfig, block);
    }
    // A short buffer receives the beginning of the block, and the answer is the number of bytes
    // copied. Encoding into a local block first keeps the encoder from writing past such a buffer.
    const unsigned long count = size < kConfigBlockSize ? size : kConfigBlockSize;
    memcpy(buffer, block, count);
    return count;
}

int EmulatedTouchController::getConfigParams(SerializableMap& config) {
    std::lock_guard<std::mutex> guard(mLock);
    return configToMap(mConfig, config);
}

int EmulatedTouchController::setConfigParams(const void* data, unsigned long size) {
    PanelConfig config;
    std::string why;
    // Decoding works on a local config without the lock; mConfig is touched only after the whole
    // block was accepted.
    const int result = decodeConfigBlock(data, size, &config, &why);
    if (result != 0) {
        printTLog(3, kTag, kModule, __LINE__, "configuration block refused (%d): %s", result,
                  why.c_str());
        return result;
    }
    std::lock_guard<std::mutex> guard(mLock);
    applyLocked(config);
    return 0;
}

// Answers one block per type, as a malloc copy that the caller frees. The outputs are cleared
// first, so each error return leaves a null pointer and size 0.
int EmulatedTouchController::getConfigDataEx(std::string type, void*& data, unsigned long& size) {
    data = nullptr;
    size = 0;
    PanelConfig config;
    recordingformat::DataKind kind;
    {
        // Configuration and data kind are copied together, so the log metadata describes one
        // moment even if another thread changes either right afterwards.
        std::lock_guard<std::mutex> guard(mLock);
        config = mConfig;
        kind = mState.dataKind;
    }
    if (type == kLogMetadataType) {
        uint8_t block[kLogMetadataSize];
        encodeLogMetadata(config, kind, block);
        return mallocCopy(block, sizeof(block), data, size);
    }
    if (type == kRuntimeParamsType || type == kFactoryDefaultsType) {
        uint8_t block[kConfigBlockSize];
        encodeConfigBlock(type == kRuntimeParamsType ? config : PanelConfig::defaults(), block);
        return mallocCopy(block, sizeof(block), data, size);
    }
    if (type == kRecordingsDirType) {
        std::string dir = absolutePath(Settings::recordingsDir());
        return mallocCopy(reinterpret_cast<const uint8_t*>(dir.data()), dir.size(), data, size);
    }
    if (type == kInstanceType) {
        const std::string& id = instanceId();
        if (id.empty()) return -EAGAIN;
        return mallocCopy(reinterpret_cast<const uint8_t*>(id.data()), id.size(), data, size);
    }
    printTLog(3, kTag, kModule, __LINE__, "no configuration data of type %s", type.c_str());
    return -EOPNOTSUPP;
}

// A null path means the configured default, a non-null one names a file. A missing file is an
// error only in the second case.
int EmulatedTouchController::reloadConfig(std::string* path) {
    std::lock_guard<std::mutex> guard(mLock);
    if (path != nullptr) return loadFileLocked(*path);

    std::string text;
    const int read = readConfigFile(Settings::configDir(), kDefaultConfigFileName, &text);
    if (read == 0) return loadTextLocked(kDefaultConfigFileName, text);
    if (read != -ENOENT) {
        printTLog(3, kTag, kModule, __LINE__, "default configuration not read (%d)", read);
        return read;
    }
    // No default file: the built-in defaults are the configured default.
    applyLocked(PanelConfig::defaults());
    return 0;
}

int EmulatedTouchController::startRecord(DataLogger* logger) {
    recordingformat::DataKind kind;
    {
        // The kind is copied and mLock released before the engine starts, so the controller is not
        // blocked meanwhile.
        std::lock_guard<std::mutex> guard(mLock);
        kind = mState.dataKind;
    }
    return FrameEngine::instance().start(logger, kind);
}

int EmulatedTouchController::stopRecord(DataLogger* logger) {
    return FrameEngine::instance().stop(logger);
}

PanelConfig EmulatedTouchController::config() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mConfig;
}

ControllerState EmulatedTouchController::state() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mState;
}

// Stores the configuration and passes it on in one step under mLock, so the engine receives
// changes in the order mConfig took them. It does no checking: callers pass only configurations
// already found valid, or the defaults.
void EmulatedTouchController::applyLocked(const PanelConfig& config) {
    mConfig = config;
    const PanelGeometry geometry = geometryOf(config);
    // The engine never calls back into the controller, so holding mLock here is safe.
    FrameEngine::instance().setGeometry(geometry);
    printTLog(1, kTag, kModule, __LINE__, "configuration %08x: %ux%u nodes at %u Hz",
              geometry.configChecksum, config[kRows], config[kColumns], config[kReportRateHz]);
}

int EmulatedTouchController::loadFileLocked(const std::string& path) {
    std::string text;
    const int result = readConfigFile(Settings::configDir(), path, &text);
    if (result != 0) {
        printTLog(3, kTag, kModule, __LINE__, "configuration file %s not read (%d)", path.c_str(),
                  result);
        return result;
    }
    return loadTextLocked(path, text);
}

// path serves only the log messages here. Text that is no map gives -EBADMSG, while a map with
// unfit contents gives configFromMap's code; applyLocked is reached in neither case.
int EmulatedTouchController::loadTextLocked(const std::string& path, const std::string& text) {
    SerializableMap map;
    if (map.unserialize(text) != 0) {
        printTLog(3, kTag, kModule, __LINE__, "configuration file %s is not a map", path.c_str());
        return -EBADMSG;
    }
    PanelConfig config;
    std::string why;
    const int result = configFromMap(map, &config, &why);
    if (result != 0) {
        printTLog(3, kTag, kModule, __LINE__, "configuration file %s refused (%d): %s",
                  path.c_str(), result, why.c_str());
        return result;
    }
    applyLocked(config);
    return 0;
}

}  // namespace emulator
}  // namespace glintPad
