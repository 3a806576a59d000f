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
    // Starts from one point without values, which the first axis multiplies. Axes 1:2:1 and
    // 10:20:10 give (1,10), (1,20), (2,10), (2,20).
    std::vector<Parameters> grid(1);
    for (const SweepAxis& axis : axes) {
        std::vector<Parameters> next;
        for (const Parameters& point : grid) {
            // The upper end is a point only when whole steps reach it: 1:10:4 gives 1, 5 and 9.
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

// A strict comparison: equal points give false both ways, which lets bestPoint keep the earlier
// one.
bool better(const SweepPoint& a, const SweepPoint& b, bool truth) {
    if (!truth) return a.differingFrames < b.differingFrames;
    if ((a.misses == 0) != (b.misses == 0)) return a.misses == 0;
    // Misses settle the matter before ghosts are looked at: 1 miss with 9 ghosts beats 2 misses
    // with none.
    if (a.misses != b.misses) return a.misses < b.misses;
    if (a.ghosts != b.ghosts) return a.ghosts < b.ghosts;
    if (a.latencyMeanFrames != b.latencyMeanFrames)
        return a.latencyMeanFrames < b.latencyMeanFrames;
    return a.idSwitches < b.idSwitches;
}

}  // namespace

bool sweepGrid(const std::vector<SweepAxis>& axes, std::vector<Parameters>* points,
               std::string* why) {
    if (axes.empty()) {
        *why = "a sweep needs a recording and a parameter to vary";
        return false;
    }
    // The points are counted before gridOf builds them, so an oversized grid is refused without
    // allocating it.
    size_t count = 1;
    for (size_t i = 0; i < axes.size(); ++i) {
        const SweepAxis& axis = axes[i];
        // A point holds its values by name, so a second axis of the same name would overwrite the
        // first one's value and only repeat points.
        for (size_t j = 0; j < i; ++j) {
            if (axes[j].name == axis.name) {
                *why = axis.name + " is swept twice";
                return false;
            }
        }
        // The loop in gridOf relies on this: it would not advance with a step of 0, and the
        // subtraction below needs FROM at most TO.
        if (axis.step <= 0 || axis.from > axis.to) {
            *why = axis.name + ": STEP must be above 0 and FROM at most TO";
            return false;
        }
        // Taken as unsigned, the distance is right for negative ends too: -5 to 5 in steps of 4 is
        // 10 / 4 + 1 = 3 points, namely -5, -1 and 3.
        const uint64_t steps = (uint64_t(axis.to) - uint64_t(axis.from)) / uint64_t(axis.step) + 1;
        // Testing steps alone first bounds the product: both factors are then at most
        // kMaxSweepPoints, so it cannot overflow 64 bits.
        if (steps > kMaxSweepPoints || count * steps > kMaxSweepPoints) {
            *why = "the grid has more than " + std::to_string(kMaxSweepPoints) + " points";
            return false;
        }
        count *= size_t(steps);
    }
    *points = gridOf(axes);
    return true;
}

bool sweepFits(const Recording& recording, const std::vector<SweepAxis>& axes, std::string* why) {
    if (!canRerun(recording, why)) return false;
    // Both ends must be values the parameter takes; changing a fixed one is refused here.
    // How the parameters go together (a release above the touch threshold) is each point's
    // own refusal.
    for (const SweepAxis& axis : axes) {
        for (int64_t end : {axis.from, axis.to}) {
            if (!detail::checkChange(axis.name, end, why)) return false;
        }
    }
    return true;
}

namespace {

// A share against the recorded touches taken once for every point of a sweep.
SweepShare shareOf(const Recording& recording, const TouchTrack& recorded,
                   const Parameters& values) {
    SweepShare share;
    Parameters configuration;
    TouchTrack touches;
    // rerun needs the configuration applyChanges fills in, so it runs only after that succeeded.
    // Either refusal leaves ok false, and the reason is prefixed with the recording's first file.
    if (!applyChanges(recording, values, &configuration, &share.why) ||
        !rerun(recording, configuration, &touches, &share.why)) {
        share.why = recording.files.front() + ": " + share.why;
        return share;
    }
    share.ok = true;
    share.frames = recording.frames.size();
    // Taken with truth as well, so gained, lost and differingFrames are filled in either way.
    const TrackDifference d = compareTracks(recording, recorded, touches);
    share.gained = d.gained;
    share.lost = d.lost;
    share.differingFrames = d.differingFrames.size();
    share.hasTruth = recording.hasTruth;
    if (share.hasTruth) {
        // Without the parameter the band is 0, and inEdgeBand then counts no miss as an edge
        // rejection.
        auto edge = configuration.find("edgeRejectNodes");
        share.score = scoreAgainstTruth(recording, touches,
                                        edge != configuration.end() ? edge->second : 0);
    }
    return share;
}

}  // namespace

// Builds the recorded track on each call, where sweep takes it once per recording and shares it
// between points.
SweepShare sweepShare(const Recording& recording, const Parameters& values) {
    return shareOf(recording, recordedTrack(recording), values);
}

SweepPoint combineShares(const Parameters& values, const std::vector<SweepShare>& shares,
                         uint64_t* frames) {
    SweepPoint point;
    point.values = values;
    uint64_t rerun = 0;
    double latencySum = 0;
    double errorSum = 0;
    for (const SweepShare& share : shares) {
        // The first refused share ends the point: ok stays false, the sums so far remain in it,
        // the means are not worked out, and frames counts just the shares before it.
        if (!share.ok) {
            point.why = share.why;
            if (frames != nullptr) *frames = rerun;
            return point;
        }
        rerun += share.frames;
        point.gained += share.gained;
        point.lost += share.lost;
        point.differingFrames += share.differingFrames;
        // Without truth, lost touches stand in for misses and gained ones for ghosts. Such a share
        // adds no detected strokes, so it has no weight in the means.
        if (!share.hasTruth) {
            point.misses += share.lost;
            point.ghosts += share.gained;
            continue;
        }
        const TruthScore& s = share.score;
        point.strokes += s.strokes;
        point.detected += s.detected;
        point.misses += s.missed;
        point.ghosts += s.ghosts;
        point.idSwitches += s.idSwitches;
        // Means are turned back into sums so that strokes weigh equally: 2 frames over 3 strokes
        // and 4 frames over 1 stroke give (6 + 4) / 4 = 2.5, not 3.
        latencySum += s.latencyMeanFrames * double(s.detected);
        errorSum += s.positionErrorMean * double(s.detected);
    }
    if (point.detected > 0) {
        point.latencyMeanFrames = latencySum / double(point.detected);
        point.positionErrorMean = errorSum / double(point.detected);
    }
    point.ok = true;
    if (frames != nullptr) *frames = rerun;
    return point;
}

bool bestPoint(const std::vector<SweepPoint>& points, bool hasTruth, size_t* best) {
    bool found = false;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!points[i].ok) continue;
        // The index in best is read only once a point has been found, so the caller need not set
        // it beforehand.
        if (!found || better(points[i], points[*best], hasTruth)) {
            *best = i;
            found = true;
        }
    }
    return found;
}

