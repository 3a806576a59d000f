/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client's subcommands, each added to the command line by the file that holds it.
 */

#ifndef PANELSQUIRE_HOST_CLI_COMMANDS_H
#define PANELSQUIRE_HOST_CLI_COMMANDS_H

#include "cli/CommandLine.h"

namespace panelsquire {
namespace cli {

void addRecordCommands(CommandLine& line);      // record, restore
void addConfigCommands(CommandLine& line);      // config ...
void addControllerCommands(CommandLine& line);  // command, event, packet-size
void addParamCommands(CommandLine& line);       // param list | get | set
void addInspectCommand(CommandLine& line);      // needs no service
void addSessionsCommand(CommandLine& line);     // this user's saved sessions
void addExportCommand(CommandLine& line);       // needs no service
void addWatchCommand(CommandLine& line);        // the live heatmap in the terminal
void addViewCommand(CommandLine& line);         // the browser viewer, on the host only
void addTouchCommands(CommandLine& line);       // touch ..., scenario, mark
void addSelfTestCommand(CommandLine& line);     // selftest
// Tuning from a recording, on the host only (cli/tuning/): no service needed.
void addNoiseCommand(CommandLine& line);
void addSnrCommand(CommandLine& line);
void addRetuneCommand(CommandLine& line);
void addSweepCommand(CommandLine& line);
void addCompareCommand(CommandLine& line);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_COMMANDS_H
