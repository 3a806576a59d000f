/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The emulated framework's host settings. Read from the environment when first asked (the
 * host sets them before it loads the service); tests may override them.
 *
 *   PANELSQUIRE_RECORDINGS_DIR  where dump files and rolling logs go
 *   PANELSQUIRE_CONFIG_DIR      where reloadConfig finds configuration files
 *
 * Both default to a directory below $TMPDIR (or /tmp) private to the user.
 */

#ifndef GLINTPAD_EMULATOR_SETTINGS_SETTINGS_H
#define GLINTPAD_EMULATOR_SETTINGS_SETTINGS_H

#include <string>

namespace glintPad {
namespace emulator {

class Settings {
  public:
    static std::string recordingsDir();
    static std::string configDir();

    static void setRecordingsDir(const std::string& dir);
    static void setConfigDir(const std::string& dir);
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_SETTINGS_SETTINGS_H
