/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The host's self-test map: drawn by the drawing module (cli/drawing/DrawingModule.h). A
 * module that cannot be loaded draws no map, as Cairo failing would, and says why on stderr.
 */

#include <cstdio>

#include "cli/SelfTestPicture.h"
#include "cli/drawing/DrawingModule.h"

namespace panelsquire {
namespace cli {

std::string drawSelfTestMap(uint16_t rows, uint16_t columns,
                            const std::vector<FailedNode>& failures) {
    using Draw = void (*)(uint16_t, uint16_t, const std::vector<FailedNode>&, std::string*);
    std::string why;
    static const Draw draw =
            reinterpret_cast<Draw>(drawingEntry("panelsquireDrawSelfTestMap", &why));
    if (draw == nullptr) {
        fprintf(stderr, "panelsquire: %s\n", why.c_str());
        return "";
    }
    std::string png;
    draw(rows, columns, failures, &png);
    return png;
}

}  // namespace cli
}  // namespace panelsquire
