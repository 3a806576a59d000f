/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A recording re-run with another configuration, compared with its own run.
 */

#include <algorithm>
#include <cstdlib>

#include "PipelineAdapter.h"
#include "tuning/TuningAnalysis.h"

namespace tuning {

// Replays a raw recording with changed parameters and sets the outcome against what was recorded.
// canRerun guards each replay, applyChanges lays the changes over the recorded parameters, and
// retune ties these together: it replays once as recorded and once as changed, then compares both
// with the recorded touches. The names listed here are refused as changes, because the stored
// frames already carry their effect.
const std::vector<std::string> kFixedParameters = {
        "rows", "columns", "reportRateHz", "scanFrequencyKhz", "noiseLevel", "noiseSeed"};

namespace {

bool isFixed(const std::string& name) {
    return std::find(kFixedParameters.begin(), kFixedParameters.end(), name) !=
           kFixedParameters.end();
}

int64_t edgeBand(const Parameters& configuration) {
    auto it = configuration.find("edgeRejectNodes");
    return it != configuration.end() ? it->second : 0;
}

}  // namespace

// A replay needs raw frames, a starting state for every file and the recorded parameters. The
// checks stop at the first thing that is lacking and name it in why.
bool canRerun(const Recording& recording, std::string* why) {
    const std::string& name =
            recording.files.empty() ? std::string("the recording") : recording.files.front();
    if (recording.kind != recordingformat::DataKind::kRaw) {
        *why = name + " holds " + recordingformat::dataKindName(recording.kind) +
               " frames: only raw frames can be re-run (record with --data raw)";
        return false;
    }
    for (size_t i = 0; i < recording.files.size(); ++i) {
        // Looks at the head of each file, so a segment in the middle of a rolling log without a
        // state is refused too, even if earlier ones have theirs.
        if (recording.pipelineStates[i].empty()) {
            *why = recording.files[i] +
                   " has no pipeline state at its head: the state the panel began with is "
                   "unknown, so its touches cannot be re-run";
            return false;
        }
    }
    if (recording.parameters.empty()) {
        *why = name +
               " has no readable configuration packet: the configuration that made its "
               "touches is unknown";
        return false;
    }
    return true;
}

namespace detail {

bool checkChange(const std::string& name, int64_t value, std::string* why) {
    // Tested before the range, so a fixed parameter is refused even with a valid value and the
    // message names the real reason.
    if (isFixed(name)) {
        *why = name + " shapes the raw data and cannot be changed by a re-run";
        return false;
    }
    return checkParameter(name, value, why);
}

}  // namespace detail

bool applyChanges(const Recording& recording, const Parameters& changes, Parameters* result,
                  std::string* why) {
    // Starts from the recorded values, so parameters not mentioned in changes keep them. A single
    // refused change leaves the result untouched.
    Parameters out = recording.parameters;
    for (const auto& [name, value] : changes) {
        if (!detail::checkChange(name, value, why)) return false;
        out[name] = value;
    }
    // Said with both values here, and which of them came from the recording, since a change
    // to one threshold alone can cross the other.
    auto touch = out.find("touchThreshold");
    auto release = out.find("releaseThreshold");
    // With 300 and 180 recorded, lowering touchThreshold alone to 150 is refused, and the message
    // marks 180 as the recording's. Equal thresholds pass this test.
    if (touch != out.end() && release != out.end() && release->second > touch->second) {
        auto given = [&](const char* name) {
            return changes.count(name) != 0 ? "" : " (the recording's)";
        };
        *why = "releaseThreshold exceeds touchThreshold: " + std::to_string(release->second) +
               given("releaseThreshold") + " against " + std::to_string(touch->second) +
               given("touchThreshold") + "; change both";
        return false;
    }
    *result = std::move(out);
    return true;
}

bool rerun(const Recording& recording, const Parameters& configuration, TouchTrack* touches,
           std::string* why) {
    if (!canRerun(recording, why)) return false;
    return detail::runPipeline(recording, &configuration, touches, why);
}

bool rerunAsRecorded(const Recording& recording, TouchTrack* touches, std::string* why) {
    if (!canRerun(recording, why)) return false;
    // The null configuration makes the pipeline follow the block in each state packet, so settings
    // that changed during the recording are replayed as they changed.
    return detail::runPipeline(recording, nullptr, touches, why);
}

// The steps run from cheap to costly: the recording and the changes are checked before the two
// replays over all frames.
bool retune(const Recording& recording, const Parameters& changes, RetuneResult* result,
            std::string* why) {
    if (!canRerun(recording, why)) return false;
    RetuneResult out;
    out.recordedConfiguration = recording.parameters;
    if (!applyChanges(recording, changes, &out.newConfiguration, why)) return false;
    if (!rerunAsRecorded(recording, &out.recordedRun, why)) return false;
    if (!rerun(recording, out.newConfiguration, &out.newRun, why)) return false;
    const TouchTrack recorded = recordedTrack(recording);
    // Tells whether the replay reproduces the recorded touches frame for frame. If it does not,
    // part of the difference measured below may come from the replay itself and not from the
    // changed parameters.
    out.ownRunMatchesRecording =
            compareTracks(recording, recorded, out.recordedRun).differingFrames.empty();
    out.difference = compareTracks(recording, recorded, out.newRun);
    out.hasTruth = recording.hasTruth;
    if (out.hasTruth) {
        // Both scores come from replays, so they differ only by configuration. Each uses the edge
        // band of its own configuration, as a change to edgeRejectNodes also changes which touches
        // are expected near the edge.
        out.recordedScore =
                scoreAgainstTruth(recording, out.recordedRun, edgeBand(out.recordedConfiguration));
        out.newScore = scoreAgainstTruth(recording, out.newRun, edgeBand(out.newConfiguration));
    }
    *result = std::move(out);
    return true;
}

}  // namespace tuning