bool sweep(const std::vector<Recording>& recordings, const std::vector<SweepAxis>& axes,
           unsigned jobs, SweepProgress progress, void* progressContext, SweepResult* result,
           std::string* why) {
    if (recordings.empty() || axes.empty()) {
        *why = "a sweep needs a recording and a parameter to vary";
        return false;
    }
    std::vector<Parameters> grid;
    if (!sweepGrid(axes, &grid, why)) return false;
    // Each recording is checked against the axes before a thread starts, so an unfit one fails the
    // sweep early instead of at point after point.
    for (const Recording& recording : recordings) {
        if (!sweepFits(recording, axes, why)) return false;
    }
    SweepResult out;
    out.axes = axes;
    // Sized before the threads start: a worker assigns to its own slot and the vector never
    // reallocates under the others.
    out.points.resize(grid.size());
    // One recording without truth is enough to rank by differing frames, since misses against
    // truth and lost touches are not the same measure.
    out.hasTruth = std::all_of(recordings.begin(), recordings.end(),
                               [](const Recording& r) { return r.hasTruth; });
    // hardware_concurrency may answer 0 when it cannot tell, hence the lower bound of 1. More
    // threads than points would find nothing to do.
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = unsigned(std::min<size_t>(jobs, grid.size()));

    // The recorded touches are the same for every point: taken once, read by every thread.
    std::vector<TouchTrack> recorded;
    for (const Recording& recording : recordings) recorded.push_back(recordedTrack(recording));

    // The next grid index to hand out. fetch_add gives each index to one thread, so slow points do
    // not hold up a fixed share of the grid.
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> frames{0};
    std::mutex progressLock;
    size_t done = 0;
    auto work = [&] {
        std::vector<SweepShare> shares(recordings.size());
        for (size_t i = next.fetch_add(1); i < grid.size(); i = next.fetch_add(1)) {
            // A recording that refuses the point leaves the later ones unrun.
            shares.clear();
            for (size_t r = 0; r < recordings.size(); ++r) {
                shares.push_back(shareOf(recordings[r], recorded[r], grid[i]));
                if (!shares.back().ok) break;
            }
            uint64_t pointFrames = 0;
            // No lock is needed, as no other thread holds this index.
            out.points[i] = combineShares(grid[i], shares, &pointFrames);
            // Relaxed order is enough for a plain total that is read after the joins.
            frames.fetch_add(pointFrames, std::memory_order_relaxed);
            // Held through the callback, so progress sees done rise by one per call and never runs
            // twice at once. A slow callback makes the other workers wait.
            std::lock_guard<std::mutex> guard(progressLock);
            ++done;
            if (progress != nullptr) progress(done, grid.size(), progressContext);
        }
    };
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread works too: with jobs at 1 no thread is started.
    for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work);
    work();
    // The joins must come before the totals and points are read below; they also keep the locals
    // captured by reference alive for the workers.
    for (std::thread& t : threads) t.join();

    out.framesRerun = frames.load();
    // A sweep whose points were all refused still succeeds, with hasBest false and the reasons in
    // the points.
    out.hasBest = bestPoint(out.points, out.hasTruth, &out.best);
    *result = std::move(out);
    return true;
}

}  // namespace tuning
