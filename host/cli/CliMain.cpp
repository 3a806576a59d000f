/*
 * Copyright 2026 The PanelSquire Authors
 *
 * panelsquire: the command-line client of the touch controller service, for tuning engineers
 * and scripts. Exit status: 0 done, 1 the service answered a failure (its code's name is
 * printed), 2 a wrong command line, 3 no service answered or it went away.
 */

#include <hidl/HostTransport.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Commands.h"

namespace {

using panelsquire::cli::GlobalOptions;

void printUsage(FILE* out) {
    fprintf(out,
            "usage: panelsquire [--socket-dir DIR] [--json] SUBCOMMAND [ARGS]\n"
            "Talks to panelsquire-service. Every subcommand takes --help.\n\n"
            "  record --output N [--file NAME] [--rolling-size BYTES] [--level L]\n"
            "         [--seconds S] [--save]      record touch data\n"
            "  restore ID [--stop] [--seconds S]  take a saved session over\n"
            "  config show | get [--out FILE] | set FILE | reload [PATH] | ex TYPE [--out FILE]\n"
            "  command [--level L] JSON           send a serialised command\n"
            "  event A B                          send an event to the controller\n"
            "  packet-size                        size of one recorded packet\n"
            "  inspect FILE...                    summarise recordings (no service needed)\n"
            "  view [--port N] [FILE...]          the live panel and recordings in a browser\n\n"
            "  --socket-dir DIR   where the service's socket is (PANELSQUIRE_SOCKET_DIR;\n"
            "                     default %s)\n"
            "  --json             one JSON object on stdout, for scripts\n",
            android::hardware::host::defaultSocketDir().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    GlobalOptions options;
    options.socketDir = android::hardware::host::defaultSocketDir();
    int next = 1;
    while (next < argc && strncmp(argv[next], "--", 2) == 0) {
        std::string option = argv[next];
        if (option == "--json") {
            options.json = true;
            ++next;
        } else if (option == "--socket-dir" && next + 1 < argc) {
            options.socketDir = argv[next + 1];
            next += 2;
        } else if (option.rfind("--socket-dir=", 0) == 0) {
            options.socketDir = option.substr(strlen("--socket-dir="));
            ++next;
        } else if (option == "--help") {
            printUsage(stdout);
            return panelsquire::cli::kExitOk;
        } else {
            printUsage(stderr);
            return panelsquire::cli::kExitUsage;
        }
    }
    if (next >= argc) {
        printUsage(stderr);
        return panelsquire::cli::kExitUsage;
    }

    std::string command = argv[next];
    int commandArgc = argc - next;
    char** commandArgv = argv + next;
    if (command == "record") return panelsquire::cli::runRecord(options, commandArgc, commandArgv);
    if (command == "restore") {
        return panelsquire::cli::runRestore(options, commandArgc, commandArgv);
    }
    if (command == "config") return panelsquire::cli::runConfig(options, commandArgc, commandArgv);
    if (command == "command") {
        return panelsquire::cli::runCommand(options, commandArgc, commandArgv);
    }
    if (command == "event") return panelsquire::cli::runEvent(options, commandArgc, commandArgv);
    if (command == "packet-size") {
        return panelsquire::cli::runPacketSize(options, commandArgc, commandArgv);
    }
    if (command == "inspect") {
        return panelsquire::cli::runInspect(options, commandArgc, commandArgv);
    }
    if (command == "view") return panelsquire::cli::runView(options, commandArgc, commandArgv);
    fprintf(stderr, "panelsquire: unknown subcommand %s\n", command.c_str());
    printUsage(stderr);
    return panelsquire::cli::kExitUsage;
}
