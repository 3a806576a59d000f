/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/tuning/TuningJson.h"

#include <utility>

namespace panelsquire {
namespace cli {

// Turns the tuning library's results into JSON through a writer that the caller owns. Some
// functions add keys to an object that is already open, while writeParameters, writeScore and
// writeTrack each write one complete value and so need a key or an array position before them. The
// larger writers are built from the smaller ones, and optional parts are left out rather than
// written empty. Nodes arrive as flat numbers counted row by row and leave as row and column: with
// 16 columns, node 52 is row 3, column 4.
void writeNode(JsonWriter& w, uint16_t columns, size_t node) {
    w.Key("row");
    w.Uint64(node / columns);
    w.Key("column");
    w.Uint64(node % columns);
}

// Writes a whole object, so the caller must have written its key first. Names become keys in the
// map's own order.
void writeParameters(JsonWriter& w, const tuning::Parameters& parameters) {
    w.StartObject();
    for (const auto& [name, value] : parameters) {
        w.Key(name.c_str());
        w.Int64(value);
    }
    w.EndObject();
}

// The kind counts only for a touch that came from truth, so fromTruth is tested first. The switch
// has no default, which lets a compiler warn about an enumerator left out; a value that matches no
// case ends as "unknown".
const char* kindName(const tuning::TouchSignal& t) {
    if (!t.fromTruth) return "recorded";
    switch (t.kind) {
        case tuning::TruthKind::kFinger:
            return "finger";
        case tuning::TruthKind::kPalm:
            return "palm";
        case tuning::TruthKind::kWeak:
            return "weak";
    }
    return "unknown";
}

// Shares the keys "basis" and "worstSigma" with writeSnrFields, so calling both on the same open
// object would give it duplicate keys.
void writeNoiseSummaryFields(JsonWriter& w, const tuning::NoiseReport& noise) {
    w.Key("basis");
    w.String(tuning::quietBasisName(noise.basis));
    w.Key("framesUsed");
    w.Uint64(noise.framesUsed);
    w.Key("framesTotal");
    w.Uint64(noise.framesTotal);
    w.Key("medianSigma");
    w.Double(noise.medianSigma);
    w.Key("worstSigma");
    w.Double(noise.worstSigma);
    w.Key("worstPeakToPeak");
    w.Double(noise.worstPeakToPeak);
    w.Key("worstNodes");
    w.StartArray();
    // worstNodes holds node numbers, not figures: each one indexes noise.nodes, and noise.columns
    // splits it into row and column.
    for (size_t node : noise.worstNodes) {
        w.StartObject();
        writeNode(w, noise.columns, node);
        w.Key("sigma");
        w.Double(noise.nodes[node].sigma);
        w.Key("peakToPeak");
        w.Double(noise.nodes[node].peakToPeak);
        w.EndObject();
    }
    w.EndArray();
}

// Fills most of the object that snr --json prints. "noiseSigma" here is the panel's median sigma,
// the figure that writeNoiseSummaryFields calls "medianSigma".
void writeSnrFields(JsonWriter& w, const tuning::Recording& recording,
                    const tuning::SnrReport& snr, const tuning::Recommendation& r) {
    w.Key("basis");
    w.String(tuning::quietBasisName(snr.noise.basis));
    w.Key("noiseSigma");
    w.Double(snr.noise.medianSigma);
    w.Key("worstSigma");
    w.Double(snr.noise.worstSigma);
    w.Key("noisePeakToPeak");
    w.Double(snr.noise.worstPeakToPeak);
    w.Key("touches");
    w.StartArray();
    for (const tuning::TouchSignal& t : snr.touches) {
        w.StartObject();
        w.Key("id");
        w.Uint(t.id);
        w.Key("kind");
        w.String(kindName(t));
        w.Key("firstFrame");
        w.Uint64(t.firstFrame);
        w.Key("lastFrame");
        w.Uint64(t.lastFrame);
        w.Key("row");
        w.Uint(t.row);
        w.Key("column");
        w.Uint(t.column);
        // Only truth knows the strength a touch was given, so a touch known from its recorded
        // slots lacks this key instead of showing a misleading number.
        if (t.fromTruth) {
            w.Key("truthStrength");
            w.Double(t.truthStrength);
        }
        w.Key("peak");
        w.Double(t.peak);
        w.Key("sigma");
        w.Double(t.sigma);
        w.Key("snr");
        w.Double(t.snr);
        w.Key("snrDb");
        w.Double(t.snrDb);
        w.EndObject();
    }
    w.EndArray();
    w.Key("medianSnr");
    w.Double(snr.medianSnr);
    w.Key("medianSnrDb");
    w.Double(snr.medianSnrDb);
    w.Key("worstSnr");
    w.Double(snr.worstSnr);
    w.Key("worstSnrDb");
    w.Double(snr.worstSnrDb);
    w.Key("lowestSnrNodes");
    w.StartArray();
    // These are the same node numbers as in the text report, split with the recording's column
    // count, so recording and snr must belong together.
    for (size_t node : snr.lowestSnrNodes) {
        w.StartObject();
        writeNode(w, recording.columns, node);
        w.Key("snr");
        w.Double(snr.nodeSnr[node]);
        w.EndObject();
    }
    w.EndArray();
    w.Key("recommendation");
    w.StartObject();
    w.Key("ok");
    w.Bool(r.ok);
    w.Key("rule");
    w.String(tuning::kRecommendationRule);
    // "ok" and "rule" are there in both cases; after them come either the thresholds with their
    // margins or the reason there are none. Readers must test "ok" before looking for a threshold.
    if (r.ok) {
        w.Key("touchThreshold");
        w.Int64(r.touchThreshold);
        w.Key("releaseThreshold");
        w.Int64(r.releaseThreshold);
        w.Key("weakestPeak");
        w.Double(r.weakestPeak);
        w.Key("thresholdSigma");
        w.Double(r.thresholdSigma);
        w.Key("releaseSigma");
        w.Double(r.releaseSigma);
        w.Key("touchMarginSigma");
        w.Double(r.touchMarginSigma);
    } else {
        w.Key("why");
        w.String(r.why.c_str());
    }
    w.EndObject();
}

// The table pairs each key with its count, so a new count needs one entry here and no further
// code. The means and the 95th percentile are fractional and therefore go through Double below.
void writeScore(JsonWriter& w, const tuning::TruthScore& s) {
    w.StartObject();
    const std::pair<const char*, size_t> counts[] = {
            {"strokes", s.strokes},         {"detected", s.detected},
            {"missed", s.missed},           {"ghosts", s.ghosts},
            {"idSwitches", s.idSwitches},   {"latencyMaxFrames", s.latencyMaxFrames},
            {"palmStrokes", s.palmStrokes}, {"palmRejected", s.palmRejected},
            {"edgeRejected", s.edgeRejected}};
    for (const auto& [key, value] : counts) {
        w.Key(key);
        w.Uint64(value);
    }
    w.Key("latencyMeanFrames");
    w.Double(s.latencyMeanFrames);
    w.Key("positionErrorMean");
    w.Double(s.positionErrorMean);
    w.Key("positionErrorP95");
    w.Double(s.positionErrorP95);
    w.EndObject();
}

void writeTrack(JsonWriter& w, const tuning::Recording& recording, const tuning::TouchTrack& t) {
    // Only the frames with touches: frame number and slots.
    w.StartArray();
    // f indexes the track and recording.frames alike, so the track must come from this recording
    // and be no longer than it.
    for (size_t f = 0; f < t.size(); ++f) {
        if (t[f].empty()) continue;
        w.StartObject();
        w.Key("frame");
        // Writes the frame's own number from its header rather than f, since empty frames are
        // skipped and positions in the output say nothing about time.
        w.Uint64(recording.frames[f].header.number);
        w.Key("touches");
        w.StartArray();
        for (const recordingformat::TouchSlot& s : t[f]) {
            w.StartObject();
            w.Key("id");
            w.Uint(s.id);
            w.Key("x");
            // Slot coordinates are fixed-point with 256 steps to a node: 896 becomes 3.5. Dividing
            // by a floating-point 256 keeps the fraction.
            w.Double(s.x / 256.0);
            w.Key("y");
            w.Double(s.y / 256.0);
            w.Key("strength");
            w.Uint(s.strength);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
}

void writeRetuneFields(JsonWriter& w, const tuning::Recording& recording,
                       const tuning::RetuneResult& result) {
    w.Key("recordedConfiguration");
    writeParameters(w, result.recordedConfiguration);
    w.Key("newConfiguration");
    writeParameters(w, result.newConfiguration);
    w.Key("ownRunMatchesRecording");
    w.Bool(result.ownRunMatchesRecording);
    w.Key("hasTruth");
    w.Bool(result.hasTruth);
    // Scores exist only against truth. "hasTruth" is written first and always, so a reader can
    // tell absent scores from a failed run.
    if (result.hasTruth) {
        w.Key("recordedScore");
        writeScore(w, result.recordedScore);
        w.Key("newScore");
        writeScore(w, result.newScore);
    }
    w.Key("gained");
    w.Uint64(result.difference.gained);
    w.Key("lost");
    w.Uint64(result.difference.lost);
    w.Key("differingFrames");
    w.StartArray();
    for (uint64_t f : result.difference.differingFrames) w.Uint64(f);
    w.EndArray();
    w.Key("newTouches");
    // The new run is written against the original recording, which supplies the frame numbers.
    writeTrack(w, recording, result.newRun);
}

}  // namespace cli
}  // namespace panelsquire
