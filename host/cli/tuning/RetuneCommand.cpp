/*
 * Copyright 2026 The PanelSquire Authors
 *
 * retune FILE... (--config F | --set NAME=V ...): the recording's raw frames re-run through
 * the touch pipeline with its own configuration and with the new one, compared against its
 * truth (or its own touches), with --require limits and --out to keep the re-run.
 */

#include <memory>
#include <string>

#include "cli/Commands.h"
#include "cli/Configuration.h"
#include "cli/Output.h"
#include "cli/tuning/TuningReport.h"

namespace panelsquire {
namespace cli {

namespace {

// Runs a recording's raw frames through the touch pipeline under a changed configuration and
// reports how the result differs from the recorded one. runRetune checks the options, collects the
// changes from --set or from a file, has the re-run made, holds its figures against the required
// limits, writes the re-run if asked and only then prints a table or JSON. The limits decide the
// exit code: a run that completes but exceeds one still prints its full report and then fails.
// Changes are a map from parameter name to value, whichever option they came from.
struct RetuneOptions {
    std::vector<std::string> files;
    std::string config;
    std::vector<std::string> settings;
    std::vector<std::string> requirements;
    std::string out;
};

// The changes a configuration file makes to the recording's configuration.
bool changesFromFile(const tuning::Recording& recording, const std::string& path,
                     tuning::Parameters* changes, std::string* why) {
    // Keeps only what differs from the recording: a file that repeats a recorded value, say rows,
    // does not count as changing it. A name that the recording lacks is kept as a change, and
    // parameters the file leaves out are not mentioned. This needs the recording, so it can run
    // only after loading.
    Configuration configuration;
    if (!readConfiguration(path, nullptr, &configuration, why)) return false;
    for (const auto& [name, value] : configuration.parameters) {
        auto recorded = recording.parameters.find(name);
        if (recorded == recording.parameters.end() || recorded->second != value) {
            (*changes)[name] = value;
        }
    }
    return true;
}

// The text is made once and used by both the JSON and the table, so the two word a result alike.
struct Verdict {
    std::string text;  // "misses=0: 3 (over)"
    bool met = true;
};

// Prints the configurations side by side, then the scores against truth where there is any, then
// the difference from the recorded touches. The last part needs no truth and is always printed.
void printTable(const tuning::Recording& recording, const tuning::RetuneResult& r) {
    printf("recording:  %s (%zu frames)\n", recording.files.front().c_str(),
           recording.frames.size());
    printf("%-22s %10s %10s\n", "parameter", "recorded", "new");
    for (const auto& [name, value] : r.newConfiguration) {
        // at() throws on a missing name, so each parameter of the new configuration must be in the
        // recorded one too.
        const int64_t before = r.recordedConfiguration.at(name);
        printf("%-22s %10lld %10lld%s\n", name.c_str(), static_cast<long long>(before),
               static_cast<long long>(value), before != value ? "  changed" : "");
    }
    printf("own configuration reproduces the recorded touches: %s\n",
           r.ownRunMatchesRecording ? "yes" : "no");
    if (r.hasTruth) {
        const tuning::TruthScore& a = r.recordedScore;
        const tuning::TruthScore& b = r.newScore;
        printf("against truth            %10s %10s\n", "recorded", "new");
        // Joined into one string, such as 9/10 for nine of ten strokes, so that the pair fits a
        // single right-aligned column.
        const std::string before = std::to_string(a.detected) + "/" + std::to_string(a.strokes);
        const std::string after = std::to_string(b.detected) + "/" + std::to_string(b.strokes);
        printf("%-24s %10s %10s\n", "detected", before.c_str(), after.c_str());
        const std::pair<const char*, std::pair<size_t, size_t>> counts[] = {
                {"missed", {a.missed, b.missed}},
                {"ghosts", {a.ghosts, b.ghosts}},
                {"id switches", {a.idSwitches, b.idSwitches}},
                {"palms rejected", {a.palmRejected, b.palmRejected}},
                {"edge rejected", {a.edgeRejected, b.edgeRejected}}};
        for (const auto& [label, pair] : counts) {
            printf("%-24s %10zu %10zu\n", label, pair.first, pair.second);
        }
        printf("%-24s %10.2f %10.2f\n", "latency (frames, mean)", a.latencyMeanFrames,
               b.latencyMeanFrames);
        printf("%-24s %10.3f %10.3f\n", "position error (mean)", a.positionErrorMean,
               b.positionErrorMean);
        printf("%-24s %10.3f %10.3f\n", "position error (p95)", a.positionErrorP95,
               b.positionErrorP95);
    }
    const tuning::TrackDifference& d = r.difference;
    printf("against the recorded touches: gained %zu, lost %zu, %zu frames differ", d.gained,
           d.lost, d.differingFrames.size());
    // front() and back() need a non-empty list. They are the first and last differing frames as
    // long as the list is in ascending order.
    if (!d.differingFrames.empty()) {
        printf(" (first %llu, last %llu)",
               static_cast<unsigned long long>(d.differingFrames.front()),
               static_cast<unsigned long long>(d.differingFrames.back()));
    }
    printf("\n");
}

int runRetune(const GlobalOptions& global, const RetuneOptions& options) {
    const bool json = global.json;
    // Equal means both were given or neither was, and each case is refused; past this point
    // exactly one source of changes is present.
    if (options.config.empty() == options.settings.empty()) {
        return refuseTuning("retune", json, "give the new configuration: --config FILE or --set",
                            kExitUsage);
    }
    // Requirements and settings are parsed before the recording is loaded, so a mistyped one is
    // reported as a usage error without the cost of a re-run.
    std::vector<tuning::Requirement> requirements;
    std::string why;
    for (const std::string& text : options.requirements) {
        tuning::Requirement requirement;
        if (!tuning::parseRequirement(text, &requirement, &why)) {
            return refuseTuning("retune", json, why, kExitUsage);
        }
        requirements.push_back(requirement);
    }
    tuning::Parameters changes;
    for (const std::string& text : options.settings) {
        std::string name;
        int64_t value = 0;
        if (!parseSetting(text, &name, &value, &why)) {
            return refuseTuning("retune", json, why, kExitUsage);
        }
        // A name set twice keeps its last value.
        changes[name] = value;
    }
    tuning::Recording recording;
    if (!loadForTuning("retune", json, options.files, &recording)) return kExitFailed;
    if (!options.config.empty() && !changesFromFile(recording, options.config, &changes, &why)) {
        return refuseTuning("retune", json, why, kExitFailed);
    }
    tuning::RetuneResult result;
    if (!tuning::retune(recording, changes, &result, &why)) {
        return refuseTuning("retune", json, why, kExitFailed);
    }
    std::vector<Verdict> verdicts;
    bool allMet = true;
    for (const tuning::Requirement& requirement : requirements) {
        double figure = 0;
        // The name is looked up only now, because the figure comes from the finished run. If it
        // cannot be had, the command fails before --out is written.
        if (!tuning::requirementFigure(result, requirement.name, &figure, &why)) {
            return refuseTuning("retune", json, why, kExitFailed);
        }
        char text[160];
        // The limit itself is allowed: ghosts=2 with 2 ghosts is met, while misses=0 with 3 misses
        // is not and reads "misses=0: 3 (over)".
        const bool met = figure <= requirement.limit;
        // snprintf cuts a text that would not fit the buffer and still ends it with a null.
        snprintf(text, sizeof(text), "%s=%g: %g%s", requirement.name.c_str(), requirement.limit,
                 figure, met ? "" : " (over)");
        verdicts.push_back({text, met});
        allMet = allMet && met;
    }
    // The re-run is written even when a requirement is missed, so that the failing run can be
    // looked at. It comes before the report, so a write error is the only thing printed.
    if (!options.out.empty() &&
        !tuning::writeRerun(recording, result.newConfiguration, result.newRun, options.out,
                            &why)) {
        return refuseTuning("retune", json, "cannot write the re-run: " + why, kExitFailed);
    }
    if (json) {
        rapidjson::StringBuffer buffer;
        JsonWriter w(buffer);
        w.StartObject();
        w.Key("ok");
        // False when a requirement is missed, although the re-run itself worked; this agrees with
        // the exit code below. A caller has to read the requirements array to see which limit was
        // exceeded.
        w.Bool(allMet);
        w.Key("recording");
        w.String(recording.files.front().c_str());
        w.Key("frames");
        w.Uint64(recording.frames.size());
        writeRetuneFields(w, recording, result);
        w.Key("requirements");
        w.StartArray();
        for (const Verdict& v : verdicts) {
            w.StartObject();
            w.Key("text");
            w.String(v.text.c_str());
            w.Key("met");
            w.Bool(v.met);
            w.EndObject();
        }
        w.EndArray();
        if (!options.out.empty()) {
            w.Key("out");
            w.String(options.out.c_str());
        }
        w.EndObject();
        printJson(buffer);
    } else {
        printTable(recording, result);
        for (const Verdict& v : verdicts) {
            printf("require %s%s\n", v.text.c_str(), v.met ? ", met" : ", NOT met");
        }
        if (!options.out.empty()) printf("re-run written to %s\n", options.out.c_str());
    }
    // With no --require the flag keeps its initial true, so a completed run exits with success
    // however much the touches differ.
    return allMet ? kExitOk : kExitFailed;
}

}  // namespace

void addRetuneCommand(CommandLine& line) {
    // The callback shares ownership, since the options are parsed and read after this function is
    // done.
    auto options = std::make_shared<RetuneOptions>();
    CLI::App* command = line.addCommand(
            line.app(), "retune",
            "re-run a raw recording's touch detection with another configuration",
            [options](const GlobalOptions& global) { return runRetune(global, *options); });
    command->footer(
            "Runs the touch pipeline over the recording's raw frames from the state each file\n"
            "began with, once with the recording's own configuration and once with the new\n"
            "one (--config FILE, a configuration file or map, or --set NAME=V ...), and\n"
            "compares them: against the recording's truth where it has any (detected, missed,\n"
            "ghosts, touch-down latency in frames, position error in nodes, id switches,\n"
            "palm and edge rejections), and against its recorded touches (gained, lost,\n"
            "frames that differ). rows, columns, reportRateHz, scanFrequencyKhz, noiseLevel\n"
            "and noiseSeed shape the raw data and cannot be changed. --require NAME=LIMIT\n"
            "(misses, ghosts, idSwitches, latency, positionError, gained, lost,\n"
            "differingFrames) exits 1 when the new run's figure is above LIMIT. --out FILE\n"
            "writes the re-run as a recording of its own.");
    command->add_option("FILE", options->files, "the recording, or a rolling log's segments")
            ->required();
    CLI::Option* config =
            command->add_option("--config", options->config, "the new configuration's file");
    CLI::Option* set = command->add_option("--set", options->settings,
                                           "NAME=V: a parameter of the new configuration");
    // The parser turns down --config together with --set; the check in runRetune also covers the
    // case where neither is given.
    config->excludes(set);
    command->add_option("--require", options->requirements,
                        "NAME=LIMIT: fail when the new run's figure is above LIMIT");
    command->add_option("--out", options->out, "write the re-run as a recording to FILE");
}

}  // namespace cli
}  // namespace panelsquire
