/*
 * Copyright 2026 The PanelSquire Authors
 *
 * export: reads a recording's frames with the recording format library, writes the chosen
 * ones as CSV and draws a heatmap of one frame or a per-node statistic over them.
 */

#include "cli/ExportCommand.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <recordingformat/FrameSeek.h>
#include <recordingformat/Layout.h>
#include <recordingformat/RecordingReader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/Commands.h"
#include "cli/CsvRows.h"
#include "cli/Output.h"
#ifdef PANELSQUIRE_PICTURES
#include "cli/drawing/NodeMap.h"
#endif

namespace panelsquire {
namespace cli {

namespace {

using recordingformat::DataKind;
using recordingformat::Frame;

// Parses the export command line into ExportOptions and carries them out. The callback of
// addExportCommand runs exportRecording, which either seeks one frame or walks the recording in
// order, printing CSV as frames come and adding those in range to an Accumulator when a picture is
// wanted. writePicture then turns the sums, or the one frame kept, into a NodeMap and reports
// where its nodes landed. The checks after the walk go from cause to consequence, so their order
// decides which message the user sees.
bool parseNumber(const std::string& text, uint64_t* value) {
    // UINT64_MAX has 20 digits, so longer text is refused at once, even when it is only longer by
    // leading zeros.
    if (text.empty() || text.size() > 20) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = uint64_t(c - '0');
        // Tested before the multiplication, because unsigned overflow would wrap silently. With v
        // = 1844674407370955161 the digit 5 gives exactly UINT64_MAX and passes; for the digit 6
        // the bound drops to 1844674407370955160 and the number is refused.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// With --json the reason is an object on stdout, where a script looks for the result; otherwise it
// is a line on stderr, apart from any CSV. This only reports: the caller picks the exit code.
void fail(const ExportOptions& options, const std::string& why) {
    if (options.json) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        w.StartObject();
        w.Key("ok");
        w.Bool(false);
        w.Key("error");
        w.String(why.c_str());
        w.EndObject();
        printf("%s\n", buffer.GetString());
    } else {
        fprintf(stderr, "panelsquire export: %s\n", why.c_str());
    }
}

// Per-node sums over the frames a picture covers.
struct Accumulator {
    uint16_t rows = 0;
    uint16_t columns = 0;
    DataKind kind = DataKind::kRaw;
    bool nodesSigned = false;
    uint64_t frames = 0;
    uint64_t first = 0;
    uint64_t last = 0;
    // These three run parallel to a frame's nodes, one entry per node, and get their size from the
    // first frame added.
    std::vector<double> sum;
    std::vector<double> squares;
    std::vector<double> largest;
    Frame chosen;  // the frame asked for by number
    // Set together with chosen. values() indexes chosen.nodes for Statistic::kFrame, so a frame's
    // picture may be drawn only once this is true.
    bool found = false;

    // False when a frame of another shape comes.
    bool add(const Frame& f) {
        const size_t n = f.nodes.size();
        // The first frame fixes the shape, kind and signedness for the whole picture. A later
        // frame of another shape is turned away before a sum is touched, so the totals stay those
        // of the frames before it.
        if (frames == 0) {
            rows = f.header.rows;
            columns = f.header.columns;
            kind = f.header.kind;
            nodesSigned = f.header.nodesSigned;
            first = f.header.number;
            sum.assign(n, 0);
            squares.assign(n, 0);
            // Starts far below a node's counts so that the first frame's value replaces it.
            // Starting at 0 would report 0 for a node whose deltas are all negative.
            largest.assign(n, -1e300);
        } else if (f.header.rows != rows || f.header.columns != columns) {
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            const double v = f.nodes[i];
            sum[i] += v;
            squares[i] += v * v;
            largest[i] = std::max(largest[i], v);
        }
        ++frames;
        last = f.header.number;
        return true;
    }

