/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/TuningView.h"

#include <algorithm>

#include "cli/tuning/TuningJson.h"

namespace panelsquire {
namespace viewer {

namespace {

using cli::JsonWriter;

// The index in recording.frames of a frame number; frames are in order.
uint64_t indexOf(const tuning::Recording& recording, uint64_t number) {
    // Binary search for the first frame not below the number, so a number that was never recorded
    // maps to the next frame, and one past the end maps to frames.size(). With frames 5, 6, 9: 8
    // gives index 2 and 10 gives 3.
    auto at = std::lower_bound(
            recording.frames.begin(), recording.frames.end(), number,
            [](const recordingformat::Frame& f, uint64_t n) { return f.header.number < n; });
    return uint64_t(at - recording.frames.begin());
}

void writeNoise(JsonWriter& w, const tuning::Recording& recording) {
    tuning::NoiseReport noise;
    std::string why;
    w.StartObject();
    w.Key("ok");
    const bool ok = tuning::measureNoise(recording, &noise, &why);
    w.Bool(ok);
    // A failed measurement is reported inside this object, which is still closed properly, so
    // describe() can go on to write the rest of its answer.
    if (!ok) {
        w.Key("error");
        w.String(why.c_str());
        w.EndObject();
        return;
    }
    cli::writeNoiseSummaryFields(w, noise);
    w.Key("sigma");
    w.StartArray();
    for (const tuning::NodeNoise& n : noise.nodes) w.Double(n.sigma);
    w.EndArray();
    w.EndObject();
}

void writeSnr(JsonWriter& w, const tuning::Recording& recording) {
    tuning::SnrReport snr;
    std::string why;
    w.StartObject();
    w.Key("ok");
    const bool ok = tuning::measureSnr(recording, &snr, &why);
    w.Bool(ok);
    // Thresholds are recommended only from a measured SNR; otherwise the reason takes their place,
    // as in writeNoise().
    if (ok) {
        cli::writeSnrFields(w, recording, snr, tuning::recommendThresholds(snr));
    } else {
        w.Key("error");
        w.String(why.c_str());
    }
    w.EndObject();
}

}  // namespace

std::shared_ptr<const tuning::Recording> TuningView::load(const std::vector<std::string>& paths,
                                                          std::string* why) {
    // Held through the reading as well as the lookup, so two requests for the same new recording
    // read it only once. The price is that a slow first read also holds up requests for other
    // recordings.
    std::lock_guard<std::mutex> lock(mLock);
    auto found = mLoaded.find(paths);
    // The key is the whole path list in order, so the same segments in another order are a
    // separate entry. The caller gets shared ownership of a const recording and can analyse it
    // after the lock is released.
    if (found != mLoaded.end()) return found->second;
    auto recording = std::make_shared<tuning::Recording>();
    // A failure is not stored, so the next request tries the files again.
    if (!tuning::loadRecording(paths, recording.get(), why)) return nullptr;
    mLoaded[paths] = recording;
    return recording;
}

bool TuningView::describe(const std::vector<std::string>& paths, std::string* json,
                          std::string* why) {
    std::shared_ptr<const tuning::Recording> recording = load(paths, why);
    if (recording == nullptr) return false;
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    std::string whyNot;
    // Being unable to re-run is part of the answer, not a failure: noise, SNR and markers are
    // still described.
    const bool canRerun = tuning::canRerun(*recording, &whyNot);
    w.Key("canRerun");
    w.Bool(canRerun);
    if (!canRerun) {
        w.Key("whyNot");
        w.String(whyNot.c_str());
    }
    w.Key("fixed");
    w.StartArray();
    for (const std::string& name : tuning::kFixedParameters) w.String(name.c_str());
    w.EndArray();
    // Named by the tuning library itself, so that a re-run needs no running controller.
    w.Key("parameters");
    cli::writeParameters(w, recording->parameters);
    w.Key("hasTruth");
    w.Bool(recording->hasTruth);
    w.Key("markers");
    w.StartArray();
    for (const tuning::Marker& marker : recording->markers) {
        w.StartObject();
        w.Key("frame");
        w.Uint64(marker.frame);
        w.Key("index");
        // Both are sent because numbers and positions part ways once frames are missing.
        w.Uint64(indexOf(*recording, marker.frame));
        w.Key("text");
        w.String(marker.text.c_str());
        w.EndObject();
    }
    w.EndArray();
    w.Key("noise");
    writeNoise(w, *recording);
    w.Key("snr");
    writeSnr(w, *recording);
    w.EndObject();
    *json = buffer.GetString();
    return true;
}

bool TuningView::rerun(const std::vector<std::string>& paths, const tuning::Parameters& changes,
                       std::string* json, std::string* why) {
    std::shared_ptr<const tuning::Recording> recording = load(paths, why);
    if (recording == nullptr) return false;
    tuning::RetuneResult result;
    // The cached recording is const, so changes from one re-run never carry into the next; each
    // starts from what was recorded. A refusal returns before any JSON is written.
    if (!tuning::retune(*recording, changes, &result, why)) return false;
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("ok");
    w.Bool(true);
    cli::writeRetuneFields(w, *recording, result);
    w.Key("differingIndices");
    w.StartArray();
    // The result names frames by number, converted here to positions in the recording's frames.
    for (uint64_t number : result.difference.differingFrames) {
        w.Uint64(indexOf(*recording, number));
    }
    w.EndArray();
    w.EndObject();
    *json = buffer.GetString();
    return true;
}

}  // namespace viewer
}  // namespace panelsquire
