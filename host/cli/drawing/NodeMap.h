/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A picture of one value per node, drawn with Cairo and written as PNG: a title, the nodes as
 * squares in the colour of their values (row 0 at the top, column 0 at the left, so the panel
 * keeps its aspect), row and column indices along the edges, touches ringed, chosen nodes
 * outlined, and a colour bar with its ticks and the unit. The host's client draws it; a
 * device's client has no pictures.
 */

#ifndef PANELSQUIRE_HOST_CLI_DRAWING_NODEMAP_H
#define PANELSQUIRE_HOST_CLI_DRAWING_NODEMAP_H

#include <recordingformat/Packets.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Heatmap.h"

namespace panelsquire {
namespace cli {

struct NodeMap {
    uint16_t rows = 0;
    uint16_t columns = 0;
    std::vector<double> values;  // rows x columns, row by row
    bool diverging = false;      // signed values around zero
    std::string title;
    std::string subtitle;
    std::string unit = "counts";  // written under the colour bar
    std::vector<recordingformat::TouchSlot> touches;
    std::vector<size_t> outlined;  // node indices to mark (the worst nodes)
    // A node drawn crossed out (a failed node), beside its colour.
    std::vector<size_t> crossed;
};

// Where the nodes are in the picture, for callers that point at one: node (row, column) covers
// the square from (left + column * cellSize, top + row * cellSize), cellSize pixels a side.
struct NodeMapLayout {
    int left = 0;
    int top = 0;
    int cellSize = 0;
    int width = 0;
    int height = 0;
    ColourScale scale;
};

// False with why when the file cannot be written.
bool drawNodeMap(const NodeMap& map, const std::string& pngPath, NodeMapLayout* layout,
                 std::string* why);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_DRAWING_NODEMAP_H
