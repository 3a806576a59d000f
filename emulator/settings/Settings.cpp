/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/settings/Settings.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace glintPad {
namespace emulator {

namespace {

// Keeps the two directory settings in one record shared by the whole process. Each getter or
// setter takes its lock, has loadLocked fill both values on the first call, then copies out or
// replaces one. Later environment changes have no effect.
struct Values {
    std::mutex lock;
    bool loaded = false;
    std::string recordingsDir;
    std::string configDir;
};

Values& values() {
    static Values* instance = new Values();  // used until exit
    return *instance;
}

std::string fromEnvironment(const char* name, const std::string& fallback) {
    const char* value = getenv(name);
    return value != nullptr && value[0] != '\0' ? std::string(value) : fallback;
}

// The caller must hold v.lock, which guards the loaded flag and both strings.
void loadLocked(Values& v) {
    if (v.loaded) return;
    const char* tmp = getenv("TMPDIR");
    // Without TMPDIR, user 1000 gets /tmp/panelsquire-1000/recordings; an empty variable counts as
    // unset.
    std::string base = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                       "/panelsquire-" + std::to_string(getuid());
    v.recordingsDir = fromEnvironment("PANELSQUIRE_RECORDINGS_DIR", base + "/recordings");
    v.configDir = fromEnvironment("PANELSQUIRE_CONFIG_DIR", base + "/config");
    v.loaded = true;
}

}  // namespace

std::string Settings::recordingsDir() {
    Values& v = values();
    std::lock_guard<std::mutex> guard(v.lock);
    loadLocked(v);
    return v.recordingsDir;
}

std::string Settings::configDir() {
    Values& v = values();
    std::lock_guard<std::mutex> guard(v.lock);
    loadLocked(v);
    return v.configDir;
}

void Settings::setRecordingsDir(const std::string& dir) {
    Values& v = values();
    std::lock_guard<std::mutex> guard(v.lock);
    // Load before assigning: otherwise the next getter would do the first load and overwrite this
    // directory.
    loadLocked(v);
    v.recordingsDir = dir;
}

void Settings::setConfigDir(const std::string& dir) {
    Values& v = values();
    std::lock_guard<std::mutex> guard(v.lock);
    loadLocked(v);
    v.configDir = dir;
}

}  // namespace emulator
}  // namespace glintPad
