/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/ViewOptions.h"

#include <limits.h>
#include <unistd.h>

#include <memory>

namespace panelsquire {
namespace cli {

// Declares the view subcommand's options and finds the program that serves it. Parsed values land
// in one ViewOptions that the callback shares, so it stays alive after this function returns and
// until work reads it. The work is passed in, which lets different programs declare the same line
// and act on it differently.
void addViewOptions(CommandLine& line, ViewWork work) {
    auto view = std::make_shared<ViewOptions>();
    CLI::App* command = line.addCommand(
            line.app(), "view", "the live panel and recordings in a browser",
            [view, work](const GlobalOptions& global) { return work(global, *view); });
    command->footer(
            "Serves the viewer on 127.0.0.1 and prints its address, which holds the token\n"
            "every request must carry. Ctrl-C stops it. Without the service, the page shows\n"
            "recordings only.");
    addNumber(command, "--port", &view->port, "port to listen on (default: any free one)", 1,
              65535);
    command->add_option("--recordings", view->recordingsDirectory,
                        "recordings the page offers (default: the service's directory)");
    command->add_option("--data", view->kind, "live data kind at start: raw, baseline or delta")
            ->check(CLI::IsMember({"raw", "baseline", "delta"}));
    command->add_option("FILE", view->files,
                        "recordings to open; a rolling log's segments open as one");
}

std::string viewerProgram() {
    char self[PATH_MAX];
    // readlink() adds no terminator, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return "panelsquire-view";
    std::string path(self, size_t(n));
    const size_t slash = path.rfind('/');
    // Keeps the slash: /opt/bin/panelsquire gives /opt/bin/panelsquire-view.
    return path.substr(0, slash + 1) + "panelsquire-view";
}

}  // namespace cli
}  // namespace panelsquire
