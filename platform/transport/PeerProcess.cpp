/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "transport/PeerProcess.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Older C library headers lack it; the number is the kernel's, the same on every architecture.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace android {
namespace hardware {
namespace transport {

namespace {

bool pidfdSignalled(int pidfd) {
    pollfd readable{pidfd, POLLIN, 0};
    return poll(&readable, 1, 0) > 0;
}

PeerProcess openChecked(pid_t pid, uint64_t startedBy) {
    PeerProcess peer;
    peer.pidfd.reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!peer.pidfd.ok()) {
        peer.gone = errno == ESRCH;
        return peer;
    }
    // Read after the pidfd was taken, and trusted only while that process still runs: the
    // time is then the pidfd's process's own.
    uint64_t started = 0;
    if (!processStartTime(pid, &started) || pidfdSignalled(peer.pidfd.get()) ||
        started > startedBy) {
        peer.pidfd.reset();
        peer.gone = true;
    }
    return peer;
}

}  // namespace

bool hasExited(const PeerProcess& peer) {
    if (peer.gone) return true;
    return peer.pidfd.ok() && pidfdSignalled(peer.pidfd.get());
}

uint64_t bootTicksNow() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const uint64_t hz = static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
    return static_cast<uint64_t>(now.tv_sec) * hz +
           static_cast<uint64_t>(now.tv_nsec) * hz / 1000000000u;
}

bool processStartTime(pid_t pid, uint64_t* ticks) {
    char path[32];
    snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = fopen(path, "re");
    if (file == nullptr) return false;
    char line[1024];
    const bool read = fgets(line, sizeof(line), file) != nullptr;
    fclose(file);
    if (!read) return false;
    // The command name, in parentheses, may hold anything: the fields start after its end.
    const char* field = strrchr(line, ')');
    if (field == nullptr) return false;
    char state = 0;
    if (sscanf(field + 1, " %c", &state) != 1 || state == 'Z' || state == 'X') return false;
    // The state is the 3rd field, the start time the 22nd.
    ++field;
    for (int at = 3; at < 22 && field != nullptr; ++at) {
        field = strchr(field + 1, ' ');
    }
    if (field == nullptr) return false;
    char* end = nullptr;
    *ticks = strtoull(field + 1, &end, 10);
    return end != field + 1;
}

PeerProcess takePeerProcess(int socket, pid_t pid, uint64_t startedBy, PeerPidfdSource source) {
    if (source == PeerPidfdSource::kPeerPidfd) {
        int fd = -1;
        socklen_t length = sizeof(fd);
        if (getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &fd, &length) == 0) {
            PeerProcess peer;
            peer.pidfd.reset(fd);
            return peer;
        }
        if (errno == ESRCH) {
            // Reaped already: its pid is free for anyone.
            PeerProcess peer;
            peer.gone = true;
            return peer;
        }
        // ENOPROTOOPT and the like: a kernel without it.
    }
    return openChecked(pid, startedBy);
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
