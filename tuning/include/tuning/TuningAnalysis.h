/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Tuning from a recording, offline: the noise of the untouched panel, the signal of each touch
 * and its SNR, a threshold recommendation with the rule that made it, a re-run of the touch
 * pipeline over the recording's raw frames with another configuration compared against the
 * truth the recording carries (or against its own touches), sweeps of such re-runs over a grid
 * of parameters, and two recordings compared node by node.
 *
 * Everything here is plain structs and functions: the command-line client, the viewer and the
 * Python binding call them and only parse, present and draw. Nothing prints, nothing throws;
 * a function that can fail answers false (or an empty result) and says why in words a tuning
 * engineer can act on. Results are deterministic: the same recordings and settings give the
 * same numbers, whatever the number of jobs.
 */

#ifndef TUNING_TUNINGANALYSIS_H
#define TUNING_TUNINGANALYSIS_H

#include <recordingformat/Annotations.h>
#include <recordingformat/Packets.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tuning {

// ---------------------------------------------------------------------------------------------
// A recording in memory
// ---------------------------------------------------------------------------------------------

using TruthKind = recordingformat::TruthKind;  // finger, palm, weak

// What really touched the panel in one frame (emulated panels only).
struct TruthTouch {
    uint16_t id = 0;      // stable for one stroke
    double x = 0;         // column, in nodes
    double y = 0;         // row, in nodes
    double strength = 0;  // peak signal in counts
    TruthKind kind = TruthKind::kFinger;
};

struct Marker {
    uint64_t frame = 0;  // the frame number it belongs to
    std::string text;
};

// Parameter values by name, as the configuration file and `--set NAME=V` name them.
using Parameters = std::map<std::string, int64_t>;

struct Recording {
    std::vector<std::string> files;  // the file, or a rolling log's segments oldest first
    uint16_t rows = 0;
    uint16_t columns = 0;
    recordingformat::DataKind kind = recordingformat::DataKind::kRaw;
    bool nodesSigned = false;
    std::vector<uint8_t> parameterBlock;  // of the configuration packet; empty without one
    Parameters parameters;                // the block named; empty when it could not be read
    uint32_t reportRateHz = 0;            // of the log metadata, 0 when unknown
    // The pipeline state packet at the head of each file, in file order; empty for a file
    // without one.
    std::vector<std::vector<uint8_t>> pipelineStates;
    // Every pipeline state packet, at the head of a file or after it (after lost frames, a
    // calibration or a new configuration), with the index in frames of the frame it starts:
    // a re-run starts over at each.
    struct StateAt {
        size_t frame = 0;
        std::vector<uint8_t> packet;
    };
    std::vector<StateAt> states;
    std::vector<size_t> fileFirstFrame;  // index in frames of each file's first frame
    std::vector<recordingformat::Frame> frames;
    bool hasTruth = false;                       // at least one truth packet
    std::vector<std::vector<TruthTouch>> truth;  // per frame, beside frames
    std::vector<Marker> markers;
};

// Reads one recording (a file, or the segments of one rolling log in any order). False with
// why when a file cannot be read, its framing breaks, it holds no frame, or the panel's shape
// changes part-way.
bool loadRecording(const std::vector<std::string>& files, Recording* recording, std::string* why);

// A configuration packet's parameter block by name, as Recording::parameters holds it. False
// when it is no block of the controller's.
bool nameParameterBlock(const std::vector<uint8_t>& block, Parameters* parameters);

// ---------------------------------------------------------------------------------------------
// Noise
// ---------------------------------------------------------------------------------------------

// Which frames count as untouched.
enum class QuietBasis {
    kTruth,       // no truth touch in the frame (the recording carries truth)
    kTouchSlots,  // no recorded touch slot (no truth)
    kEveryFrame,  // every frame: no frame without a recorded touch was left
};
const char* quietBasisName(QuietBasis basis);  // "truth", "touch slots", "every frame"

// Frames this close to a touched frame are left out too: a lifted finger's signal fades over
// a few frames after the slot or the truth says it is gone.
constexpr size_t kQuietGuardFrames = 3;

struct NodeNoise {
    double mean = 0;
    double sigma = 0;       // standard deviation over the quiet frames
    double peakToPeak = 0;  // largest minus smallest value
};

