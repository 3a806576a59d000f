/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The self-test's pass/fail map as a PNG, drawn with Cairo: one cell per node, coloured by
 * the reason it failed, with row and column indices and a legend.
 */

#ifndef PANELSQUIRE_HOST_CLI_SELFTESTPICTURE_H
#define PANELSQUIRE_HOST_CLI_SELFTESTPICTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace panelsquire {
namespace cli {

struct FailedNode {
    uint16_t row = 0;
    uint16_t column = 0;
    std::string reason;  // "open", "short", "noisy", "offsetLow", "offsetHigh"
};

// The PNG file's bytes; empty when Cairo could not draw or encode it.
std::string drawSelfTestMap(uint16_t rows, uint16_t columns,
                            const std::vector<FailedNode>& failures);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_SELFTESTPICTURE_H