    // One value per node, in the order of the frames' nodes. Without a frame added, sum is empty,
    // so the result is too and the division by frames is never reached.
    std::vector<double> values(Statistic statistic) const {
        std::vector<double> out(sum.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const double mean = sum[i] / double(frames);
            switch (statistic) {
                case Statistic::kFrame:
                    out[i] = chosen.nodes[i];
                    break;
                case Statistic::kMax:
                    out[i] = largest[i];
                    break;
                case Statistic::kMean:
                    out[i] = mean;
                    break;
                case Statistic::kStddev:
                    // The population deviation, from the mean of the squares less the square of
                    // the mean. Values 2 and 4 give sum 6 and squares 20, so 20 / 2 - 3 * 3 = 1
                    // and the deviation is 1. Rounding can leave a nearly constant node slightly
                    // below zero, where sqrt would give NaN; hence the max with 0.
                    out[i] = std::sqrt(std::max(0.0, squares[i] / double(frames) - mean * mean));
                    break;
            }
        }
        return out;
    }
};

#ifdef PANELSQUIRE_PICTURES
// Only pictures name their statistic; a device's client draws none.
const char* statisticName(Statistic statistic) {
    switch (statistic) {
        case Statistic::kFrame:
            return "frame";
        case Statistic::kMax:
            return "max";
        case Statistic::kMean:
            return "mean";
        case Statistic::kStddev:
            return "stddev";
    }
    return "";
}
#endif

// An output file is made or replaced; what exists there and is no regular file (a fifo that
// would block, a device, a directory) is refused, unless it is this process's stdout.
bool writableOutput(const std::string& path, std::string* why) {
    struct stat at;
    // A path that stat cannot reach passes too: it is usually a file yet to be made, and other
    // trouble shows when the picture is written.
    if (stat(path.c_str(), &at) != 0 || S_ISREG(at.st_mode)) return true;
    struct stat out;
    // Equal device and inode mean the same open object, so /dev/stdout passes even when stdout is
    // a pipe, which the test for a regular file would refuse.
    if (fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == at.st_dev && out.st_ino == at.st_ino) {
        return true;
    }
    *why = path + " is not a regular file (" +
           (S_ISFIFO(at.st_mode)  ? "a fifo"
            : S_ISDIR(at.st_mode) ? "a directory"
                                  : "a device or socket") +
           "): give a file's name, or /dev/stdout";
    return false;
}

#ifdef PANELSQUIRE_PICTURES
// Needs an Accumulator with at least one frame, and with chosen set for Statistic::kFrame;
// exportRecording checks both before it calls.
int writePicture(const ExportOptions& options, const Accumulator& acc) {
    NodeMap map;
    map.rows = acc.rows;
    map.columns = acc.columns;
    map.values = acc.values(options.statistic);
    // A spread is never negative: only deltas and their max or mean diverge around zero.
    map.diverging = acc.nodesSigned && options.statistic != Statistic::kStddev;
    const std::string kind = recordingformat::dataKindName(acc.kind);
    char text[160];
    if (options.statistic == Statistic::kFrame) {
        snprintf(text, sizeof(text), "%s frame %" PRIu64, kind.c_str(), options.frame);
        // Touches belong to one moment, so they are drawn for a single frame and left out of a
        // statistic over many.
        map.touches = acc.chosen.touches;
    } else {
        snprintf(text, sizeof(text), "%s %s over %" PRIu64 " frames", kind.c_str(),
                 statisticName(options.statistic), acc.frames);
    }
    // The title takes its own copy here, since the same buffer is used again for the subtitle.
    map.title = text;
    if (options.statistic == Statistic::kFrame) {
        snprintf(text, sizeof(text), "%u x %u nodes (rows x columns), %zu touches ringed", acc.rows,
                 acc.columns, map.touches.size());
    } else {
        snprintf(text, sizeof(text), "%u x %u nodes (rows x columns), frames %" PRIu64 "..%" PRIu64,
                 acc.rows, acc.columns, acc.first, acc.last);
    }
    map.subtitle = text;
    map.unit = options.statistic == Statistic::kStddev ? "counts (sigma)" : "counts";

    // Filled by drawNodeMap with the scale and geometry it used. The report below passes them on,
    // so a caller can find a node's pixels in the PNG.
    NodeMapLayout layout;
    std::string why;
    if (!drawNodeMap(map, options.png, &layout, &why)) {
        fail(options, "cannot write the picture: " + why);
        return kExitFailed;
    }
    if (options.json) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        w.StartObject();
        w.Key("ok");
        w.Bool(true);
        w.Key("png");
        w.String(options.png.c_str());
        w.Key("statistic");
        w.String(statisticName(options.statistic));
        w.Key("dataKind");
        w.String(kind.c_str());
        w.Key("frames");
        // A walk adds all the frames in range even when one is drawn, so acc.frames would
        // overstate what a frame's picture shows.
        w.Uint64(options.statistic == Statistic::kFrame ? 1 : acc.frames);
        w.Key("low");
        w.Double(layout.scale.low);
        w.Key("high");
        w.Double(layout.scale.high);
        w.Key("diverging");
        w.Bool(layout.scale.diverging);
        w.Key("left");
        w.Int(layout.left);
        w.Key("top");
        w.Int(layout.top);
        w.Key("cellSize");
        w.Int(layout.cellSize);
        w.Key("width");
        w.Int(layout.width);
        w.Key("height");
        w.Int(layout.height);
        w.EndObject();
        printf("%s\n", buffer.GetString());
    } else {
        printf("%s: %s, scale %g..%g, nodes of %d px from (%d, %d)\n", options.png.c_str(),
               map.title.c_str(), layout.scale.low, layout.scale.high, layout.cellSize, layout.left,
               layout.top);
    }
    return kExitOk;
}
#else
// A device's client draws no pictures: pull the recording to a host and export it there.
int writePicture(const ExportOptions& options, const Accumulator&) {
    // Has the same signature as the drawing version, so exportRecording needs no conditional code
    // of its own.
    fail(options, "pictures are drawn by the host's panelsquire: export --png there");
    return kExitFailed;
}
#endif

}  // namespace

// Leaves first and last untouched on failure. A missing end keeps its default: "5:" is 5 to
// UINT64_MAX, ":9" is 0 to 9, and "7:7" is the single frame 7. A lone ":", a second colon, or
// "9:5" is refused.
bool parseFrameRange(const std::string& text, uint64_t* first, uint64_t* last) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
        return false;
    }
    const std::string a = text.substr(0, colon);
    const std::string b = text.substr(colon + 1);
    if (a.empty() && b.empty()) return false;
    uint64_t from = 0;
    uint64_t to = UINT64_MAX;
    if (!a.empty() && !parseNumber(a, &from)) return false;
    if (!b.empty() && !parseNumber(b, &to)) return false;
    if (from > to) return false;
    *first = from;
    *last = to;
    return true;
}

