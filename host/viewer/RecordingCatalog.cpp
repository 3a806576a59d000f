/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/RecordingCatalog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "viewer/FrameReading.h"

namespace panelsquire {
namespace viewer {

namespace {

// Builds the catalog's entries, either from paths given directly or from a directory scan. Both
// ways go through groupFiles(), which names each group by the last component of its recording
// name. listRecordings() filters the directory down to regular files first and sorts the entries
// afterwards, while groupFiles() alone keeps the order the grouping gives.
std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<CatalogEntry> groupFiles(const std::vector<std::string>& paths) {
    std::vector<CatalogEntry> entries;
    for (std::vector<std::string>& group : groupRecordingPaths(paths)) {
        // The name is read from the group before the paths are moved out of it; braces evaluate
        // their elements left to right, so this order matters.
        entries.push_back({baseName(recordingName(group.front())), std::move(group)});
    }
    return entries;
}

bool listRecordings(const std::string& directory, std::vector<CatalogEntry>* entries) {
    std::vector<std::string> paths;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return false;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status;
        // A symlink is not followed: the directory's own files only.
        if (fstatat(dirfd(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode)) continue;
        paths.push_back(directory + "/" + name);
    }
    closedir(dir);
    *entries = groupFiles(paths);
    // readdir() promises no order, so without this the list could change between calls.
    std::sort(entries->begin(), entries->end(),
              [](const CatalogEntry& a, const CatalogEntry& b) { return a.name < b.name; });
    return true;
}

std::string defaultRecordingsDirectory() {
    const char* configured = getenv("PANELSQUIRE_RECORDINGS_DIR");
    // A variable set to the empty string counts as unset, here and for TMPDIR. With neither set,
    // user 1000 gets /tmp/panelsquire-1000/recordings.
    if (configured != nullptr && *configured != '\0') return configured;
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    return base + "/panelsquire-" + std::to_string(getuid()) + "/recordings";
}

}  // namespace viewer
}  // namespace panelsquire
