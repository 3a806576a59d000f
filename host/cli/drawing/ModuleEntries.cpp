/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the drawing module offers the client, by name (DrawingModule.h).
 */

#include "cli/SelfTestPicture.h"
#include "cli/drawing/NodeMap.h"

#define PANELSQUIRE_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

PANELSQUIRE_MODULE_ENTRY bool panelsquireDrawNodeMap(const panelsquire::cli::NodeMap& map,
                                                     const std::string& pngPath,
                                                     panelsquire::cli::NodeMapLayout* layout,
                                                     std::string* why) {
    return panelsquire::cli::drawNodeMap(map, pngPath, layout, why);
}

// The map into *png: a C entry returns no C++ object.
PANELSQUIRE_MODULE_ENTRY void panelsquireDrawSelfTestMap(
        uint16_t rows, uint16_t columns,
        const std::vector<panelsquire::cli::FailedNode>& failures, std::string* png) {
    *png = panelsquire::cli::drawSelfTestMap(rows, columns, failures);
}
