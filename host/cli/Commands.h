/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client's subcommands. Each parses its own arguments (argv[0] is its name), talks to the
 * service and answers the process's exit status.
 */

#ifndef PANELSQUIRE_HOST_CLI_COMMANDS_H
#define PANELSQUIRE_HOST_CLI_COMMANDS_H

#include "cli/ClientSession.h"

namespace panelsquire {
namespace cli {

int runRecord(const GlobalOptions& options, int argc, char** argv);
int runRestore(const GlobalOptions& options, int argc, char** argv);
int runConfig(const GlobalOptions& options, int argc, char** argv);
int runCommand(const GlobalOptions& options, int argc, char** argv);
int runEvent(const GlobalOptions& options, int argc, char** argv);
int runPacketSize(const GlobalOptions& options, int argc, char** argv);
// Needs no service.
int runInspect(const GlobalOptions& options, int argc, char** argv);
// Live view needs the service; recordings do not.
int runView(const GlobalOptions& options, int argc, char** argv);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_COMMANDS_H
