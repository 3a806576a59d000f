/*
 * Copyright 2026 The PanelSquire Authors
 *
 * snr FILE...: each touch's signal against the noise of the node under it, the panel's SNR,
 * and the thresholds recommended from them; --write-config writes the recording's
 * configuration with those thresholds as a file that config load takes.
 */

#include <cmath>
#include <memory>

#include "cli/Commands.h"
#include "cli/Configuration.h"
#include "cli/LocalFile.h"
#include "cli/Output.h"
#include "cli/drawing/NodeMap.h"
#include "cli/tuning/TuningReport.h"

namespace panelsquire {
namespace cli {

namespace {

// Measures how far each touch in a recording stands above the panel's noise, derives touch and
// release thresholds from that, and reports both as text or JSON. addSnrCommand binds the command
// line to a SnrOptions, and runSnr then loads the recording, measures it, asks for a
// recommendation, writes the optional configuration and picture, and prints the report last. A
// step that fails ends the run through refuseTuning with the failure status. The measuring itself
// happens in the tuning library; the code here passes its results on and formats them.
struct SnrOptions {
    std::vector<std::string> files;
    std::string writeConfig;
    bool replace = false;
    std::string png;
};

// Lays out the text report from top to bottom: noise, one row per touch, panel SNR, weakest nodes,
// then the recommendation. recording.files must not be empty, as its first entry names the
// recording.
void printSummary(const tuning::Recording& recording, const tuning::SnrReport& snr,
                  const tuning::Recommendation& r) {
    printf("recording:  %s\n", recording.files.front().c_str());
    printf("noise:      sigma median %.2f, worst %.2f counts, over %zu quiet frames (by %s)\n",
           snr.noise.medianSigma, snr.noise.worstSigma, snr.noise.framesUsed,
           tuning::quietBasisName(snr.noise.basis));
    printf("touches:    %zu (%s)\n", snr.touches.size(),
           recording.hasTruth ? "by truth" : "by the recorded touch slots");
    printf("  %5s  %-8s  %-13s  %-7s  %8s  %8s  %7s  %7s\n", "id", "kind", "frames", "node",
           "truth", "peak", "SNR", "dB");
    for (const tuning::TouchSignal& t : snr.touches) {
        // The range and the node are built as strings first so that printf can pad each as one
        // column, for example "12..40" and "r3c4".
        const std::string frames =
                std::to_string(t.firstFrame) + ".." + std::to_string(t.lastFrame);
        const std::string node = "r" + std::to_string(t.row) + "c" + std::to_string(t.column);
        printf("  %5u  %-8s  %-13s  %-7s  %8.0f  %8.0f  %7.1f  %7.1f\n", t.id, kindName(t),
               frames.c_str(), node.c_str(), t.truthStrength, t.peak, t.snr, t.snrDb);
    }
    printf("SNR:        median %.1f (%.1f dB), worst %.1f (%.1f dB)\n", snr.medianSnr,
           snr.medianSnrDb, snr.worstSnr, snr.worstSnrDb);
    printf("lowest SNR nodes (median peak over the node's sigma):");
    // Entries of lowestSnrNodes are flat node numbers that index nodeSnr directly; nodeName turns
    // one into row and column for the reader.
    for (size_t node : snr.lowestSnrNodes) {
        printf(" %s %.1f", nodeName(recording, node).c_str(), snr.nodeSnr[node]);
    }
    printf("\n");
    printf("rule:       %s\n", tuning::kRecommendationRule);
    // Without a recommendation the report ends with the reason, so the thresholds and margins
    // below are printed only when r.ok holds.
    if (!r.ok) {
        printf("recommendation: none, %s\n", r.why.c_str());
        return;
    }
    printf("recommendation: touchThreshold %lld, releaseThreshold %lld\n",
           static_cast<long long>(r.touchThreshold), static_cast<long long>(r.releaseThreshold));
    printf("  from:     weakest peak %.0f, worst noise peak-to-peak %.0f, sigma %.2f\n",
           r.weakestPeak, r.noisePeakToPeak, r.noiseSigma);
    printf("  margins:  touch at %.1f sigma, release at %.1f sigma, weakest peak %.1f sigma "
           "above the touch threshold\n",
           r.thresholdSigma, r.releaseSigma, r.touchMarginSigma);
}

// Wraps the fields from writeSnrFields in one object. The top-level "ok" says that the measurement
// worked; whether thresholds were found is the separate "ok" inside "recommendation".
void printJsonReport(const tuning::Recording& recording, const tuning::SnrReport& snr,
                     const tuning::Recommendation& r, const std::string& written) {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("ok");
    w.Bool(true);
    w.Key("recording");
    w.String(recording.files.front().c_str());
    writeSnrFields(w, recording, snr, r);
    // "configFile" is present only when a file was asked for. runSnr gets here only after that
    // file has been written, so the key also tells a script that it exists.
    if (!written.empty()) {
        w.Key("configFile");
        w.String(written.c_str());
    }
    w.EndObject();
    printJson(buffer);
}

// The recording's own configuration with the recommended thresholds.
bool writeRecommendedConfig(const tuning::Recording& recording, const tuning::Recommendation& r,
                            const SnrOptions& options, std::string* why) {
    // Stops before a file is created: with no parameters to start from, the result would hold the
    // two thresholds and nothing else.
    if (recording.parameters.empty()) {
        *why = "the recording's configuration cannot be read, so there is none to write";
        return false;
    }
    Configuration configuration;
    configuration.source = recording.files.front();
    configuration.parameters = recording.parameters;
    // Overwrites just these two entries, or adds them if absent; the other parameters stay as the
    // recording had them.
    configuration.parameters["touchThreshold"] = r.touchThreshold;
    configuration.parameters["releaseThreshold"] = r.releaseThreshold;
    const int result =
            writeNewFile(options.writeConfig,
                         formatConfigurationFile(configuration, utcTimestamp()), options.replace);
    // A non-zero result is read as a negated errno value. -EEXIST gets its own message because the
    // user can answer it with --replace; other values go through strerror.
    if (result != 0) {
        *why = result == -EEXIST ? options.writeConfig + " exists (--replace writes over it)"
                                 : options.writeConfig + ": " + strerror(-result);
        return false;
    }
    return true;
}

// Every refusal comes before the report is printed, so under --json stdout carries either one
// error object or one report, not both. Keep new steps that can fail above the printing.
int runSnr(const GlobalOptions& global, const SnrOptions& options) {
    tuning::Recording recording;
    // loadForTuning has already reported the reason, so only the status is returned here.
    if (!loadForTuning("snr", global.json, options.files, &recording)) return kExitFailed;
    tuning::SnrReport snr;
    std::string why;
    if (!tuning::measureSnr(recording, &snr, &why)) {
        return refuseTuning("snr", global.json, why, kExitFailed);
    }
    const tuning::Recommendation r = tuning::recommendThresholds(snr);
    // A missing recommendation is a failure only when a configuration was asked for. Without
    // --write-config the run carries on, the report says why there is none, and the status is
    // still kExitOk.
    if (!options.writeConfig.empty()) {
        if (!r.ok) {
            return refuseTuning("snr", global.json, "no configuration written: " + r.why,
                                kExitFailed);
        }
        if (!writeRecommendedConfig(recording, r, options, &why)) {
            return refuseTuning("snr", global.json, why, kExitFailed);
        }
    }
    if (!options.png.empty()) {
        NodeMap map;
        map.rows = recording.rows;
        map.columns = recording.columns;
        // nodeSnr holds one value per node, numbered row by row as nodeName reads it, so rows and
        // columns must come from the same recording.
        map.values = snr.nodeSnr;
        map.title = "SNR of the median touch, node by node";
        map.subtitle = "median touch peak over each node's noise sigma; lowest outlined";
        map.unit = "SNR (ratio)";
        map.outlined = snr.lowestSnrNodes;
        // drawNodeMap fills in a layout, which this command does not use afterwards.
        NodeMapLayout layout;
        if (!drawNodeMap(map, options.png, &layout, &why)) {
            return refuseTuning("snr", global.json, "cannot write the picture: " + why,
                                kExitFailed);
        }
    }
    if (global.json) {
        printJsonReport(recording, snr, r, options.writeConfig);
    } else {
        printSummary(recording, snr, r);
        if (!options.writeConfig.empty()) {
            printf("written:    %s (config load takes it)\n", options.writeConfig.c_str());
        }
    }
    return kExitOk;
}

}  // namespace

// The parser stores references to the fields of options and fills them after this function has
// returned. The callback's copy of the shared_ptr keeps them alive until then, so it must capture
// the pointer by value.
void addSnrCommand(CommandLine& line) {
    auto options = std::make_shared<SnrOptions>();
    CLI::App* command = line.addCommand(
            line.app(), "snr",
            "each touch's signal over the noise, and thresholds recommended from them",
            [options](const GlobalOptions& global) { return runSnr(global, *options); });
    command->footer(
            "Per touch (by the recording's truth where it has any, else by its touch slots):\n"
            "the peak signal at the node under it (the delta; for raw frames the raw count\n"
            "less that node's untouched mean), the node's noise sigma, the SNR as a ratio and\n"
            "in dB; the panel's median and worst; the nodes where the median touch would\n"
            "stand weakest. Then the recommendation and the rule that made it.\n"
            "--write-config FILE writes the recording's configuration with the recommended\n"
            "thresholds, as config save writes one (config load takes it).");
    command->add_option("FILE", options->files, "the recording, or a rolling log's segments")
            ->required();
    command->add_option("--write-config", options->writeConfig,
                        "write the configuration with the recommendation to FILE");
    command->add_flag("--replace", options->replace, "write over an existing --write-config FILE");
    command->add_option("--png", options->png, "draw the per-node SNR map to OUT");
}

}  // namespace cli
}  // namespace panelsquire
