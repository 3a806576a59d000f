/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What a tuning engineer does with recordings the service made: inspect them, export their
 * frames as CSV (checked against the frames read through the recording format library) and
 * as heatmap pictures (decoded back and checked at the nodes touches were injected at).
 */

#include <gtest/gtest.h>
#include <png.h>
#include <rapidjson/document.h>
#include <recordingformat/RecordingReader.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/CliFixture.h"

namespace panelsquire_test {
namespace {

using recordingformat::Frame;

// A node's place on the panel, column before row, so {4, 8} is column 4 of row 8. Both count from
// 0 and must fit the recorded panel, which the inspect test below expects to be 18 columns by 32
// rows.
struct Node {
    int column;
    int row;
};

// Away from the edges, and apart, so that their blobs do not merge.
constexpr Node kTouches[] = {{4, 8}, {12, 22}};

// A decoded picture: three bytes per pixel in the order red, green, blue, rows from the top down
// with no padding between them. readPng fills all three fields together, and at() relies on rgb
// holding width * height * 3 bytes.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    // The pixel's first byte; green and blue follow it. In a picture 10 wide, x=2, y=1 starts at
    // byte (1 * 10 + 2) * 3 = 36. Nothing checks the range, so x and y must lie inside the
    // picture. The cast makes the whole product size_t before it can overflow an int.
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Decodes a file through libpng's simplified API, which works in two steps: the first reads the
// header for the size, the second fills a buffer the caller has sized from it. On false the image
// may be untouched or half filled and must not be looked at.
bool readPng(const std::string& path, Image* image) {
    png_image png;
    // libpng wants the struct zeroed and its version set before the first call, and fails the read
    // otherwise.
    memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Must come after the header is read, which sets format to the file's own, and before the
    // buffer is sized, since PNG_IMAGE_SIZE counts the channels of format. Whatever the file holds
    // is then converted to 8-bit RGB.
    png.format = PNG_FORMAT_RGB;
    image->width = int(png.width);
    image->height = int(png.height);
    image->rgb.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means rows packed without gaps, which is the layout at() computes with.
    // RGB needs no colour map, hence the last null.
    return png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) != 0;
}

// Splits without any notion of quoting, which is enough for fields that hold no separator
// themselves. Empty fields are kept: "a,,b" gives three fields, "a," gives two, and an empty line
// gives none.
std::vector<std::string> split(const std::string& line, char by) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, by)) fields.push_back(field);
    // getline reports nothing after a final separator, so the empty last field is added by hand.
    // Without it a CSV row whose last column is empty would come out one field shorter than the
    // header.
    if (!line.empty() && line.back() == by) fields.emplace_back();
    return fields;
}

// A newline at the very end adds no empty line: "a\nb\n" gives two lines. The row counts checked
// below depend on that.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Reads the files through the format library, independently of the client under test, and so gives
// the values its exports are checked against. A failed read is recorded as a test failure but does
// not stop the test, and the frames read so far are returned; callers therefore check the count
// before they index.
std::vector<Frame> framesOf(const std::vector<std::string>& files) {
    std::vector<Frame> frames;
    EXPECT_EQ(0, recordingformat::readFrames(files, [&](const Frame& f) {
                  frames.push_back(f);
                  return true;
              }));
    return frames;
}

class TuningEndToEndTest : public CliTest {
  protected:
    std::string recording(const std::string& name) { return mService.recordingsDir() + "/" + name; }

    // The event's argument packs the column into the upper 16 bits and the row into the lower:
    // node {4, 8} is sent as (4 << 16) | 8 = 262152.
    void injectTouches() {
        for (const Node& n : kTouches) {
            CliRun injected = run({"event", "4", std::to_string((n.column << 16) | n.row)});
            ASSERT_EQ(0, injected.exitStatus) << injected.output;
        }
    }

    // Records frames of kind into name, with the touches injected.
    void record(const std::string& name, const std::string& kind, int frames) {
        // Injected before the recording starts, as the tests expect the touches in its frames. A
        // fatal failure in there leaves just that helper; the caller's ASSERT_NO_FATAL_FAILURE is
        // what ends the test.
        injectTouches();
        CliRun recorded = run({"--json", "record", "--output", "0", "--file", name, "--data", kind,
                               "--frames", std::to_string(frames)});
        ASSERT_EQ(0, recorded.exitStatus) << recorded.output << mService.log();
    }
};

