/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Configuration files: the configuration map's JSON text, in the configuration directory
 * (Settings::configDir()). A file is named by a path relative to the directory, or by an
 * absolute path that starts with the directory; it may lie in a subdirectory. A path that
 * would leave the directory ("..", another absolute path) is refused before anything is
 * opened, and no symlink is followed on the way: each step is opened below the last one.
 */

#ifndef GLINTPAD_EMULATOR_CONTROLLER_CONFIGFILE_H
#define GLINTPAD_EMULATOR_CONTROLLER_CONFIGFILE_H

#include <cstddef>
#include <string>

namespace glintPad {
namespace emulator {

// The file that a reload without a path, and the controller's start, read when it exists.
constexpr char kDefaultConfigFileName[] = "default.json";

constexpr size_t kMaxConfigFileBytes = 64 * 1024;
constexpr size_t kMaxConfigPathLength = 1024;

// Reads the file at path below dir into text. -EACCES for a path that leaves the directory,
// -EINVAL for an empty path, -ENAMETOOLONG, -ELOOP for a symlink on the way, -EINVAL for
// anything but a regular file, -EFBIG for a file over kMaxConfigFileBytes, or the errno of
// the open or read that failed (-ENOENT for a missing file or directory).
int readConfigFile(const std::string& dir, const std::string& path, std::string* text);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_CONTROLLER_CONFIGFILE_H
