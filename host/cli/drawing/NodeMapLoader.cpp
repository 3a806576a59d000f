/*
 * Copyright 2026 The PanelSquire Authors
 *
 * drawNodeMap in the client: the drawing module's (DrawingModule.h).
 */

#include "cli/drawing/DrawingModule.h"
#include "cli/drawing/NodeMap.h"

namespace panelsquire {
namespace cli {

bool drawNodeMap(const NodeMap& map, const std::string& pngPath, NodeMapLayout* layout,
                 std::string* why) {
    using Draw = bool (*)(const NodeMap&, const std::string&, NodeMapLayout*, std::string*);
    static std::string loadError;
    static const Draw draw =
            reinterpret_cast<Draw>(drawingEntry("panelsquireDrawNodeMap", &loadError));
    if (draw == nullptr) {
        *why = loadError;
        return false;
    }
    return draw(map, pngPath, layout, why);
}

}  // namespace cli
}  // namespace panelsquire