int exportRecording(const ExportOptions& options) {
    const auto recordings = recordingformat::groupRecordings(recordingformat::withRollingLogSegments(options.files));
    // Frame numbers and sums make sense within one recording only, so several groups are refused
    // rather than joined, and so is an empty list.
    if (recordings.size() != 1) {
        fail(options, "give one recording (or the segments of one rolling log)");
        return kExitUsage;
    }
    std::string why;
    // Checked before a frame is read, so a bad output path is reported before any CSV has been
    // printed.
    if (!options.png.empty() && !writableOutput(options.png, &why)) {
        fail(options, why);
        return kExitFailed;
    }
    const bool picture = !options.png.empty();
    const bool wantFrame = picture && options.statistic == Statistic::kFrame;
    Accumulator acc;
    // One frame's picture reads that frame alone. Where the seek cannot find it, the walk
    // below does the work, and says why the frame is not there.
    if (wantFrame && !options.csv && options.frame >= options.firstFrame &&
        options.frame <= options.lastFrame) {
        // Taken only without --csv, because CSV needs the walk over the frames anyway.
        Frame frame;
        if (recordingformat::seekFrame(recordings.front(), options.frame, &frame)) {
            // Added before the move below, which may leave the frame's nodes empty.
            acc.add(frame);
            acc.chosen = std::move(frame);
            acc.found = true;
            return writePicture(options, acc);
        }
    }
    CsvRows rows(stdout);
    // Means that at least one frame has been printed, in either layout. The flat header hangs on
    // it, and so does the message for an empty range.
    bool headerDone = false;
    bool shapeChanged = false;
    recordingformat::WalkProblem problem;
    // The callback returns true to go on and false to stop. What stopped it is kept outside the
    // lambda, in shapeChanged or in stdout's error flag, and looked at after the walk.
    const int result = recordingformat::readFrames(
            recordings.front(),
            [&](const Frame& f) {
                if (options.csv && ferror(stdout)) return false;  // no use going on
                const uint64_t n = f.header.number;
                // Skips the frame without ending the walk, so frames past lastFrame are still
                // passed over one by one.
                if (n < options.firstFrame || n > options.lastFrame) return true;
                if (options.csv) {
                    if (options.layout == CsvLayout::kFlat) {
                        // The header is made from the first frame in range, not the first of the
                        // recording.
                        if (!headerDone) rows.flatHeader(f);
                        rows.flatRow(f);
                    } else {
                        rows.matrix(f);
                    }
                    headerDone = true;
                }
                if (picture) {
                    // Runs for a single frame's picture too: the totals then supply the shape, the
                    // kind and the frame numbers named when the frame is not found.
                    if (!acc.add(f)) {
                        shapeChanged = true;
                        return false;
                    }
                    // Should a number occur twice in the walk, the later frame replaces the
                    // earlier one.
                    if (wantFrame && n == options.frame) {
                        acc.chosen = f;
                        acc.found = true;
                    }
                }
                return true;
            },
            &problem);
    // Comes before the check of stdout, so that a failure to write the last rows is noticed as
    // well.
    rows.flush();
    // Looked at first because a write error also stops the walk early; the later checks would then
    // blame the recording. The fflush matters as stdio can hold back an error until its buffer is
    // written.
    if (options.csv && (fflush(stdout) != 0 || ferror(stdout))) {
        const int error = errno != 0 ? errno : EIO;
        fail(options, std::string("cannot write the CSV to stdout: ") + strerror(error));
        return kExitFailed;
    }
    // For this code the reader fills in problem, so the message can name the file and the byte.
    // Other negative results are plain errno values and are worded by strerror.
    if (result == -EBADMSG) {
        fail(options,
             problem.what + " at byte " + std::to_string(problem.offset) + " of " + problem.file);
        return kExitFailed;
    }
    if (result < 0) {
        fail(options, recordings.front().front() + ": " + strerror(-result));
        return kExitFailed;
    }
    if (shapeChanged) {
        fail(options, "the panel's shape changes within the frames asked for");
        return kExitFailed;
    }
    // Covers CSV alone. When a picture is wanted too, the test of acc.frames below catches the
    // same empty range.
    if (!headerDone && options.csv && !picture) {
        fail(options, "no frame of the recording is in the range asked for");
        return kExitFailed;
    }
    if (!picture) return kExitOk;
    if (acc.frames == 0) {
        fail(options, "no frame of the recording is in the range asked for");
        return kExitFailed;
    }
    if (wantFrame && !acc.found) {
        fail(options, "frame " + std::to_string(options.frame) +
                              " is not in the recording (its frames run " +
                              std::to_string(acc.first) + ".." + std::to_string(acc.last) + ")");
        return kExitFailed;
    }
    return writePicture(options, acc);
}

