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
// -EINVAL (not a plain name below the directory, "..", too long), -ELOOP (a symlink, or
// anything but a regular file, stands at that name already) or -EMLINK (a file stands there
// with another link as well, which may lie outside the directory).
int recordingNameFromPath(const std::string& dir, const std::string& path, std::string* name);

// A name for a recording the client gave no path for; unique within this host.
std::string defaultRecordingName(const char* prefix);

// Opens (creating it, private to the user, when missing) the recordings directory.
int openRecordingsDirectory(const std::string& dir, UniqueFd* fd);

// Creates `name` below the directory for writing; whatever stands there already is kept and
// refused: -EEXIST for a file, -ELOOP for a symlink or anything but a regular file, -EMLINK
// for a file with another link too. Nothing is ever followed or opened for good.
int createRecordingFile(int dirFd, const std::string& name, UniqueFd* fd);

// Removes `name` below the directory if it is still the file open as fd.
void removeRecordingFile(int dirFd, const std::string& name, int fd);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_RECORDINGSDIRECTORY_H
