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

// Why a name at which st stands cannot be recorded to. A plain file is refused only when it
// would be opened (-EEXIST): a name may be given before the file it names is gone.
int refusalOfExisting(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return -ELOOP;
    if (st.st_nlink > 1) return -EMLINK;
    return -EEXIST;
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
    if (lstat(full.c_str(), &st) == 0) {
        const int refusal = refusalOfExisting(st);
        if (refusal != -EEXIST) return refusal;
    }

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

int createRecordingFile(int dirFd, const std::string& name, UniqueFd* fd) {
    // O_EXCL: a file already there, a link planted at the name or a FIFO is never opened.
    UniqueFd created(openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640));
    if (!created.valid()) {
        const int error = errno;
        struct stat st;
        if (error == EEXIST && fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            return refusalOfExisting(st);
        }
        return -error;
    }
    *fd = std::move(created);
    return 0;
}

void removeRecordingFile(int dirFd, const std::string& name, int fd) {
    struct stat open;
    struct stat named;
    if (fstat(fd, &open) != 0 || fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    if (open.st_dev == named.st_dev && open.st_ino == named.st_ino) {
        unlinkat(dirFd, name.c_str(), 0);
    }
}

}  // namespace emulator
}  // namespace glintPad
