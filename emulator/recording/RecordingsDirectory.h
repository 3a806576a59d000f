/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The recordings directory and the names a client may give inside it. A client's dump path
 * is a plain file name in the directory (or an absolute path that names such a file); files
 * are only ever opened relative to the directory, without following a symlink.
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_RECORDINGSDIRECTORY_H
#define GLINTPAD_EMULATOR_RECORDING_RECORDINGSDIRECTORY_H

#include <string>

#include "emulator/recording/UniqueFd.h"

namespace glintPad {
namespace emulator {

// Longest name a client may give; rolling logs append a segment suffix to it.
constexpr size_t kMaxRecordingNameLength = 200;

// Turns a client's path into a file name in the recordings directory `dir`, or answers
// -EINVAL (not a plain name below the directory, "..", too long) or -ELOOP (a symlink, or
// anything but a regular file, stands at that name already).
int recordingNameFromPath(const std::string& dir, const std::string& path, std::string* name);

// A name for a recording the client gave no path for; unique within this host.
std::string defaultRecordingName(const char* prefix);

// Opens (creating it, private to the user, when missing) the recordings directory.
int openRecordingsDirectory(const std::string& dir, UniqueFd* fd);

// Creates or truncates `name` below the directory for writing. A symlink or anything but a
// regular file at that name is refused (-ELOOP, -EINVAL), never followed or opened for good.
int openRecordingFile(int dirFd, const std::string& name, bool exclusive, UniqueFd* fd);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_RECORDINGSDIRECTORY_H
