/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "DefaultDirectories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace panelsquire {
namespace service {

namespace {

// Names the service's fallback directory and decides whether a directory may be relied on. Both
// checks share one pattern: ask the kernel, test the type, then the owner, then the mode bits, and
// stop at the first failure with its reason in *why, which a success leaves as it was. Owners are
// compared with the effective uid, while the fallback's name carries the real uid.
std::string ownerText(uid_t uid) {
    return "it belongs to uid " + std::to_string(uid) + ", not to uid " +
           std::to_string(geteuid());
}

}  // namespace

std::string defaultBaseDirectory() {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/panelsquire-" +
           std::to_string(getuid());
}

bool usePrivateDirectory(const std::string& path, std::string* why) {
    // EEXIST passes, so a new directory and an existing one go through the same tests below. mkdir
    // makes one level only: the parent must exist already.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = std::string("cannot create it: ") + strerror(errno);
        return false;
    }
    // lstat: a symlink is refused as it stands, never followed to wherever it points.
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        *why = std::string("cannot read it: ") + strerror(errno);
        return false;
    }
    if (S_ISLNK(status.st_mode)) {
        *why = "it is a symlink";
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        *why = "it is not a directory";
        return false;
    }
    if (status.st_uid != geteuid()) {
        *why = ownerText(status.st_uid);
        return false;
    }
    // An existing directory's mode is judged, not changed: 0755 & 0022 is 0 and passes, 0775 &
    // 0022 is 0020 and is refused.
    if ((status.st_mode & 0022) != 0) {
        *why = "others may write to it";
        return false;
    }
    return true;
}

bool isSafeParent(const std::string& path, std::string* why) {
    struct stat status;
    // Unlike in usePrivateDirectory(), a symlink is followed here, and the directory it leads to
    // is judged.
    if (stat(path.c_str(), &status) != 0) {
        *why = std::string("cannot read it: ") + strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        *why = "it is not a directory";
        return false;
    }
    if (status.st_uid != geteuid() && status.st_uid != 0) {
        *why = ownerText(status.st_uid);
        return false;
    }
    // Mode 01777, usual for /tmp, passes because of its sticky bit; 0777 does not.
    if ((status.st_mode & 0022) != 0 && (status.st_mode & S_ISVTX) == 0) {
        *why = "others may write to it and it is not sticky";
        return false;
    }
    return true;
}

}  // namespace service
}  // namespace panelsquire
