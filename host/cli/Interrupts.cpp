/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/Interrupts.h"

#include <signal.h>

#include <atomic>
#include <cstring>

namespace panelsquire {
namespace cli {

namespace {

// One process-wide flag links the signal handler to the loops that poll it. Nothing clears it, so
// the first signal counts for good.
std::atomic<bool> gInterrupted{false};

void onInterrupt(int /*signal*/) {
    gInterrupted.store(true);
}

}  // namespace

void catchInterrupts() {
    struct sigaction action;
    // Zeroed flags leave SA_RESTART off, so a signal cuts a blocking read short with EINTR instead
    // of resuming it.
    memset(&action, 0, sizeof(action));
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() {
    return gInterrupted.load();
}

}  // namespace cli
}  // namespace panelsquire
