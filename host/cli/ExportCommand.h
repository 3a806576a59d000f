/*
 * Copyright 2026 The PanelSquire Authors
 *
 * export, apart from its command line: a recording's frames as CSV on stdout, and a heatmap
 * picture of one frame or of a statistic over frames as a PNG file.
 */

#ifndef PANELSQUIRE_HOST_CLI_EXPORTCOMMAND_H
#define PANELSQUIRE_HOST_CLI_EXPORTCOMMAND_H

#include <cstdint>
#include <string>
#include <vector>

namespace panelsquire {
namespace cli {

enum class CsvLayout { kFlat, kMatrix };
enum class Statistic { kFrame, kMax, kMean, kStddev };

struct ExportOptions {
    std::vector<std::string> files;  // one recording, or the segments of one rolling log
    bool csv = false;
    CsvLayout layout = CsvLayout::kFlat;
    uint64_t firstFrame = 0;  // frame numbers, both included
    uint64_t lastFrame = UINT64_MAX;
    std::string png;  // empty: no picture
    Statistic statistic = Statistic::kMax;
    uint64_t frame = 0;  // with Statistic::kFrame
    bool json = false;
};

// "A:B", "A:" or ":B" (frame numbers, both ends included); false for anything else.
bool parseFrameRange(const std::string& text, uint64_t* first, uint64_t* last);

// kExitOk, kExitFailed when the recording cannot be read or holds no frame asked for,
// kExitUsage when the files are more than one recording.
int exportRecording(const ExportOptions& options);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_EXPORTCOMMAND_H