// Exports the same recording as one frame, as the maximum and as the mean, then uses the geometry
// in each JSON report to find the nodes in the decoded picture and judge their colours.
TEST_F(TuningEndToEndTest, PictureIsHotAtTheInjectedTouches) {
    // A fatal assertion inside a helper returns from the helper alone. The wrapper makes it end
    // the test as well, before later lines work on a recording that was not made.
    ASSERT_NO_FATAL_FAILURE(record("delta.rec", "delta", 40));
    const std::vector<Frame> frames = framesOf({recording("delta.rec")});
    ASSERT_FALSE(frames.empty());
    const Frame& last = frames.back();
    // Signed values can fall on either side of zero, which is why every case below expects the
    // diverging scale.
    ASSERT_TRUE(last.header.nodesSigned);

    struct Case {
        std::vector<std::string> choice;
        bool diverging;
    } cases[] = {
            {{"--frame", std::to_string(last.header.number)}, true},
            {{"--max"}, true},
            {{"--mean"}, true},
    };
    // Gives each case a picture file of its own, so that a picture left by an earlier case cannot
    // pass for a later one.
    int n = 0;
    for (const Case& c : cases) {
        const std::string png = mScratch.file("heat" + std::to_string(n++) + ".png");
        std::vector<std::string> args = {"--json", "export", recording("delta.rec"), "--png", png};
        args.insert(args.end(), c.choice.begin(), c.choice.end());
        CliRun exported = run(args);
        ASSERT_EQ(0, exported.exitStatus) << exported.output;
        rapidjson::Document report = parse(exported.output);
        ASSERT_TRUE(report.IsObject()) << exported.output;
        EXPECT_EQ(c.diverging, report["diverging"].GetBool()) << c.choice[0];
        // The scale reaches equally far both ways, so that a value of 0 gets the middle colour.
        // Negating a double is exact, so plain equality is enough.
        EXPECT_EQ(-report["low"].GetDouble(), report["high"].GetDouble()) << "zero in the middle";

        Image image;
        ASSERT_TRUE(readPng(png, &image)) << png;
        EXPECT_EQ(report["width"].GetInt(), image.width);
        const int left = report["left"].GetInt();
        const int top = report["top"].GetInt();
        const int cell = report["cellSize"].GetInt();
        // The pixel in the middle of a node's cell, away from its borders. With left 40, top 20
        // and cellSize 10, node {4, 8} would be sampled at x = 40 + 40 + 5 = 85 and y = 20 + 80 +
        // 5 = 105.
        auto centre = [&](int column, int row) {
            return image.at(left + column * cell + cell / 2, top + row * cell + cell / 2);
        };
        for (const Node& t : kTouches) {
            // Red has to lead green and blue by a margin, not match an exact colour, so small
            // changes of the scale or of the noise do not fail the test. White, with its three
            // channels equal, does fail it.
            const uint8_t* p = centre(t.column, t.row);
            // The diverging scale's positive end is a deep red.
            EXPECT_GT(int(p[0]), int(p[1]) + 80)
                    << c.choice[0] << " at " << t.column << "," << t.row;
            EXPECT_GT(int(p[0]), int(p[2]) + 60) << c.choice[0];
        }
        // Most of the panel reads about zero: near white.
        int white = 0;
        for (int r = 0; r < last.header.rows; ++r) {
            for (int col = 0; col < last.header.columns; ++col) {
                const uint8_t* p = centre(col, r);
                if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++white;
            }
        }
        // On 32 by 18 nodes this asks for more than 288 of 576, which leaves room for the blobs
        // around the touches and for noise.
        EXPECT_GT(white, last.header.rows * last.header.columns / 2) << c.choice[0];
    }
    // The injected touches are in the frames as positive deltas, and in the touch slots.
    for (const Node& t : kTouches) {
        // Nodes are stored row by row: with 18 columns, {4, 8} is at index 8 * 18 + 4 = 148 and
        // {12, 22} at 22 * 18 + 12 = 408.
        EXPECT_GT(last.nodes[size_t(t.row) * last.header.columns + t.column], 500);
    }
}

