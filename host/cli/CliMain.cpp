/*
 * Copyright 2026 The PanelSquire Authors
 *
 * panelsquire: the command-line client of the touch controller service, for tuning engineers
 * and scripts. Exit status: 0 done, 1 a failure (a code the service answered, by its name; a
 * file, a failed write or a difference found), 2 a wrong command line, 3 no service answered
 * or it went away.
 */

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Commands.h"
#include "cli/Output.h"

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
#ifdef PANELSQUIRE_TUNING
    panelsquire::cli::addNoiseCommand(line);
    panelsquire::cli::addSnrCommand(line);
    panelsquire::cli::addRetuneCommand(line);
    panelsquire::cli::addSweepCommand(line);
    panelsquire::cli::addCompareCommand(line);
#endif
    int status = line.run(argc, argv);
    // Output that never arrived is a failure, whatever the subcommand thought of its work
    // (a full disk, a closed pipe behind a redirection).
    const bool lost = fflush(stdout) != 0 || ferror(stdout);
    const int error = errno;
    if (lost) {
        fprintf(stderr, "panelsquire: cannot write the output: %s\n",
                strerror(error != 0 ? error : EIO));
        if (status == panelsquire::cli::kExitOk) status = panelsquire::cli::kExitFailed;
    }
    return status;
}
