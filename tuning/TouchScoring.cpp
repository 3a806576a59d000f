/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Reported touches scored against the truth, and two sets of touches of the same frames told
 * apart. A reported touch is followed as a run of frames under one id: an id that comes back
 * after a gap is another touch.
 */

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "Quiet.h"
#include "tuning/TuningAnalysis.h"

namespace tuning {

namespace {

using recordingformat::TouchSlot;

struct Point {
    double x;
    double y;
};

// Slots count in 1/256 of a node, so (640, 384) is (2.5, 1.5), in the same unit as the truth.
Point pointOf(const TouchSlot& slot) {
    return {slot.x / 256.0, slot.y / 256.0};
}

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Pairs (a, b) within kMatchDistanceNodes, nearest first, each side used once.
std::vector<std::pair<size_t, size_t>> match(const std::vector<Point>& a,
                                             const std::vector<Point>& b) {
    std::vector<std::tuple<double, size_t, size_t>> candidates;
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < b.size(); ++j) {
            const double d = distance(a[i], b[j]);
            if (d <= kMatchDistanceNodes) candidates.emplace_back(d, i, j);
        }
    }
    // Tuples sort by distance, then by the two indices, so equal distances always resolve the same
    // way.
    std::sort(candidates.begin(), candidates.end());
    std::vector<bool> usedA(a.size()), usedB(b.size());
    std::vector<std::pair<size_t, size_t>> pairs;
    // The nearest pair takes both its sides. If a1 is 0.3 from b0 and a0 is 0.5 from it, a1 gets
    // b0, and a0 must find another partner within range or stay unmatched.
    for (const auto& [d, i, j] : candidates) {
        if (usedA[i] || usedB[j]) continue;
        usedA[i] = usedB[j] = true;
        pairs.emplace_back(i, j);
    }
    return pairs;
}

// Numbers the runs of each id: the run a touch of a frame belongs to.
class RunNumbering {
  public:
    // The run numbers of the frame's touches, in their order.
    std::vector<size_t> next(const std::vector<TouchSlot>& touches) {
        // Holds just this frame's ids and then replaces mOpen, which is how an id that is missing
        // for one frame loses its run. Id 4 in frames 0 and 1, gone in 2 and back in 3 is run 0,
        // then run 1. So next must be called for each frame in order, empty ones included.
        std::map<uint16_t, size_t> now;
        std::vector<size_t> runs;
        for (const TouchSlot& t : touches) {
            auto open = mOpen.find(t.id);
            const size_t run = open != mOpen.end() ? open->second : mCount++;
            now[t.id] = run;
            runs.push_back(run);
        }
        mOpen = std::move(now);
        return runs;
    }
    size_t count() const { return mCount; }

  private:
    std::map<uint16_t, size_t> mOpen;
    size_t mCount = 0;
};

// Keeps the order of the slots, so an index from match also addresses the slot and its run number.
std::vector<Point> points(const std::vector<TouchSlot>& touches) {
    std::vector<Point> out;
    for (const TouchSlot& t : touches) out.push_back(pointOf(t));
    return out;
}

// Positions are rounded to the nearest node first. With 10 columns and a band of 1, columns 0 and
// 9 are inside; a band of 0 or less holds nothing.
bool inEdgeBand(const Recording& recording, const TruthTouch& t, int64_t band) {
    if (band <= 0) return false;
    const long column = std::lround(t.x);
    const long row = std::lround(t.y);
    return column < band || row < band || column > long(recording.columns) - 1 - band ||
           row > long(recording.rows) - 1 - band;
}

// Compares position by position, so the same touches in another order count as different.
bool sameSlots(const std::vector<TouchSlot>& a, const std::vector<TouchSlot>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].x != b[i].x || a[i].y != b[i].y ||
            a[i].strength != b[i].strength) {
            return false;
        }
    }
    return true;
}

}  // namespace

TouchTrack recordedTrack(const Recording& recording) {
    TouchTrack track;
    track.reserve(recording.frames.size());
    for (const auto& frame : recording.frames) track.push_back(frame.touches);
    return track;
}