// A standard deviation has no negative values, so its scale runs one way. The rest pins the exit
// statuses apart: 1 for a well-formed request that this recording cannot meet, 2 for a command
// line that is wrong in itself.
TEST_F(TuningEndToEndTest, RawSpreadIsSequentialAndAMissingFrameIsRefused) {
    ASSERT_NO_FATAL_FAILURE(record("raw.rec", "raw", 30));
    const std::string png = mScratch.file("spread.png");
    CliRun exported = run({"--json", "export", recording("raw.rec"), "--png", png, "--stddev"});
    ASSERT_EQ(0, exported.exitStatus) << exported.output;
    rapidjson::Document report = parse(exported.output);
    EXPECT_FALSE(report["diverging"].GetBool());
    EXPECT_EQ(std::string("raw"), report["dataKind"].GetString());
    Image image;
    EXPECT_TRUE(readPng(png, &image));

    CliRun missing = run({"export", recording("raw.rec"), "--png", mScratch.file("none.png"),
                          "--frame", "999999999"});
    EXPECT_EQ(1, missing.exitStatus);
    // A refused export must leave no picture behind.
    EXPECT_NE(0, access(mScratch.file("none.png").c_str(), F_OK));
    CliRun both = run({"export", recording("raw.rec"), "--png", png, "--max", "--mean"});
    EXPECT_EQ(2, both.exitStatus);
    CliRun nothing = run({"export", recording("raw.rec")});
    EXPECT_EQ(2, nothing.exitStatus);
    // An open-ended range is well formed, so starting it past the last frame gives 1, not 2. The
    // output stays empty, without even the CSV header.
    CliRun outside = run({"export", recording("raw.rec"), "--csv", "--frames", "999999999:"});
    EXPECT_EQ(1, outside.exitStatus);
    EXPECT_TRUE(outside.output.empty());
    // Each range is malformed in its own way: it runs backwards, has no bound at all, has no
    // colon, holds no numbers, or has one part too many.
    for (const char* range : {"9:3", ":", "5", "a:b", "1:2:3"}) {
        CliRun bad = run({"export", recording("raw.rec"), "--csv", "--frames", range});
        EXPECT_EQ(2, bad.exitStatus) << range;
        EXPECT_TRUE(bad.output.empty()) << range;
    }
}

