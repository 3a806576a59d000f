/*
 * Copyright 2026 The PanelSquire Authors
 *
 * noise FILE...: the untouched panel's noise, node by node, as a summary, CSV, a sigma map
 * or JSON.
 */

#include <memory>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/drawing/NodeMap.h"
#include "cli/tuning/TuningReport.h"

namespace panelsquire {
namespace cli {

namespace {

// Measures each node's noise over a recording's quiet frames and shows the result as CSV, JSON or
// a text summary, with a sigma map on request. runNoise loads the files as one recording, has the
// noise measured, draws the picture if one is wanted and then picks one of the three printers. The
// printers only format the finished report; its node list is row by row, and its worst nodes are
// indices into that list.
struct NoiseOptions {
    std::vector<std::string> files;
    bool csv = false;
    std::string png;
};

// Row and column come from the index: node 35 on a 16-column panel is row 2, column 3.
// Peak-to-peak is printed without decimals, mean and sigma with three.
void printCsv(const tuning::NoiseReport& noise) {
    printf("row,column,mean,sigma,peak_to_peak\n");
    for (size_t i = 0; i < noise.nodes.size(); ++i) {
        const tuning::NodeNoise& n = noise.nodes[i];
        printf("%zu,%zu,%.3f,%.3f,%.0f\n", i / noise.columns, i % noise.columns, n.mean, n.sigma,
               n.peakToPeak);
    }
}

// Names the recording by its first file only, even when several segments were loaded. The file
// list must not be empty, which the required FILE argument sees to.
void printSummary(const tuning::Recording& recording, const tuning::NoiseReport& noise) {
    printf("recording:     %s\n", recording.files.front().c_str());
    printf("panel:         %u x %u nodes (rows x columns), %s\n", noise.rows, noise.columns,
           recordingformat::dataKindName(noise.kind));
    // When no frame was untouched, the figures come from all of them and contain touch signal, so
    // the line says so; otherwise the last string is empty.
    printf("quiet frames:  %zu of %zu, by %s%s\n", noise.framesUsed, noise.framesTotal,
           tuning::quietBasisName(noise.basis),
           noise.basis == tuning::QuietBasis::kEveryFrame
                   ? " (every frame held a touch: the figures include touch signal)"
                   : "");
    printf("sigma:         median %.2f, worst %.2f counts\n", noise.medianSigma, noise.worstSigma);
    printf("peak-to-peak:  worst %.0f counts\n", noise.worstPeakToPeak);
    printf("worst nodes:  ");
    for (size_t node : noise.worstNodes) {
        printf(" %s (sigma %.2f, p-p %.0f)", nodeName(noise.columns, node).c_str(),
               noise.nodes[node].sigma, noise.nodes[node].peakToPeak);
    }
    printf("\n");
}

// Writes the summary fields first and then three arrays of one number per node, so the position in
// an array is the node's index. The picture's path appears only when one was drawn.
void printJsonReport(const tuning::Recording& recording, const tuning::NoiseReport& noise,
                     const std::string& png) {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("ok");
    w.Bool(true);
    w.Key("recording");
    w.String(recording.files.front().c_str());
    w.Key("rows");
    w.Uint(noise.rows);
    w.Key("columns");
    w.Uint(noise.columns);
    w.Key("dataKind");
    w.String(recordingformat::dataKindName(noise.kind));
    writeNoiseSummaryFields(w, noise);
    // Row by row, as the frames hold them.
    for (const char* key : {"mean", "sigma", "peakToPeak"}) {
        w.Key(key);
        w.StartArray();
        for (const tuning::NodeNoise& n : noise.nodes) {
            // Turned into a string so that the comparisons below look at the text; comparing the
            // plain pointers with literals would compare addresses.
            const std::string k = key;
            w.Double(k == "mean" ? n.mean : k == "sigma" ? n.sigma : n.peakToPeak);
        }
        w.EndArray();
    }
    if (!png.empty()) {
        w.Key("png");
        w.String(png.c_str());
    }
    w.EndObject();
    printJson(buffer);
}

int runNoise(const GlobalOptions& global, const NoiseOptions& options) {
    // CSV and JSON would share stdout, so the pair is a usage error, reported before the files are
    // loaded.
    if (options.csv && global.json) {
        return refuseTuning("noise", true, "--csv writes CSV on stdout: leave --json out",
                            kExitUsage);
    }
    tuning::Recording recording;
    if (!loadForTuning("noise", global.json, options.files, &recording)) return kExitFailed;
    tuning::NoiseReport noise;
    std::string why;
    if (!tuning::measureNoise(recording, &noise, &why)) {
        return refuseTuning("noise", global.json, why, kExitFailed);
    }
    // Comes before all printing: if the picture cannot be written, the command fails with that one
    // message and no report.
    if (!options.png.empty()) {
        NodeMap map;
        map.rows = noise.rows;
        map.columns = noise.columns;
        // Pushed in the report's order, which is the row-by-row order the map expects.
        for (const tuning::NodeNoise& n : noise.nodes) map.values.push_back(n.sigma);
        map.title = "noise sigma over " + std::to_string(noise.framesUsed) + " quiet frames";
        map.subtitle = std::to_string(noise.rows) + " x " + std::to_string(noise.columns) +
                       " nodes, quiet by " + tuning::quietBasisName(noise.basis) +
                       ", worst nodes outlined";
        map.unit = "counts (sigma)";
        // Both sides count nodes row by row, so the indices pass over unchanged.
        map.outlined = noise.worstNodes;
        NodeMapLayout layout;
        if (!drawNodeMap(map, options.png, &layout, &why)) {
            return refuseTuning("noise", global.json, "cannot write the picture: " + why,
                                kExitFailed);
        }
    }
    // CSV output leaves the picture's path out, so that stdout holds nothing but the table; the
    // JSON and the summary both name it.
    if (options.csv) {
        printCsv(noise);
    } else if (global.json) {
        printJsonReport(recording, noise, options.png);
    } else {
        printSummary(recording, noise);
        if (!options.png.empty()) printf("picture:       %s\n", options.png.c_str());
    }
    return kExitOk;
}

}  // namespace

void addNoiseCommand(CommandLine& line) {
    // Shared with the callback, because the parser fills the fields and the command runs after
    // this function has returned.
    auto options = std::make_shared<NoiseOptions>();
    CLI::App* command = line.addCommand(
            line.app(), "noise", "the untouched panel's noise, node by node (no service needed)",
            [options](const GlobalOptions& global) { return runNoise(global, *options); });
    command->footer(
            "Over the frames with no touch (by the recording's truth where it has any, else by\n"
            "its touch slots, leaving 3 frames either side of a touch out; every frame when\n"
            "none is untouched, said so): each node's mean, standard deviation (sigma) and\n"
            "peak-to-peak in counts, the panel's median and worst sigma, the worst nodes.\n"
            "--csv prints a row per node, --png OUT draws the sigma map with the worst nodes\n"
            "outlined.");
    command->add_option("FILE", options->files, "the recording, or a rolling log's segments")
            ->required();
    command->add_flag("--csv", options->csv, "print row,column,mean,sigma,peak_to_peak per node");
    command->add_option("--png", options->png, "draw the sigma map to OUT");
}

}  // namespace cli
}  // namespace panelsquire
