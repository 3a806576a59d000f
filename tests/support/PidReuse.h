/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A pid reused on purpose: the next process is made to get a pid that a process which has
 * exited and been reaped had, by setting the pid namespace's last pid (root only).
 */

#ifndef PANELSQUIRE_TESTS_SUPPORT_PIDREUSE_H
#define PANELSQUIRE_TESTS_SUPPORT_PIDREUSE_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace panelsquire_test {

// A child that waits to be killed, holding the free pid wanted; -1 when the pid could not be
// had (not root, or other processes took it first every time).
inline pid_t startChildWithPid(pid_t wanted) {
    // Other processes fork between the write and the fork: try again, many times if need be.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const int lastPid = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        if (lastPid < 0) return -1;
        const std::string previous = std::to_string(wanted - 1);
        const bool set = write(lastPid, previous.data(), previous.size()) ==
                         static_cast<ssize_t>(previous.size());
        ::close(lastPid);
        if (!set) return -1;
        const pid_t child = fork();
        if (child == 0) {
            for (;;) pause();
        }
        if (child == wanted) return child;
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    return -1;
}

}  // namespace panelsquire_test

#endif  // PANELSQUIRE_TESTS_SUPPORT_PIDREUSE_H
