/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A grid of re-runs over one or more recordings, spread over threads. Each point writes only
 * its own slot of the result, so the result does not depend on how many threads ran it.
 */

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "PipelineAdapter.h"
#include "tuning/TuningAnalysis.h"

namespace tuning {

const char* const kSweepObjective =
        "no misses first, then fewest ghosts, then lowest mean touch-down latency, then fewest "
        "id switches; the first such point in grid order (without truth: fewest frames that "
        "differ from the recording)";

namespace {

// The points of the grid, the last axis varying fastest.
std::vector<Parameters> gridOf(const std::vector<SweepAxis>& axes) {
    std::vector<Parameters> grid(1);
    for (const SweepAxis& axis : axes) {
        std::vector<Parameters> next;
        for (const Parameters& point : grid) {
            for (int64_t v = axis.from; v <= axis.to; v += axis.step) {
                Parameters p = point;
                p[axis.name] = v;
                next.push_back(std::move(p));
            }
        }
        grid = std::move(next);
    }
    return grid;
}

void runPoint(const std::vector<Recording>& recordings, const std::vector<TouchTrack>& recorded,
              SweepPoint* point, std::atomic<uint64_t>* frames) {
    double latencySum = 0;
    double errorSum = 0;
    for (size_t r = 0; r < recordings.size(); ++r) {
        const Recording& recording = recordings[r];
        Parameters configuration;
        TouchTrack touches;
        std::string why;
        if (!applyChanges(recording, point->values, &configuration, &why) ||
            !rerun(recording, configuration, &touches, &why)) {
            point->ok = false;
            point->why = recording.files.front() + ": " + why;
            return;
        }
        frames->fetch_add(recording.frames.size(), std::memory_order_relaxed);
        const TrackDifference d = compareTracks(recording, recorded[r], touches);
        point->gained += d.gained;
        point->lost += d.lost;
        point->differingFrames += d.differingFrames.size();
        if (!recording.hasTruth) {
            point->misses += d.lost;
            point->ghosts += d.gained;
            continue;
        }
        auto edge = configuration.find("edgeRejectNodes");
        const TruthScore s = scoreAgainstTruth(recording, touches,
                                               edge != configuration.end() ? edge->second : 0);
        point->strokes += s.strokes;
        point->detected += s.detected;
        point->misses += s.missed;
        point->ghosts += s.ghosts;
        point->idSwitches += s.idSwitches;
        latencySum += s.latencyMeanFrames * double(s.detected);
        errorSum += s.positionErrorMean * double(s.detected);
    }
    if (point->detected > 0) {
        point->latencyMeanFrames = latencySum / double(point->detected);
        point->positionErrorMean = errorSum / double(point->detected);
    }
    point->ok = true;
}

bool better(const SweepPoint& a, const SweepPoint& b, bool truth) {
    if (!truth) return a.differingFrames < b.differingFrames;
    if ((a.misses == 0) != (b.misses == 0)) return a.misses == 0;
    if (a.misses != b.misses) return a.misses < b.misses;
    if (a.ghosts != b.ghosts) return a.ghosts < b.ghosts;
    if (a.latencyMeanFrames != b.latencyMeanFrames)
        return a.latencyMeanFrames < b.latencyMeanFrames;
    return a.idSwitches < b.idSwitches;
}

}  // namespace

bool sweep(const std::vector<Recording>& recordings, const std::vector<SweepAxis>& axes,
           unsigned jobs, SweepProgress progress, void* progressContext, SweepResult* result,
           std::string* why) {
    if (recordings.empty() || axes.empty()) {
        *why = "a sweep needs a recording and a parameter to vary";
        return false;
    }
    size_t count = 1;
    for (const SweepAxis& axis : axes) {
        for (size_t j = 0; j < axes.size(); ++j) {
            if (&axes[j] != &axis && axes[j].name == axis.name) {
                *why = axis.name + " is swept twice";
                return false;
            }
        }
        const uint64_t steps = uint64_t((axis.to - axis.from) / axis.step) + 1;
        if (steps > kMaxSweepPoints || count * steps > kMaxSweepPoints) {
            *why = "the grid has more than " + std::to_string(kMaxSweepPoints) + " points";
            return false;
        }
        count *= size_t(steps);
        // Both ends must be values the parameter takes; changing a fixed one is refused here.
        // How the parameters go together (a release above the touch threshold) is each
        // point's own refusal.
        if (!detail::checkChange(axis.name, axis.from, why) ||
            !detail::checkChange(axis.name, axis.to, why)) {
            return false;
        }
        for (const Recording& recording : recordings) {
            if (!canRerun(recording, why)) return false;
        }
    }
    SweepResult out;
    out.axes = axes;
    for (Parameters& values : gridOf(axes)) {
        SweepPoint point;
        point.values = std::move(values);
        out.points.push_back(std::move(point));
    }
    out.hasTruth = std::all_of(recordings.begin(), recordings.end(),
                               [](const Recording& r) { return r.hasTruth; });
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = unsigned(std::min<size_t>(jobs, out.points.size()));

    // The recorded touches are the same for every point: taken once, read by every thread.
    std::vector<TouchTrack> recorded;
    for (const Recording& recording : recordings) recorded.push_back(recordedTrack(recording));

    std::atomic<size_t> next{0};
    std::atomic<uint64_t> frames{0};
    std::mutex progressLock;
    size_t done = 0;
    auto work = [&] {
        for (size_t i = next.fetch_add(1); i < out.points.size(); i = next.fetch_add(1)) {
            runPoint(recordings, recorded, &out.points[i], &frames);
            std::lock_guard<std::mutex> guard(progressLock);
            ++done;
            if (progress != nullptr) progress(done, out.points.size(), progressContext);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();

    out.framesRerun = frames.load();
    for (size_t i = 0; i < out.points.size(); ++i) {
        if (!out.points[i].ok) continue;
        if (!out.hasBest || better(out.points[i], out.points[out.best], out.hasTruth)) {
            out.best = i;
            out.hasBest = true;
        }
    }
    *result = std::move(out);
    return true;
}

}  // namespace tuning
