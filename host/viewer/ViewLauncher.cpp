/*
 * Copyright 2026 The PanelSquire Authors
 *
 * view in the client: once its line has parsed, the process becomes panelsquire-view with
 * the same line, so the pid, the terminal and the signals a caller sends stay the same.
 */

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "viewer/ViewOptions.h"

namespace panelsquire {
namespace cli {

namespace {

// This process's own command line, as the kernel keeps it.
std::vector<std::string> ownArguments() {
    std::vector<std::string> arguments;
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return arguments;
    std::string all;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof(chunk))) > 0) all.append(chunk, size_t(n));
    close(fd);
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\0', at);
        arguments.push_back(all.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return arguments;
}

int becomeViewer(const GlobalOptions&, const ViewOptions&) {
    std::vector<std::string> arguments = ownArguments();
    const std::string program = viewerProgram();
    if (arguments.empty()) {
        fprintf(stderr, "panelsquire view: cannot read this process's command line\n");
        return kExitFailed;
    }
    arguments[0] = program;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    fflush(stdout);
    execv(program.c_str(), argv.data());
    fprintf(stderr, "panelsquire view: cannot start %s: %s\n", program.c_str(), strerror(errno));
    return kExitFailed;
}

}  // namespace

void addViewCommand(CommandLine& line) {
    addViewOptions(line, becomeViewer);
}

}  // namespace cli
}  // namespace panelsquire
