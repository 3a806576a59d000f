/*
 * Copyright 2026 The PanelSquire Authors
 *
 * panelsquire: the command-line client of the touch controller service, for tuning engineers
 * and scripts. Exit status: 0 done, 1 a failure (a code the service answered, by its name; a
 * file, a failed write or a difference found), 2 a wrong command line, 3 no service answered
 * or it went away.
 */

#include "cli/Commands.h"

int main(int argc, char** argv) {
    panelsquire::cli::CommandLine line;
    panelsquire::cli::addRecordCommands(line);
    panelsquire::cli::addConfigCommands(line);
    panelsquire::cli::addControllerCommands(line);
    panelsquire::cli::addParamCommands(line);
    panelsquire::cli::addInspectCommand(line);
    panelsquire::cli::addSessionsCommand(line);
    panelsquire::cli::addExportCommand(line);
    panelsquire::cli::addWatchCommand(line);
    panelsquire::cli::addTouchCommands(line);
    panelsquire::cli::addSelfTestCommand(line);
#ifdef PANELSQUIRE_VIEWER
    panelsquire::cli::addViewCommand(line);
#endif
    return line.run(argc, argv);
}
