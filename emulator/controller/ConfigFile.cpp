/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/controller/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "emulator/recording/UniqueFd.h"

namespace glintPad {
namespace emulator {

namespace {

// Splits a path below the directory into its names, or answers why it is refused.
int pathComponents(const std::string& dir, const std::string& path,
                   std::vector<std::string>* names) {
    if (path.empty()) return -EINVAL;
    if (path.size() > kMaxConfigPathLength) return -ENAMETOOLONG;
    if (path.find('\0') != std::string::npos) return -EINVAL;

    std::string relative = path;
    if (relative[0] == '/') {
        std::string prefix = dir;
        while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
        prefix += '/';
        if (relative.compare(0, prefix.size(), prefix) != 0) return -EACCES;
        relative = relative.substr(prefix.size());
    }

    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        const std::string name = relative.substr(start, slash - start);
        if (name == "..") return -EACCES;
        if (!name.empty() && name != ".") names->push_back(name);
        start = slash + 1;
    }
    if (names->empty()) return -EINVAL;
    return 0;
}

// O_NOFOLLOW with O_DIRECTORY reports a symlinked directory as ENOTDIR: say what it is.
int refusalOf(int dirFd, const std::string& name, int error) {
    struct stat st;
    if (error == ENOTDIR && fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
        return -ELOOP;
    }
    return -error;
}

}  // namespace

int readConfigFile(const std::string& dir, const std::string& path, std::string* text) {
    std::vector<std::string> names;
    int result = pathComponents(dir, path, &names);
    if (result != 0) return result;

    UniqueFd current(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) return -errno;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        UniqueFd next(openat(current.get(), names[i].c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) return refusalOf(current.get(), names[i], errno);
        current = std::move(next);
    }
    // O_NONBLOCK: a FIFO at the name must not hang the controller.
    UniqueFd file(openat(current.get(), names.back().c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return -errno;

    struct stat st;
    if (fstat(file.get(), &st) != 0) return -errno;
    if (!S_ISREG(st.st_mode)) return -EINVAL;
    if (static_cast<unsigned long long>(st.st_size) > kMaxConfigFileBytes) return -EFBIG;

    // Read up to one byte past the limit, in case the file grew since fstat.
    std::string content(kMaxConfigFileBytes + 1, '\0');
    size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = read(file.get(), &content[filled], content.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -errno;
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    if (filled > kMaxConfigFileBytes) return -EFBIG;
    content.resize(filled);
    *text = std::move(content);
    return 0;
}

}  // namespace emulator
}  // namespace glintPad