struct NoiseReport {
    uint16_t rows = 0;
    uint16_t columns = 0;
    recordingformat::DataKind kind = recordingformat::DataKind::kRaw;
    QuietBasis basis = QuietBasis::kTruth;
    size_t framesUsed = 0;
    size_t framesTotal = 0;
    std::vector<NodeNoise> nodes;  // rows x columns, row by row
    double medianSigma = 0;
    double worstSigma = 0;
    double worstPeakToPeak = 0;
    std::vector<size_t> worstNodes;  // node indices, highest sigma first (at most kWorstNodes)
};
constexpr size_t kWorstNodes = 5;

// False with why when no frame is left to measure (fewer than two).
bool measureNoise(const Recording& recording, NoiseReport* report, std::string* why);

// ---------------------------------------------------------------------------------------------
// Signal and SNR
// ---------------------------------------------------------------------------------------------

struct TouchSignal {
    uint16_t id = 0;  // the truth id where there is truth, else the recorded touch id
    bool fromTruth = false;
    TruthKind kind = TruthKind::kFinger;
    uint64_t firstFrame = 0;  // frame numbers
    uint64_t lastFrame = 0;
    uint16_t row = 0;  // the node of its peak
    uint16_t column = 0;
    double truthStrength = 0;  // what truth says, 0 without
    // The largest signal at the node under the touch over its frames: the delta, or for raw
    // frames the raw count less the node's quiet mean.
    double peak = 0;
    double sigma = 0;  // the quiet sigma of that node
    double snr = 0;    // peak / sigma
    double snrDb = 0;  // 20 log10(snr)
};

struct SnrReport {
    NoiseReport noise;
    std::vector<TouchSignal> touches;  // by first frame, then id; palms left out
    double medianSnr = 0;
    double worstSnr = 0;
    double medianSnrDb = 0;
    double worstSnrDb = 0;
    // Per node: the median touch peak over the node's quiet sigma, where the same touch would
    // stand weakest against the noise.
    std::vector<double> nodeSnr;
    std::vector<size_t> lowestSnrNodes;  // node indices, lowest first (at most kWorstNodes)
};

// False with why for a baseline recording, no quiet frame, or no touch to measure.
bool measureSnr(const Recording& recording, SnrReport* report, std::string* why);

// ---------------------------------------------------------------------------------------------
// Recommendation
// ---------------------------------------------------------------------------------------------

// The rule, as the output and docs/tuning.md state it:
//   touchThreshold   = half the weakest touch's peak (the weakest reliable touch still
//                      reaches it with a margin of as much again), and at least the worst
//                      node's noise peak-to-peak, so noise alone never reaches it;
//   releaseThreshold = kReleaseFraction of touchThreshold (the hysteresis that keeps a held
//                      touch from flickering), and at least half the worst peak-to-peak;
//   refused when half the weakest peak is below the worst peak-to-peak: no threshold then
//   separates the weakest touch from the noise.
constexpr double kTouchFraction = 0.5;
constexpr double kReleaseFraction = 0.6;
extern const char* const kRecommendationRule;

struct Recommendation {
    bool ok = false;
    std::string why;  // the reason when refused
    int64_t touchThreshold = 0;
    int64_t releaseThreshold = 0;
    double weakestPeak = 0;
    double noisePeakToPeak = 0;  // the worst node's
    double noiseSigma = 0;       // the panel's median
    // Margins in multiples of the measured sigma, independent of the configured noiseLevel.
    double touchMarginSigma = 0;  // (weakest peak - touchThreshold) / sigma
    double thresholdSigma = 0;    // touchThreshold / sigma
    double releaseSigma = 0;      // releaseThreshold / sigma
};

Recommendation recommendThresholds(const SnrReport& snr);

// ---------------------------------------------------------------------------------------------
// Re-run
// ---------------------------------------------------------------------------------------------

// Parameters that shape the raw data: a re-run cannot change them.
extern const std::vector<std::string> kFixedParameters;

// False with why when the recording cannot be re-run: not raw frames, or a file without the
// pipeline's starting state, or a configuration that cannot be read.
bool canRerun(const Recording& recording, std::string* why);

// The recording's configuration with changes applied. False with why for a name that is no
// parameter, one of kFixedParameters, or a value outside its range.
bool applyChanges(const Recording& recording, const Parameters& changes, Parameters* result,
                  std::string* why);

