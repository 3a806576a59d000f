/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "transport/SocketDir.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace android {
namespace hardware {
namespace transport {

namespace {

// How many connections may queue before the server accepts them; past that, a blocking connect
// from connectTo waits.
constexpr int kListenBacklog = 64;

// The address of name inside the opened directory dir, through /proc/self/fd.
bool addressAt(int dir, const std::string& name, sockaddr_un* address) {
    memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    int length = snprintf(address->sun_path, sizeof(address->sun_path), "/proc/self/fd/%d/%s", dir,
                          name.c_str());
    // snprintf returns the length it wanted, so a cut path shows here and is refused rather than
    // naming another file. With descriptor 7 the prefix takes 16 of the 108 bytes and the final
    // zero one, which leaves 91 for the name.
    return length > 0 && static_cast<size_t>(length) < sizeof(address->sun_path);
}

int connectTo(const sockaddr_un& address, base::unique_fd* connection) {
    base::unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.ok()) return -errno;
    int result;
    // A signal can interrupt a blocking connect before it is done; that is no answer from the
    // service, so it is tried again.
    do {
        result = connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0) return -errno;
    *connection = std::move(fd);
    return 0;
}

}  // namespace

std::string socketName(const std::string& descriptor, const std::string& instance) {
    // A slash would lead out of the directory, and a zero byte would end the path early at
    // c_str(). The empty result is a name that listenAt and connectAt refuse.
    if (instance.empty() || instance == "." || instance == ".." ||
        instance.find('/') != std::string::npos || instance.find('\0') != std::string::npos) {
        return std::string();
    }
    return descriptor + "-" + instance;
}

int openServiceDir(const std::string& path, gid_t group, base::unique_fd* dir) {
    // Created closed to everyone else; the group gets its access at the end, through the
    // descriptor that was checked.
    bool created = mkdir(path.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) return -errno;

    // O_NOFOLLOW: a symlink planted in the directory's place is refused, not followed.
    base::unique_fd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) return -errno;
    struct stat status;
    if (fstat(fd.get(), &status) != 0) return -errno;
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid()) return -EPERM;

    mode_t wanted = group == kNoGroup ? 0700 : 0750;
    if (!created) {
        // An existing 0755 directory is refused, and so is 0750 under a different group. A 0700
        // one passes and is widened below when a group is given.
        mode_t access = status.st_mode & 0777;
        if ((access & 0007) != 0) return -EPERM;
        if ((access & 0070) != 0 && (group == kNoGroup || status.st_gid != group)) return -EPERM;
    }
    // The group changes before the mode, so the group bits never open the directory to its former
    // group. The fchmod also makes the mode independent of the umask.
    if (group != kNoGroup && fchown(fd.get(), static_cast<uid_t>(-1), group) != 0) return -errno;
    if (fchmod(fd.get(), wanted) != 0) return -errno;
    *dir = std::move(fd);
    return 0;
}

int openClientDir(const std::string& path, base::unique_fd* dir) {
    base::unique_fd fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok()) return -errno;
    struct stat status;
    if (fstat(fd.get(), &status) != 0) return -errno;
    if (status.st_uid != geteuid() && status.st_uid != 0) return -EPERM;
    if ((status.st_mode & 0022) != 0) return -EPERM;
    *dir = std::move(fd);
    return 0;
}

bool peerOwnsDir(int socket, int dir) {
    struct stat status;
    ucred peer{};
    socklen_t length = sizeof(peer);
    // A failure of either lookup counts as no, so a caller can't take an unknown peer for the
    // owner.
    return fstat(dir, &status) == 0 &&
           getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           peer.uid == status.st_uid;
}

int listenAt(int dir, const std::string& name, gid_t group, base::unique_fd* listener) {
    sockaddr_un address;
    if (name.empty() || !addressAt(dir, name, &address)) return -ENAMETOOLONG;

    struct stat existing;
    if (fstatat(dir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(existing.st_mode)) return -EEXIST;
        base::unique_fd probe;
        int answer = connectTo(address, &probe);
        // Something accepted the probe, so the name is in use. Only a refused connection shows a
        // socket file with no listener behind it; other errors leave the file in place.
        if (answer == 0) return -EADDRINUSE;
        if (answer != -ECONNREFUSED) return answer;
        // A socket left by a service that is gone.
        if (unlinkat(dir, name.c_str(), 0) != 0) return -errno;
    }

    // Bound under a temporary name and renamed once its mode is set and it listens, so that
    // the name never stands for a socket with the wrong mode or one that refuses connections.
    std::string staging = "." + name + ".new";
    sockaddr_un stagingAddress;
    if (!addressAt(dir, staging, &stagingAddress)) return -ENAMETOOLONG;
    // Clears what an interrupted start may have left, since bind fails on a name that exists. The
    // result is ignored because the file is usually absent.
    unlinkat(dir, staging.c_str(), 0);
    base::unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.ok()) return -errno;
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&stagingAddress),
             sizeof(stagingAddress)) != 0) {
        return -errno;
    }
    mode_t mode = group == kNoGroup ? 0600 : 0660;
    // The steps stop at the first failure, and the rename comes last because it is what lets
    // clients find the socket.
    bool ready = (group == kNoGroup || fchownat(dir, staging.c_str(), static_cast<uid_t>(-1), group,
                                                AT_SYMLINK_NOFOLLOW) == 0) &&
                 fchmodat(dir, staging.c_str(), mode, 0) == 0 &&
                 listen(fd.get(), kListenBacklog) == 0 &&
                 renameat(dir, staging.c_str(), dir, name.c_str()) == 0;
    if (!ready) {
        // Read before unlinkat, which may overwrite errno.
        int error = -errno;
        unlinkat(dir, staging.c_str(), 0);
        return error;
    }
    *listener = std::move(fd);
    return 0;
}

int connectAt(int dir, const std::string& name, base::unique_fd* connection) {
    sockaddr_un address;
    if (name.empty() || !addressAt(dir, name, &address)) return -ENAMETOOLONG;
    return connectTo(address, connection);
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