// Compares both CSV layouts, value by value, with the frames as the format library reads them.
TEST_F(TuningEndToEndTest, CsvHoldsTheFramesOwnValues) {
    ASSERT_NO_FATAL_FAILURE(record("csv.rec", "delta", 20));
    const std::vector<Frame> frames = framesOf({recording("csv.rec")});
    ASSERT_GE(frames.size(), 20u);

    CliRun flat = run({"export", recording("csv.rec"), "--csv"});
    ASSERT_EQ(0, flat.exitStatus);
    const std::vector<std::string> rows = lines(flat.output);
    // One header line, then one line for each frame.
    ASSERT_EQ(frames.size() + 1, rows.size());
    const size_t nodes = frames[0].nodes.size();
    const std::vector<std::string> header = split(rows[0], ',');
    // Frame number and timestamp, the nodes, the touch count, then ten touch slots of four columns
    // each. For 576 nodes that is 2 + 576 + 1 + 40 = 619. The slots are there however few touches
    // a frame has.
    ASSERT_EQ(2 + nodes + 1 + 4 * 10, header.size());
    // Field 2 is the first node, so field 3 is row 0, column 1: nodes run along a row first.
    EXPECT_EQ("r0c1", header[3]);
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        const std::vector<std::string> fields = split(rows[i + 1], ',');
        ASSERT_EQ(header.size(), fields.size()) << rows[i + 1];
        EXPECT_EQ(std::to_string(f.header.number), fields[0]);
        EXPECT_EQ(std::to_string(f.header.timestampNs), fields[1]);
        for (size_t k = 0; k < nodes; ++k) {
            // Fatal, so that a shifted column stops at the first wrong node and does not report
            // hundreds.
            ASSERT_EQ(std::to_string(f.nodes[k]), fields[2 + k]) << "frame " << i << " node " << k;
        }
        ASSERT_EQ(std::to_string(f.touches.size()), fields[2 + nodes]);
        for (size_t t = 0; t < f.touches.size(); ++t) {
            // Where slot t starts, past the touch count. With 576 nodes, slot 0 is at field 579
            // and slot 1 at 583.
            const size_t at = 3 + nodes + 4 * t;
            EXPECT_EQ(std::to_string(f.touches[t].id), fields[at]);
            // Positions are recorded in 256ths and exported as fractions: 1152 reads as 4.5.
            EXPECT_DOUBLE_EQ(f.touches[t].x / 256.0, atof(fields[at + 1].c_str()));
            EXPECT_DOUBLE_EQ(f.touches[t].y / 256.0, atof(fields[at + 2].c_str()));
            EXPECT_EQ(std::to_string(f.touches[t].strength), fields[at + 3]);
        }
    }

    // A range of frame numbers, as one matrix per frame.
    const uint64_t from = frames[5].header.number;
    // Bounds are frame numbers from the headers, not positions in the file, and both ends are
    // included: indexes 5 to 9 make the five blocks counted below.
    const uint64_t to = frames[9].header.number;
    CliRun matrix = run({"export", recording("csv.rec"), "--csv", "--layout", "matrix", "--frames",
                         std::to_string(from) + ":" + std::to_string(to)});
    ASSERT_EQ(0, matrix.exitStatus);
    const std::vector<std::string> block = lines(matrix.output);
    size_t blocks = 0;
    for (size_t i = 0; i < block.size(); ++i) {
        // A block is found by its head line; the matrix rows and touch lines after it are skipped
        // here.
        if (block[i].rfind("frame,", 0) != 0) continue;
        const Frame& f = frames[5 + blocks++];
        // Cut at the timestamp so that the number is compared whole: frame 12 must not pass for
        // frame 1.
        EXPECT_EQ("frame," + std::to_string(f.header.number),
                  block[i].substr(0, block[i].find(",timestamp")));
        EXPECT_NE(std::string::npos, block[i].find(",kind,delta,"));
        for (int r = 0; r < f.header.rows; ++r) {
            // The matrix rows follow the head line directly, so row r is r + 1 lines below it, and
            // the touch line comes right after the last row.
            const std::vector<std::string> values = split(block[i + 1 + r], ',');
            ASSERT_EQ(size_t(f.header.columns), values.size());
            for (int c = 0; c < f.header.columns; ++c) {
                ASSERT_EQ(std::to_string(f.nodes[size_t(r) * f.header.columns + c]), values[c]);
            }
        }
        EXPECT_EQ(0u, block[i + 1 + f.header.rows].rfind("touch,", 0));
    }
    EXPECT_EQ(5u, blocks);
}