// The touches of every frame, beside recording.frames.
using TouchTrack = std::vector<std::vector<recordingformat::TouchSlot>>;

// Runs the pipeline over the raw frames with configuration, starting over from every state
// packet (each file's head, and wherever the recording's pipeline changed course). False with
// why (canRerun's reasons, or a configuration the pipeline refuses).
bool rerun(const Recording& recording, const Parameters& configuration, TouchTrack* touches,
           std::string* why);
// The same with the recording's own configurations: the one each state packet carries from
// that packet on (a configuration changed mid-way included), else the configuration packet's.
// With it the recorded touch slots come back exactly.
bool rerunAsRecorded(const Recording& recording, TouchTrack* touches, std::string* why);

// How one run's touches fare against the truth.
struct TruthScore {
    size_t strokes = 0;   // finger and weak truth strokes
    size_t detected = 0;  // of them, matched to a touch in at least one frame
    size_t missed = 0;
    size_t ghosts = 0;             // touch ids never matched to any truth
    size_t idSwitches = 0;         // a stroke's matched touch id changing between frames
    double latencyMeanFrames = 0;  // touch-down: first matched frame less the stroke's first
    size_t latencyMaxFrames = 0;
    double positionErrorMean = 0;  // nodes, over matched frames
    double positionErrorP95 = 0;
    size_t palmStrokes = 0;
    size_t palmRejected = 0;  // palm strokes with no touch reported
    size_t edgeRejected = 0;  // missed strokes that lay within edgeRejectNodes of an edge
};

// A truth touch and a reported one match within this distance, in nodes.
constexpr double kMatchDistanceNodes = 2.0;

TruthScore scoreAgainstTruth(const Recording& recording, const TouchTrack& touches,
                             int64_t edgeRejectNodes);

// How a re-run's touches differ from other touches of the same frames.
struct TrackDifference {
    size_t gained = 0;  // touch ids of the re-run never near a touch of the other
    size_t lost = 0;    // touch ids of the other never near a touch of the re-run
    std::vector<uint64_t> differingFrames;  // frame numbers whose touch slots differ
};

TrackDifference compareTracks(const Recording& recording, const TouchTrack& other,
                              const TouchTrack& rerun);

// The recorded touch slots as a track.
TouchTrack recordedTrack(const Recording& recording);

struct RetuneResult {
    Parameters recordedConfiguration;
    Parameters newConfiguration;
    TouchTrack recordedRun;  // the re-run with the recording's own configurations
    TouchTrack newRun;
    bool hasTruth = false;
    TruthScore recordedScore;  // with truth
    TruthScore newScore;
    TrackDifference difference;           // the new run against the recording's own touches
    bool ownRunMatchesRecording = false;  // the recorded configuration reproduced every slot
};

bool retune(const Recording& recording, const Parameters& changes, RetuneResult* result,
            std::string* why);

// Writes the re-run as a recording of its own at path (which must not exist): every packet of
// the recording as it stands, but the configuration packet and each pipeline state carrying
// the new configuration and every frame the re-run's touches and the new checksum. False with
// why, and no file left, when it cannot be written.
bool writeRerun(const Recording& recording, const Parameters& configuration,
                const TouchTrack& touches, const std::string& path, std::string* why);

// A requirement of `--require NAME=V`: misses, ghosts, idSwitches, latency (mean frames),
// positionError (mean nodes), gained, lost, differingFrames; the new run fails it when its
// figure is above V.
struct Requirement {
    std::string name;
    double limit = 0;
};
bool parseRequirement(const std::string& text, Requirement* requirement, std::string* why);
// The figure a requirement names, of the new run: against truth where there is truth, else
// against the recording's own touches (misses are then lost touches, ghosts gained ones).
// False with why for a figure that needs truth the recording does not carry.
bool requirementFigure(const RetuneResult& result, const std::string& name, double* figure,
                       std::string* why);

// ---------------------------------------------------------------------------------------------
// Sweep
// ---------------------------------------------------------------------------------------------

struct SweepAxis {
    std::string name;
    int64_t from = 0;
    int64_t to = 0;
    int64_t step = 1;
};
// "NAME=FROM:TO:STEP" (STEP > 0, FROM <= TO); false with why.
bool parseSweepAxis(const std::string& text, SweepAxis* axis, std::string* why);

