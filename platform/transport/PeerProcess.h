/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The process at the other end of an accepted connection, held by a pidfd from the moment it
 * is accepted: whatever reuses its pid later, the pidfd follows the process that connected,
 * so the server can tell that the pid a call would be served as is no longer its caller's.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_PEERPROCESS_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_PEERPROCESS_H

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <cstdint>

namespace android {
namespace hardware {
namespace transport {

struct PeerProcess {
    base::unique_fd pidfd;  // -1 when none could be taken
    bool gone = false;      // the process had exited, so its pid may name another one already
};

// How the pidfd is taken. kPeerPidfd asks the socket (SO_PEERPIDFD), which names the
// connecting process itself, and falls back to kPidfdOpen on a kernel without it; kPidfdOpen
// opens the pid from the peer's credentials and checks that the process there is no younger
// than startedBy.
enum class PeerPidfdSource { kPeerPidfd, kPidfdOpen };

// A process whose start time (in clock ticks after boot, as /proc gives it) is later than
// startedBy cannot be the peer of a connection accepted at startedBy.
PeerProcess takePeerProcess(int socket, pid_t pid, uint64_t startedBy, PeerPidfdSource source);

// True once peer's process has exited (gone at accept, or its pidfd says so). False when no
// pidfd could be taken for it: then nothing is known.
bool hasExited(const PeerProcess& peer);

// The clock ticks after boot now, in /proc's start-time unit.
uint64_t bootTicksNow();

// The start time of process pid in clock ticks after boot; false once it is gone or a zombie.
bool processStartTime(pid_t pid, uint64_t* ticks);

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_PEERPROCESS_H