void addExportCommand(CommandLine& line) {
    // Shared pointers, because the parser writes into these values and the callback reads them
    // after this function has returned. The lambdas hold copies that keep them alive.
    auto options = std::make_shared<ExportOptions>();
    auto range = std::make_shared<std::string>();
    auto layout = std::make_shared<std::string>("flat");
    // Empty until an option picks a statistic, which leaves the default of ExportOptions, kMax, in
    // place.
    auto statistic = std::make_shared<std::string>();
    CLI::App* command = line.addCommand(
            line.app(), "export", "a recording as CSV or a heatmap picture (no service needed)",
            [options, range, layout, statistic](const GlobalOptions& global) {
                options->json = global.json;
                options->layout = *layout == "matrix" ? CsvLayout::kMatrix : CsvLayout::kFlat;
                if (!range->empty()) {
                    // The result can be dropped: the validator on --frames has already refused
                    // text that does not parse.
                    parseFrameRange(*range, &options->firstFrame, &options->lastFrame);
                }
                // Both would write to stdout, and a JSON object after the rows would spoil the
                // CSV.
                if (options->csv && options->json) {
                    fail(*options, "--csv writes CSV on stdout: leave --json out");
                    return kExitUsage;
                }
                if (!options->csv && options->png.empty()) {
                    fail(*options, "say what to export: --csv, --png OUT or both");
                    return kExitUsage;
                }
                // "max" needs no line here, since it is already the default.
                if (*statistic == "frame") options->statistic = Statistic::kFrame;
                if (*statistic == "mean") options->statistic = Statistic::kMean;
                if (*statistic == "stddev") options->statistic = Statistic::kStddev;
                return exportRecording(*options);
            });
    command->footer(
            "With --csv, prints the frames on stdout: flat, one row per frame (frame number,\n"
            "timestamp, every node row by row, then the touch slots), or matrix, one block\n"
            "per frame (a heading line, a line per row of nodes, a line per touch). With\n"
            "--png OUT, draws one frame (--frame N) or the per-node --max (the default),\n"
            "--mean or --stddev over the frames, with its colour scale and range; deltas\n"
            "use a diverging scale around zero. --frames A:B limits both to frame numbers\n"
            "A to B (either may be left out).");
    command->add_option("FILE", options->files, "the recording, or a rolling log's segments")
            ->required();
    command->add_flag("--csv", options->csv, "print the frames as CSV on stdout");
    command->add_option("--layout", *layout, "CSV layout: flat (default) or matrix")
            ->check(CLI::IsMember({"flat", "matrix"}));
    command->add_option("--frames", *range, "frame numbers A:B, both included")
            ->check(CLI::Validator(
                    [](std::string& text) {
                        // Parsed into throwaway values just to check the text; the callback parses
                        // it again into the options. An empty string tells CLI11 that the value is
                        // good.
                        uint64_t a = 0;
                        uint64_t b = 0;
                        return parseFrameRange(text, &a, &b)
                                       ? std::string()
                                       : text + " is no range A:B of frame numbers (A <= B)";
                    },
                    "A:B", "frame range"));
    command->add_option("--png", options->png, "write a heatmap picture to OUT");
    // Giving --frame also selects the frame statistic. The number alone could not show that, as
    // its default 0 is a frame number one may ask for.
    CLI::Option* frame = addNumber(command, "--frame", &options->frame, "picture of frame N")
                                 ->each([statistic](const std::string&) { *statistic = "frame"; });
    CLI::Option* max = command->add_flag_callback(
            "--max", [statistic] { *statistic = "max"; }, "picture of each node's maximum");
    CLI::Option* mean = command->add_flag_callback(
            "--mean", [statistic] { *statistic = "mean"; }, "picture of each node's mean");
    CLI::Option* stddev = command->add_flag_callback(
            "--stddev", [statistic] { *statistic = "stddev"; },
            "picture of each node's standard deviation");
    // At most one of the four may be given, as they all set the same statistic. The loops exclude
    // each pair and skip a == b, because an option cannot exclude itself.
    const std::vector<CLI::Option*> choices = {frame, max, mean, stddev};
    for (CLI::Option* a : choices) {
        for (CLI::Option* b : choices) {
            if (a != b) a->excludes(b);
        }
    }
}

}  // namespace cli
}  // namespace panelsquire
