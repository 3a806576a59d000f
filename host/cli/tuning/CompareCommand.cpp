/*
 * Copyright 2026 The PanelSquire Authors
 *
 * compare A B: two recordings of one panel shape, node by node.
 */

#include <cmath>
#include <memory>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/drawing/NodeMap.h"
#include "cli/tuning/TuningReport.h"

namespace panelsquire {
namespace cli {

namespace {

// Loads two recordings, has them compared into one report of per-node figures, and shows that
// report as CSV, JSON or text, with a picture of the mean differences on request. runCompare does
// the steps in that order and returns an exit code, and a step that fails ends the run before any
// report is printed. Differences are A minus B throughout, so a positive figure means that A is
// the larger. The options struct is filled by the command line's parser and read when the command
// runs.
struct CompareOptions {
    std::string a;
    std::string b;
    bool csv = false;
    std::string png;
};

// Nodes are stored row by row, so index 70 on a 32-column panel is row 70 / 32 = 2, column 70 % 32
// = 6. The maxima are printed without decimals, the other figures with three.
void printCsv(const tuning::ComparisonReport& report) {
    printf("row,column,mean_a,mean_b,mean_diff,sigma_a,sigma_b,sigma_diff,max_a,max_b,"
           "max_diff\n");
    for (size_t i = 0; i < report.nodes.size(); ++i) {
        const tuning::NodeComparison& n = report.nodes[i];
        printf("%zu,%zu,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.0f,%.0f,%.0f\n", i / report.columns,
               i % report.columns, n.meanA, n.meanB, n.meanDifference(), n.sigmaA, n.sigmaB,
               n.sigmaDifference(), n.maxA, n.maxB, n.maxDifference());
    }
}

struct Extremes {
    double largest = 0;
    size_t node = 0;
};

// Finds the figure furthest from zero but keeps its sign: 1.5, -3, 3 gives -3 at node 1, because a
// later value of equal size does not replace the first. When every figure is zero, or there are no
// nodes, the result stays 0 at node 0. The figure is passed in as a callable, so one loop serves
// means, sigmas and maxima.
template <typename F>
Extremes largestBy(const tuning::ComparisonReport& report, F figure) {
    Extremes e;
    for (size_t i = 0; i < report.nodes.size(); ++i) {
        const double v = figure(report.nodes[i]);
        if (std::fabs(v) > std::fabs(e.largest)) e = {v, i};
    }
    return e;
}

int runCompare(const GlobalOptions& global, const CompareOptions& options) {
    // Both formats want stdout to themselves, so the pair is refused before any file is read. This
    // refusal is itself JSON, since --json was given.
    if (options.csv && global.json) {
        return refuseTuning("compare", true, "--csv writes CSV on stdout: leave --json out",
                            kExitUsage);
    }
    tuning::Recording a;
    tuning::Recording b;
    // The loader takes a list of files because a recording may be split into segments; here each
    // side is exactly one file.
    if (!loadForTuning("compare", global.json, {options.a}, &a)) return kExitFailed;
    if (!loadForTuning("compare", global.json, {options.b}, &b)) return kExitFailed;
    tuning::ComparisonReport report;
    std::string why;
    if (!tuning::compareRecordings(a, b, &report, &why)) {
        return refuseTuning("compare", global.json, why, kExitFailed);
    }
    // Drawn before anything is printed, so a picture that cannot be written gives a refusal alone
    // and not one that follows a finished report.
    if (!options.png.empty()) {
        NodeMap map;
        map.rows = report.rows;
        map.columns = report.columns;
        for (const tuning::NodeComparison& n : report.nodes) {
            map.values.push_back(n.meanDifference());
        }
        // The values are signed, so the colours have to be read around zero.
        map.diverging = true;
        map.title = "mean of A minus mean of B, node by node";
        map.subtitle = "A " + options.a + ", B " + options.b;
        map.unit = "counts (A - B)";
        NodeMapLayout layout;
        if (!drawNodeMap(map, options.png, &layout, &why)) {
            return refuseTuning("compare", global.json, "cannot write the picture: " + why,
                                kExitFailed);
        }
    }
    // This branch returns without mentioning the picture, which keeps stdout to the header and the
    // rows even when --png is given too.
    if (options.csv) {
        printCsv(report);
        return kExitOk;
    }
    const Extremes mean = largestBy(report, [](const auto& n) { return n.meanDifference(); });
    const Extremes sigma = largestBy(report, [](const auto& n) { return n.sigmaDifference(); });
    const Extremes max = largestBy(report, [](const auto& n) { return n.maxDifference(); });
    if (global.json) {
        rapidjson::StringBuffer buffer;
        JsonWriter w(buffer);
        w.StartObject();
        w.Key("ok");
        w.Bool(true);
        w.Key("rows");
        w.Uint(report.rows);
        w.Key("columns");
        w.Uint(report.columns);
        w.Key("framesA");
        w.Uint64(report.framesA);
        w.Key("framesB");
        w.Uint64(report.framesB);
        // The text report below names the same three extremes; a new one has to be added in both
        // places.
        const std::pair<const char*, Extremes> largest[] = {{"largestMeanDifference", mean},
                                                            {"largestSigmaDifference", sigma},
                                                            {"largestMaxDifference", max}};
        for (const auto& [key, e] : largest) {
            w.Key(key);
            w.StartObject();
            w.Key("value");
            w.Double(e.largest);
            // Writes the node's position into the object that is still open, beside its value; the
            // column count is needed to split the index.
            writeNode(w, report.columns, e.node);
            w.EndObject();
        }
        // The arrays follow the order of the report's nodes, row by row, so a reader finds (row,
        // column) at row * columns + column.
        w.Key("meanDifference");
        w.StartArray();
        for (const tuning::NodeComparison& n : report.nodes) w.Double(n.meanDifference());
        w.EndArray();
        w.Key("sigmaDifference");
        w.StartArray();
        for (const tuning::NodeComparison& n : report.nodes) w.Double(n.sigmaDifference());
        w.EndArray();
        if (report.touchesCompared) {
            w.Key("touchesA");
            writeScore(w, report.touchesA);
            w.Key("touchesB");
            writeScore(w, report.touchesB);
        }
        if (!options.png.empty()) {
            w.Key("png");
            w.String(options.png.c_str());
        }
        w.EndObject();
        printJson(buffer);
        return kExitOk;
    }
    printf("A:  %s (%zu frames)\nB:  %s (%zu frames)\n", options.a.c_str(), report.framesA,
           options.b.c_str(), report.framesB);
    printf("panel: %u x %u nodes (rows x columns)\n", report.rows, report.columns);
    // The plus flag prints the sign of positive figures as well, so the direction of A - B can be
    // seen in each line.
    printf("largest difference of means:   %+.2f at %s\n", mean.largest,
           nodeName(report.columns, mean.node).c_str());
    printf("largest difference of sigmas:  %+.2f at %s\n", sigma.largest,
           nodeName(report.columns, sigma.node).c_str());
    printf("largest difference of maxima:  %+.0f at %s\n", max.largest,
           nodeName(report.columns, max.node).c_str());
    if (report.touchesCompared) {
        const tuning::TruthScore& x = report.touchesA;
        const tuning::TruthScore& y = report.touchesB;
        printf("touches against truth:  A %zu of %zu detected, %zu ghosts;  B %zu of %zu "
               "detected, %zu ghosts\n",
               x.detected, x.strokes, x.ghosts, y.detected, y.strokes, y.ghosts);
    }
    if (!options.png.empty()) printf("picture: %s\n", options.png.c_str());
    return kExitOk;
}

}  // namespace

void addCompareCommand(CommandLine& line) {
    // The parser writes into these fields after this function has returned. The callback holds a
    // copy of the shared pointer, which keeps them alive until the command runs.
    auto options = std::make_shared<CompareOptions>();
    CLI::App* command = line.addCommand(
            line.app(), "compare", "two recordings of one panel, node by node (no service needed)",
            [options](const GlobalOptions& global) { return runCompare(global, *options); });
    command->footer(
            "Over every frame of each: per node the difference (A - B) of the means, of the\n"
            "standard deviations and of the maxima; the largest of each; the recorded touches\n"
            "against the truth where both carry truth. --csv prints a row per node, --png OUT\n"
            "draws the difference of the means on a diverging scale. Recordings of another\n"
            "shape or data kind are refused.");
    command->add_option("A", options->a, "a recording")->required();
    command->add_option("B", options->b, "another of the same shape")->required();
    command->add_flag("--csv", options->csv, "print the per-node figures as CSV");
    command->add_option("--png", options->png, "draw the map of A - B to OUT");
}

}  // namespace cli
}  // namespace panelsquire
