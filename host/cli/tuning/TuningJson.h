/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The tuning analyses as JSON, the same for `panelsquire snr --json`, `retune --json` and the
 * viewer's server, so that a script and the page read one shape. Each write*Fields function
 * writes keys into an object the caller has opened.
 */

#ifndef PANELSQUIRE_HOST_CLI_TUNING_TUNINGJSON_H
#define PANELSQUIRE_HOST_CLI_TUNING_TUNINGJSON_H

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <tuning/TuningAnalysis.h>

namespace panelsquire {
namespace cli {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Writes "row":R,"column":C for a node.
void writeNode(JsonWriter& w, uint16_t columns, size_t node);
void writeParameters(JsonWriter& w, const tuning::Parameters& parameters);
// "finger", "palm", "weak", or "recorded" for a touch known by its slots only.
const char* kindName(const tuning::TouchSignal& touch);

// basis, framesUsed, framesTotal, the panel's median and worst figures and the worst nodes.
void writeNoiseSummaryFields(JsonWriter& w, const tuning::NoiseReport& noise);

// basis, noise figures, the touches' signals and SNR, the lowest SNR nodes, the recommendation.
void writeSnrFields(JsonWriter& w, const tuning::Recording& recording,
                    const tuning::SnrReport& snr, const tuning::Recommendation& r);

void writeScore(JsonWriter& w, const tuning::TruthScore& score);
// The frames with touches: frame number and slots (x and y in nodes).
void writeTrack(JsonWriter& w, const tuning::Recording& recording,
                const tuning::TouchTrack& track);
// Both configurations, the scores, the differences and the new run's touches.
void writeRetuneFields(JsonWriter& w, const tuning::Recording& recording,
                       const tuning::RetuneResult& result);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_TUNING_TUNINGJSON_H
