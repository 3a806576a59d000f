/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/RecordingsDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace glintPad {
namespace emulator {

namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

int makeDirectories(const std::string& dir) {
    if (dir.empty()) return -EINVAL;
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string prefix = dir.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
        if (slash == std::string::npos) return 0;
    }
}

}  // namespace

int recordingNameFromPath(const std::string& dir, const std::string& path, std::string* name) {
    std::string candidate = path;
    if (!candidate.empty() && candidate[0] == '/') {
        const std::string prefix = withoutTrailingSlashes(dir) + "/";
        if (candidate.compare(0, prefix.size(), prefix) != 0) return -EINVAL;
        candidate = candidate.substr(prefix.size());
    }
    if (candidate.empty() || candidate.size() > kMaxRecordingNameLength) return -EINVAL;
    if (candidate == "." || candidate == "..") return -EINVAL;
    if (candidate.find('/') != std::string::npos) return -EINVAL;
    if (candidate.find('\0') != std::string::npos) return -EINVAL;

    // Refuse a planted link now; opening relative to the directory with O_NOFOLLOW refuses
    // one planted later.
    struct stat st;
    const std::string full = withoutTrailingSlashes(dir) + "/" + candidate;
    if (lstat(full.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return -ELOOP;

    *name = candidate;
    return 0;
}

std::string defaultRecordingName(const char* prefix) {
    static std::atomic<unsigned> counter{0};
    time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &utc);
    return std::string(prefix) + "-" + stamp + "-" + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1) + 1) + ".rec";
}

int openRecordingsDirectory(const std::string& dir, UniqueFd* fd) {
    int result = makeDirectories(withoutTrailingSlashes(dir));
    if (result != 0) return result;
    int opened = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return -errno;
    fd->reset(opened);
    return 0;
}

int openRecordingFile(int dirFd, const std::string& name, bool exclusive, UniqueFd* fd) {
    // O_NONBLOCK: a FIFO planted at the name must not hang the open.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    flags |= exclusive ? O_EXCL : 0;
    UniqueFd opened(openat(dirFd, name.c_str(), flags, 0640));
    if (!opened.valid()) return -errno;
    struct stat st;
    if (fstat(opened.get(), &st) != 0) return -errno;
    if (!S_ISREG(st.st_mode)) return -EINVAL;
    // Only a file that holds something: truncating an empty one costs a flush of everything
    // written to it when it is closed (the file system's guard for truncate-and-rewrite).
    if (st.st_size != 0 && ftruncate(opened.get(), 0) != 0) return -errno;
    const int status = fcntl(opened.get(), F_GETFL);
    if (status < 0 || fcntl(opened.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -errno;
    *fd = std::move(opened);
    return 0;
}

}  // namespace emulator
}  // namespace glintPad