// Passes one good dump, the segments of a rolling log and three broken files to a single inspect,
// and checks that each is reported on its own terms.
TEST_F(TuningEndToEndTest, InspectSumsUpDumpsRollingLogsAndSaysWhyAFileIsNone) {
    ASSERT_NO_FATAL_FAILURE(record("dump.rec", "delta", 30));
    CliRun recorded = run({"--json", "record", "--output", "2", "--file", "roll.rec",
                           "--rolling-size", "65536", "--frames", "200"});
    ASSERT_EQ(0, recorded.exitStatus) << recorded.output << mService.log();
    std::vector<std::string> segments;
    // Goes through every number and does not stop at a missing one, since a rolling log may have
    // dropped its oldest segments. The list ends up in ascending order, oldest first.
    for (int i = 1; i < 100; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "roll.rec.%06d", i);
        if (access(recording(name).c_str(), F_OK) == 0) segments.push_back(recording(name));
    }
    // With a single segment the order check below would prove nothing.
    ASSERT_GE(segments.size(), 2u);

    // Broken copies: cut inside a packet, text, nothing.
    const std::string cut = mScratch.file("cut.rec");
    const std::string text = mScratch.file("notes.txt");
    const std::string empty = mScratch.file("empty.rec");
    {
        // Taking 100 bytes off the end keeps the start intact, so this copy is still recognised as
        // a recording, unlike the other two.
        std::string bytes = readTextFile(recording("dump.rec"));
        FILE* f = fopen(cut.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size() - 100, f);
        fclose(f);
        f = fopen(text.c_str(), "w");
        fputs("tuning notes: threshold 250 looked better\n", f);
        fclose(f);
        fclose(fopen(empty.c_str(), "w"));
    }

    // Segments given out of order still read as one recording, oldest first.
    std::vector<std::string> args = {"--json", "inspect", recording("dump.rec")};
    args.insert(args.end(), segments.rbegin(), segments.rend());
    // Same order as the bad[] table below, which is matched to the answers by position.
    args.insert(args.end(), {cut, text, empty});
    CliRun inspected = run(args);
    EXPECT_EQ(1, inspected.exitStatus) << "the broken files fail it";
    rapidjson::Document document = parse(inspected.output);
    ASSERT_TRUE(document.IsObject()) << inspected.output;
    EXPECT_FALSE(document["ok"].GetBool());
    const rapidjson::Value& all = document["recordings"];
    // The segments count as one recording: the dump, the rolling log and three broken files make
    // five entries, however many segments there are.
    ASSERT_EQ(5u, all.Size()) << inspected.output;

    const rapidjson::Value& dump = all[0];
    EXPECT_TRUE(dump["ok"].GetBool());
    EXPECT_EQ(32, dump["rows"].GetInt());
    EXPECT_EQ(18, dump["columns"].GetInt());
    EXPECT_EQ(std::string("delta"), dump["dataKind"].GetString());
    EXPECT_TRUE(dump["signed"].GetBool());
    EXPECT_GE(dump["frames"].GetInt(), 30);
    EXPECT_NEAR(120.0, dump["reportRateHz"].GetDouble(), 12.0);
    EXPECT_EQ(120, dump["configuredRateHz"].GetInt());
    // n frames span n - 1 intervals: 31 frames at 120 Hz last 30 / 120 = 0.25 s.
    EXPECT_NEAR(double(dump["frames"].GetInt() - 1) / 120.0, dump["durationSeconds"].GetDouble(),
                0.1);
    EXPECT_EQ(0, dump["gaps"].GetInt());
    EXPECT_EQ(0, dump["lostByLogger"].GetInt());
    EXPECT_EQ(0, dump["writeErrors"].GetInt());
    // The value is above 2147483647, so it has to be read as unsigned.
    EXPECT_EQ(3532083416u, dump["configChecksum"].GetUint());
    EXPECT_EQ(0, dump["configChanges"].GetInt());
    EXPECT_TRUE(dump["ended"].GetBool());

    const rapidjson::Value& rolling = all[1];
    ASSERT_EQ(segments.size(), rolling["files"].Size());
    for (size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i], rolling["files"][rapidjson::SizeType(i)].GetString());
    }
    EXPECT_TRUE(rolling["ok"].GetBool());
    EXPECT_EQ(std::string("raw"), rolling["dataKind"].GetString());
    EXPECT_EQ(0, rolling["gaps"].GetInt());
    EXPECT_TRUE(rolling["ended"].GetBool()) << "the newest segment ends the recording";
    // Both ends count: frames 61 to 200 are 140 frames. With no gaps, that must equal the number
    // of frames read.
    EXPECT_EQ(rolling["lastFrame"].GetInt() - rolling["firstFrame"].GetInt() + 1,
              rolling["frames"].GetInt());

    struct Bad {
        const char* what;
        bool recording;
    } bad[] = {{"the file ends inside a packet", true},
               {"second word is not zero", false},
               {"the file is empty", false}};
    for (size_t i = 0; i < 3; ++i) {
        // The broken files come after the dump and the rolling log, so they start at entry 2.
        const rapidjson::Value& one = all[rapidjson::SizeType(2 + i)];
        EXPECT_FALSE(one["ok"].GetBool());
        EXPECT_EQ(bad[i].recording, one["recording"].GetBool()) << bad[i].what;
        EXPECT_NE(std::string::npos, std::string(one["problem"].GetString()).find(bad[i].what))
                << one["problem"].GetString();
        EXPECT_FALSE(one["ended"].GetBool());
    }

    // The text form says the same to a person.
    CliRun readable = run({"inspect", text});
    EXPECT_EQ(1, readable.exitStatus);
    EXPECT_NE(std::string::npos, readable.output.find("not a recording:")) << readable.output;
}

}  // namespace
}  // namespace panelsquire_test
