/*
 * Copyright 2026 The PanelSquire Authors
 *
 * view's command line, apart from its work. The client declares it so that `panelsquire
 * view` parses, checks and explains its line as every other subcommand does, then hands the
 * whole line to panelsquire-view, which declares the same options and serves. The client thus
 * never loads the web server, nor what that loads.
 */

#ifndef PANELSQUIRE_HOST_VIEWER_VIEWOPTIONS_H
#define PANELSQUIRE_HOST_VIEWER_VIEWOPTIONS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace panelsquire {
namespace cli {

struct ViewOptions {
    uint16_t port = 0;
    std::string recordingsDirectory;
    std::string kind = "raw";
    std::vector<std::string> files;
};

using ViewWork = std::function<int(const GlobalOptions& global, const ViewOptions& options)>;

// Declares view and its options on the line; work runs once the whole line has parsed.
void addViewOptions(CommandLine& line, ViewWork work);

// The viewer's program beside this one's: panelsquire-view in the same directory.
std::string viewerProgram();

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_VIEWOPTIONS_H
