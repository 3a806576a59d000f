/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The picture export draws: a title, the panel's nodes as squares in the colour of their
 * values (row 0 at the top, column 0 at the left), the touches as rings, and a colour bar
 * with the range it covers written beside it.
 */

#ifndef PANELSQUIRE_HOST_CLI_HEATMAPPICTURE_H
#define PANELSQUIRE_HOST_CLI_HEATMAPPICTURE_H

#include <recordingformat/Packets.h>

#include <string>
#include <vector>

#include "cli/Heatmap.h"
#include "cli/Picture.h"

namespace panelsquire {
namespace cli {

struct HeatmapPicture {
    uint16_t rows = 0;
    uint16_t columns = 0;
    std::vector<double> values;  // rows x columns, row by row
    bool diverging = false;      // signed values around zero
    std::string title;
    std::string subtitle;
    std::vector<recordingformat::TouchSlot> touches;
};

// Where the nodes are in the picture, for callers that point at one.
struct HeatmapLayout {
    int left = 0;
    int top = 0;
    int cellSize = 0;  // pixels per node side
    ColourScale scale;
};

Picture drawHeatmap(const HeatmapPicture& heatmap, HeatmapLayout* layout);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_HEATMAPPICTURE_H