TruthScore scoreAgainstTruth(const Recording& recording, const TouchTrack& touches,
                             int64_t edgeRejectNodes) {
    // What is known of one truth id so far. first and firstMatched are indices into frames, not
    // frame numbers, so their difference counts recorded frames.
    struct Stroke {
        TruthKind kind = TruthKind::kFinger;
        size_t first = 0;
        bool matched = false;
        size_t firstMatched = 0;
        bool hasLastRun = false;
        size_t lastRun = 0;
        size_t switches = 0;
        bool allInEdge = true;
    };
    std::map<uint16_t, Stroke> strokes;
    std::set<size_t> matchedRuns;
    RunNumbering runs;
    std::vector<double> errors;
    for (size_t f = 0; f < recording.frames.size() && f < touches.size(); ++f) {
        const std::vector<TruthTouch>& truth = recording.truth[f];
        // Called before truth is looked at, and for frames without truth too, since a skipped
        // frame would join two runs into one.
        const std::vector<size_t> runOf = runs.next(touches[f]);
        std::vector<Point> truthPoints;
        for (const TruthTouch& t : truth) {
            truthPoints.push_back({t.x, t.y});
            auto [it, fresh] = strokes.try_emplace(t.id);
            // The kind and the start are fixed by the stroke's first frame; later frames only
            // update allInEdge.
            if (fresh) {
                it->second.kind = t.kind;
                it->second.first = f;
            }
            // One frame outside the band clears this for good, so a stroke that wandered inwards
            // is a plain miss.
            it->second.allInEdge =
                    it->second.allInEdge && inEdgeBand(recording, t, edgeRejectNodes);
        }
        const std::vector<Point> reported = points(touches[f]);
        for (const auto& [ti, ri] : match(truthPoints, reported)) {
            Stroke& s = strokes[truth[ti].id];
            const size_t run = runOf[ri];
            // Matches with palms count here as well, so a touch reported on a palm is not a ghost.
            matchedRuns.insert(run);
            if (!s.matched) {
                s.matched = true;
                s.firstMatched = f;
            }
            // Compared with the last matched run, however many unmatched frames lie between: runs
            // 0, 0, 1 are one switch. An id that drops out and returns has a new run, so that
            // counts as a switch too.
            if (s.hasLastRun && s.lastRun != run) ++s.switches;
            s.hasLastRun = true;
            s.lastRun = run;
            if (s.kind != TruthKind::kPalm)
                errors.push_back(distance(truthPoints[ti], reported[ri]));
        }
    }
    TruthScore score;
    double latencySum = 0;
    for (const auto& [id, s] : strokes) {
        // Palms are tallied apart, since for them no match is the wanted result; they enter
        // neither strokes, missed nor latency.
        if (s.kind == TruthKind::kPalm) {
            ++score.palmStrokes;
            if (!s.matched) ++score.palmRejected;
            continue;
        }
        ++score.strokes;
        if (!s.matched) {
            ++score.missed;
            if (s.allInEdge) ++score.edgeRejected;
            continue;
        }
        ++score.detected;
        score.idSwitches += s.switches;
        // A stroke starting at index 10 and first matched at index 12 has a latency of 2. A match
        // cannot precede the start, so the subtraction does not wrap.
        const size_t latency = s.firstMatched - s.first;
        latencySum += double(latency);
        score.latencyMaxFrames = std::max(score.latencyMaxFrames, latency);
    }
    // matchedRuns holds only numbers that runs gave out, so this cannot go below zero. A single
    // matched frame is enough to keep a run from being a ghost.
    score.ghosts = runs.count() - matchedRuns.size();
    if (score.detected > 0) score.latencyMeanFrames = latencySum / double(score.detected);
    if (!errors.empty()) {
        double sum = 0;
        for (double e : errors) sum += e;
        score.positionErrorMean = sum / double(errors.size());
        score.positionErrorP95 = detail::percentile(errors, 0.95);
    }
    return score;
}

TrackDifference compareTracks(const Recording& recording, const TouchTrack& other,
                              const TouchTrack& rerun) {
    TrackDifference out;
    // Each side has its own numbering, because equal ids in the two tracks need not mean the same
    // touch; position alone pairs them.
    RunNumbering otherRuns;
    RunNumbering rerunRuns;
    std::set<size_t> otherMatched;
    std::set<size_t> rerunMatched;
    const size_t frames = std::min({recording.frames.size(), other.size(), rerun.size()});
    for (size_t f = 0; f < frames; ++f) {
        // Stricter than the matching below: a strength that differs by 1 marks the frame, yet
        // neither run is lost or gained by it.
        if (!sameSlots(other[f], rerun[f])) {
            out.differingFrames.push_back(recording.frames[f].header.number);
        }
        const std::vector<size_t> a = otherRuns.next(other[f]);
        const std::vector<size_t> b = rerunRuns.next(rerun[f]);
        for (const auto& [i, j] : match(points(other[f]), points(rerun[f]))) {
            otherMatched.insert(a[i]);
            rerunMatched.insert(b[j]);
        }
    }
    // A run near one of the other side's in a single frame is not lost, even if the two part
    // later.
    out.lost = otherRuns.count() - otherMatched.size();
    out.gained = rerunRuns.count() - rerunMatched.size();
    return out;
}

}  // namespace tuning
