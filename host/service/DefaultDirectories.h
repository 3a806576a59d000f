/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The directories the service uses when told none, and the checks that keep another user from
 * choosing them. With no --recordings or --config-dir the service works below
 * $TMPDIR/panelsquire-<uid> (or /tmp/panelsquire-<uid>), in "recordings" and "config". Such a
 * directory is used only when it is a real directory (not a symlink) owned by the service's
 * user and writable by nobody else; a missing one is created with mode 0700. Anything else,
 * for root as for any user, makes the service refuse to start: whoever made the directory
 * first would otherwise decide what configuration it loads and where it writes.
 */

#ifndef PANELSQUIRE_HOST_SERVICE_DEFAULTDIRECTORIES_H
#define PANELSQUIRE_HOST_SERVICE_DEFAULTDIRECTORIES_H

#include <string>

namespace panelsquire {
namespace service {

// $TMPDIR/panelsquire-<uid>, or /tmp/panelsquire-<uid> when TMPDIR is unset or empty.
std::string defaultBaseDirectory();

// Creates path (mode 0700) when it is missing, then checks that it is a directory of this user
// that nobody else may write to. True when it may be used; otherwise *why says what is wrong.
bool usePrivateDirectory(const std::string& path, std::string* why);

// Whether a directory may hold one the service relies on: owned by this user or by root, and,
// when others may write to it, sticky, so that nobody else can rename or replace what is in
// it. True when it may; otherwise *why says what is wrong.
bool isSafeParent(const std::string& path, std::string* why);

}  // namespace service
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_SERVICE_DEFAULTDIRECTORIES_H
