/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The directory where a service's sockets live, and socket addresses inside it. The directory
 * is private to the service's user (mode 0700), or open to one group as well (0750) when the
 * host allows one; an existing directory is used only when it is a real directory of ours
 * whose mode is no wider than that. Sockets are reached through the opened directory, so a
 * long directory path does not matter and no symlink in it is followed after the check.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_SOCKETDIR_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_SOCKETDIR_H

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <string>

namespace android {
namespace hardware {
namespace transport {

constexpr gid_t kNoGroup = static_cast<gid_t>(-1);

// The socket's name for one registration, "<descriptor>-<instance>". Empty when the
// instance could not be a file name (empty, "." or "..", or holding '/').
std::string socketName(const std::string& descriptor, const std::string& instance);

// Creates the directory if it is missing and opens it for the service. 0, or a negative errno
// (-EPERM for a directory that is not ours or is open to others).
int openServiceDir(const std::string& path, gid_t group, base::unique_fd* dir);

// Opens an existing directory for a client: it must belong to this user or to root and be
// writable by nobody else, so that nobody else can have put a socket there. 0 or a negative
// errno (-EPERM for a directory that fails the check).
int openClientDir(const std::string& path, base::unique_fd* dir);

// Whether the peer on a connected socket runs as the user who owns dir.
bool peerOwnsDir(int socket, int dir);

// Binds and listens on name inside dir, replacing a stale socket nobody answers on. The
// socket gets mode 0600, or 0660 with the group. 0 or a negative errno (-EADDRINUSE when a
// live service answers on the name).
int listenAt(int dir, const std::string& name, gid_t group, base::unique_fd* listener);

// Connects to name inside dir. 0 or a negative errno.
int connectAt(int dir, const std::string& name, base::unique_fd* connection);

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_SOCKETDIR_H
