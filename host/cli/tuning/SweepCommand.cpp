/*
 * Copyright 2026 The PanelSquire Authors
 *
 * sweep FILE... --param NAME=FROM:TO:STEP ...: re-runs over a grid of parameters and one or
 * more recordings, on every core, with the best point by the documented objective.
 */

#include <recordingformat/RecordingReader.h>
#include <unistd.h>

#include <memory>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/tuning/TuningReport.h"

namespace panelsquire {
namespace cli {

namespace {

// Re-runs recordings over a grid of parameter values and prints how each grid point scored, as a
// table, CSV or JSON. runSweep turns the --param texts into axes, groups the files into
// recordings, loads them, and hands both to tuning::sweep, which fills a single SweepResult. The
// three printers only read that result. Its best index has meaning only while hasBest is set, so
// each of them checks the flag before using it.
struct SweepOptions {
    std::vector<std::string> files;
    std::vector<std::string> params;
    unsigned jobs = 0;
    bool csv = false;
};

// Redraws one line on stderr: the carriage return goes back to its start, the precision cuts the
// bar to filled characters, and the padded empty string fills the rest. With done 3 of total 8,
// filled is 15 and 25 spaces follow. The literal must be at least width characters long.
void drawProgress(size_t done, size_t total, void*) {
    const int width = 40;
    const int filled = int(double(done) / double(total) * width);
    fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "========================================",
            width - filled, "", done, total);
    // The line is closed only at the last point, so that the report starts on a line of its own.
    if (done == total) fprintf(stderr, "\n");
}

// The axes come first, then twelve fixed columns. The header and the row format are separate
// lists, so a column added to one must go into the other at the same place.
void printCsv(const tuning::SweepResult& result) {
    for (const tuning::SweepAxis& axis : result.axes) printf("%s,", axis.name.c_str());
    printf("ok,misses,ghosts,id_switches,latency_frames,position_error,strokes,detected,gained,"
           "lost,differing_frames,best\n");
    for (size_t i = 0; i < result.points.size(); ++i) {
        const tuning::SweepPoint& p = result.points[i];
        for (const tuning::SweepAxis& axis : result.axes) {
            // at() throws for a missing name, so each point must carry a value for each axis,
            // including points that were refused.
            printf("%lld,", static_cast<long long>(p.values.at(axis.name)));
        }
        // A refused point keeps its row with ok 0, so the row count equals the number of grid
        // points; its reason appears in the table and JSON but not here.
        printf("%d,%zu,%zu,%zu,%.3f,%.4f,%zu,%zu,%zu,%zu,%zu,%d\n", p.ok ? 1 : 0, p.misses,
               p.ghosts, p.idSwitches, p.latencyMeanFrames, p.positionErrorMean, p.strokes,
               p.detected, p.gained, p.lost, p.differingFrames,
               result.hasBest && result.best == i ? 1 : 0);
    }
}

void printTable(const tuning::SweepResult& result) {
    for (const tuning::SweepAxis& axis : result.axes) printf("%20s ", axis.name.c_str());
    printf("%7s %7s %9s %9s %9s\n", "misses", "ghosts", "latency", "position", "switches");
    for (size_t i = 0; i < result.points.size(); ++i) {
        const tuning::SweepPoint& p = result.points[i];
        for (const tuning::SweepAxis& axis : result.axes) {
            printf("%20lld ", static_cast<long long>(p.values.at(axis.name)));
        }
        // A refused point shows its reason in place of the scores, after the axis values that
        // identify it.
        if (!p.ok) {
            printf("refused: %s\n", p.why.c_str());
            continue;
        }
        printf("%7zu %7zu %9.2f %9.3f %9zu%s\n", p.misses, p.ghosts, p.latencyMeanFrames,
               p.positionErrorMean, p.idSwitches,
               result.hasBest && result.best == i ? "  <- best" : "");
    }
    printf("objective: %s\n", tuning::kSweepObjective);
    if (!result.hasTruth) {
        printf("no truth in every recording: misses are touches lost and ghosts touches gained "
               "against the recorded ones\n");
    }
    if (result.hasBest) {
        printf("best:");
        for (const auto& [name, value] : result.points[result.best].values) {
            printf(" %s=%lld", name.c_str(), static_cast<long long>(value));
        }
        printf("\n");
    }
    printf("frames re-run: %llu\n", static_cast<unsigned long long>(result.framesRerun));
}

// jobs is the number asked for, not the threads used: 0 stands for the default of every core.
void printJsonReport(const tuning::SweepResult& result, unsigned jobs) {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("ok");
    w.Bool(true);
    w.Key("objective");
    w.String(tuning::kSweepObjective);
    w.Key("hasTruth");
    w.Bool(result.hasTruth);
    w.Key("jobs");
    w.Uint(jobs);
    w.Key("framesRerun");
    w.Uint64(result.framesRerun);
    w.Key("points");
    w.StartArray();
    for (const tuning::SweepPoint& p : result.points) {
        w.StartObject();
        w.Key("values");
        writeParameters(w, p.values);
        w.Key("ok");
        w.Bool(p.ok);
        // "why" exists only on refused points, while the counts and means below are written for
        // every point, so a reader should check "ok" before using them.
        if (!p.ok) {
            w.Key("why");
            w.String(p.why.c_str());
        }
        const std::pair<const char*, size_t> counts[] = {
                {"misses", p.misses},   {"ghosts", p.ghosts}, {"idSwitches", p.idSwitches},
                {"strokes", p.strokes}, {"detected", p.detected}, {"gained", p.gained},
                {"lost", p.lost},       {"differingFrames", p.differingFrames}};
        for (const auto& [key, value] : counts) {
            w.Key(key);
            w.Uint64(value);
        }
        w.Key("latencyMeanFrames");
        w.Double(p.latencyMeanFrames);
        w.Key("positionErrorMean");
        w.Double(p.positionErrorMean);
        w.EndObject();
    }
    w.EndArray();
    // "best" repeats the winning values for convenience, and "bestIndex" counts from 0 into
    // "points". Both keys are left out when no point won.
    if (result.hasBest) {
        w.Key("best");
        writeParameters(w, result.points[result.best].values);
        w.Key("bestIndex");
        w.Uint64(result.best);
    }
    w.EndObject();
    printJson(buffer);
}

int runSweep(const GlobalOptions& global, const SweepOptions& options) {
    const bool json = global.json;
    // Both formats would go to stdout, so the pair is refused as a usage error before any file is
    // read.
    if (options.csv && json) {
        return refuseTuning("sweep", true, "--csv writes CSV on stdout: leave --json out",
                            kExitUsage);
    }
    std::vector<tuning::SweepAxis> axes;
    std::string why;
    // Axes are parsed before the recordings are loaded, so a mistyped --param is answered at once
    // and with kExitUsage rather than kExitFailed.
    for (const std::string& text : options.params) {
        tuning::SweepAxis axis;
        if (!tuning::parseSweepAxis(text, &axis, &why)) {
            return refuseTuning("sweep", json, why, kExitUsage);
        }
        axes.push_back(axis);
    }
    std::vector<tuning::Recording> recordings;
    // A rolling log's name is first replaced by its segments, then files that belong together form
    // one group. Each group is loaded as one recording, and a single failed load ends the whole
    // sweep.
    for (const std::vector<std::string>& group : recordingformat::groupRecordings(
                 recordingformat::withRollingLogSegments(options.files))) {
        tuning::Recording recording;
        if (!loadForTuning("sweep", json, group, &recording)) return kExitFailed;
        recordings.push_back(std::move(recording));
    }
    // The bar is drawn only for a person at a terminal. A null callback turns it off when stderr
    // is redirected or JSON is wanted.
    const bool bar = isatty(STDERR_FILENO) && !json;
    tuning::SweepResult result;
    if (!tuning::sweep(recordings, axes, options.jobs, bar ? drawProgress : nullptr, nullptr,
                       &result, &why)) {
        return refuseTuning("sweep", json, why, kExitFailed);
    }
    if (options.csv) {
        printCsv(result);
    } else if (json) {
        printJsonReport(result, options.jobs);
    } else {
        printTable(result);
    }
    // The report is printed either way; the status then tells a script whether the sweep found a
    // best point.
    return result.hasBest ? kExitOk : kExitFailed;
}

}  // namespace

// As in addSnrCommand, the callback shares ownership of options because parsing writes into them
// after this function has ended.
void addSweepCommand(CommandLine& line) {
    auto options = std::make_shared<SweepOptions>();
    CLI::App* command = line.addCommand(
            line.app(), "sweep", "re-run recordings over a grid of parameters, on every core",
            [options](const GlobalOptions& global) { return runSweep(global, *options); });
    command->footer(
            "Each point of the grid (every --param NAME=FROM:TO:STEP, both ends included) is a\n"
            "re-run of every recording as retune makes it; the table gives per point the\n"
            "misses, ghosts, mean touch-down latency in frames, mean position error in nodes\n"
            "and id switches, summed over the recordings, and marks the best point: no misses\n"
            "first, then fewest ghosts, then lowest latency, then fewest id switches. The\n"
            "points run on --jobs threads (every core by default); the result is the same\n"
            "for any number. A progress bar shows on a terminal.");
    command->add_option("FILE", options->files, "recordings (a rolling log's segments together)")
            ->required();
    // For example touchThreshold=20:40:10 stands for the values 20, 30 and 40.
    command->add_option("--param", options->params, "NAME=FROM:TO:STEP, one per parameter")
            ->required();
    addNumber(command, "--jobs", &options->jobs, "threads (default: every core)", 0, 1024);
    command->add_flag("--csv", options->csv, "print a row per point as CSV");
}

}  // namespace cli
}  // namespace panelsquire
