/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/RecordingCatalog.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

namespace panelsquire {
namespace viewer {

namespace {

constexpr size_t kSegmentDigits = 6;

// For "x.rec.000012": "x.rec"; empty for a name that is no segment.
std::string segmentBase(const std::string& name) {
    if (name.size() <= kSegmentDigits + 1) return "";
    size_t dot = name.size() - kSegmentDigits - 1;
    if (name[dot] != '.') return "";
    for (size_t i = dot + 1; i < name.size(); ++i) {
        if (!isdigit(static_cast<unsigned char>(name[i]))) return "";
    }
    return name.substr(0, dot);
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<CatalogEntry> groupFiles(const std::vector<std::string>& paths) {
    std::vector<CatalogEntry> entries;
    std::map<std::string, size_t> logs;  // directory + base name -> entry
    for (const std::string& path : paths) {
        std::string base = segmentBase(baseName(path));
        if (base.empty()) {
            entries.push_back({baseName(path), {path}});
            continue;
        }
        std::string key = path.substr(0, path.size() - kSegmentDigits - 1);
        auto found = logs.find(key);
        if (found == logs.end()) {
            logs[key] = entries.size();
            entries.push_back({base, {path}});
        } else {
            entries[found->second].paths.push_back(path);
        }
    }
    // Segment numbers have a fixed width, so their names sort as their numbers do.
    for (CatalogEntry& entry : entries) std::sort(entry.paths.begin(), entry.paths.end());
    return entries;
}

std::vector<CatalogEntry> listRecordings(const std::string& directory) {
    std::vector<std::string> paths;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return {};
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
    std::vector<CatalogEntry> entries = groupFiles(paths);
    std::sort(entries.begin(), entries.end(),
              [](const CatalogEntry& a, const CatalogEntry& b) { return a.name < b.name; });
    return entries;
}

std::string defaultRecordingsDirectory() {
    const char* configured = getenv("PANELSQUIRE_RECORDINGS_DIR");
    if (configured != nullptr && *configured != '\0') return configured;
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    return base + "/panelsquire-" + std::to_string(getuid()) + "/recordings";
}

}  // namespace viewer
}  // namespace panelsquire