struct SweepPoint {
    Parameters values;  // the swept parameters at this point
    bool ok = false;
    std::string why;  // when a recording refused the point
    // Summed over the recordings; latency and position error are means over them weighted by
    // detected strokes.
    size_t misses = 0;
    size_t ghosts = 0;
    size_t idSwitches = 0;
    double latencyMeanFrames = 0;
    double positionErrorMean = 0;
    size_t strokes = 0;
    size_t detected = 0;
    // Without truth: against the recordings' own touches.
    size_t gained = 0;
    size_t lost = 0;
    size_t differingFrames = 0;
};

// Called after each point with the number done, from any thread but one at a time.
using SweepProgress = void (*)(size_t done, size_t total, void* context);

struct SweepResult {
    std::vector<SweepAxis> axes;
    std::vector<SweepPoint> points;  // grid order: the last axis varies fastest
    bool hasTruth = false;           // every recording carries truth
    bool hasBest = false;
    size_t best = 0;  // index in points
    uint64_t framesRerun = 0;
};

// The objective: no misses first, then fewest ghosts, then lowest mean latency, then fewest
// id switches; the first such point in grid order. Without truth: fewest differing frames.
extern const char* const kSweepObjective;
constexpr size_t kMaxSweepPoints = 100000;

// jobs 0 means every core. False with why for a recording that cannot be re-run, an axis that
// names no changeable parameter, or a grid larger than kMaxSweepPoints.
bool sweep(const std::vector<Recording>& recordings, const std::vector<SweepAxis>& axes,
           unsigned jobs, SweepProgress progress, void* progressContext, SweepResult* result,
           std::string* why);

// The same sweep in pieces, for a caller that runs each (recording, point) pair elsewhere
// (another process or machine) and gathers them: sweepGrid, then sweepFits for each
// recording, sweepShare for every pair, combineShares per point and bestPoint give what
// sweep() gives for the same recordings and axes.

// The grid's points in grid order. False with why for an empty, oversized or repeated axis.
bool sweepGrid(const std::vector<SweepAxis>& axes, std::vector<Parameters>* points,
               std::string* why);

// False with why when the recording cannot be swept over these axes at all (it cannot be
// re-run, or an axis's end is a value its parameter cannot take).
bool sweepFits(const Recording& recording, const std::vector<SweepAxis>& axes, std::string* why);

// One recording's part of one point.
struct SweepShare {
    bool ok = false;
    std::string why;  // already naming the recording
    bool hasTruth = false;
    uint64_t frames = 0;  // frames re-run
    TruthScore score;     // with truth
    size_t gained = 0;
    size_t lost = 0;
    size_t differingFrames = 0;
};
SweepShare sweepShare(const Recording& recording, const Parameters& values);

// The point of the shares of every recording, in the recordings' order; frames (may be null)
// gets the frames re-run for it.
SweepPoint combineShares(const Parameters& values, const std::vector<SweepShare>& shares,
                         uint64_t* frames);

// The index of the best point by kSweepObjective; false when no point is ok.
bool bestPoint(const std::vector<SweepPoint>& points, bool hasTruth, size_t* best);

// ---------------------------------------------------------------------------------------------
// Compare two recordings
// ---------------------------------------------------------------------------------------------

struct NodeComparison {
    double meanA = 0, meanB = 0;
    double sigmaA = 0, sigmaB = 0;
    double maxA = 0, maxB = 0;
    double meanDifference() const { return meanA - meanB; }
    double sigmaDifference() const { return sigmaA - sigmaB; }
    double maxDifference() const { return maxA - maxB; }
};

struct ComparisonReport {
    uint16_t rows = 0;
    uint16_t columns = 0;
    size_t framesA = 0;
    size_t framesB = 0;
    std::vector<NodeComparison> nodes;  // rows x columns
    double largestMeanDifference = 0;   // by magnitude, signed
    size_t largestMeanDifferenceNode = 0;
    bool touchesCompared = false;  // both carry truth
    TruthScore touchesA;           // their recorded touches against their truth
    TruthScore touchesB;
};

// Over every frame of each. False with why when the shapes differ (by name: rows, columns) or
// the data kinds differ.
bool compareRecordings(const Recording& a, const Recording& b, ComparisonReport* report,
                       std::string* why);

}  // namespace tuning

#endif  // TUNING_TUNINGANALYSIS_H
