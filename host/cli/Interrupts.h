/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Ctrl-C (SIGINT) and SIGTERM end a subcommand's wait, so that it stops its recording
 * cleanly instead of dying with it running.
 */

#ifndef PANELSQUIRE_HOST_CLI_INTERRUPTS_H
#define PANELSQUIRE_HOST_CLI_INTERRUPTS_H

namespace panelsquire {
namespace cli {

void catchInterrupts();
bool interrupted();

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_INTERRUPTS_H
