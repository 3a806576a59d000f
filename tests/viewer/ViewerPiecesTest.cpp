/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The viewer's pieces without a browser: who the access guard lets in, and what an opened
 * recording answers about its gaps, statistics and nodes, on small recordings written here.
 */

#include <gtest/gtest.h>
#include <recordingformat/Packets.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "viewer/AccessGuard.h"
#include "viewer/Recording.h"
#include "viewer/RecordingCatalog.h"

namespace {

using panelsquire::viewer::AccessGuard;
using panelsquire::viewer::CatalogEntry;
using panelsquire::viewer::Gap;
using panelsquire::viewer::Recording;
using panelsquire::viewer::Statistic;

// Every round builds its own guard, so a repeated token could come only from generate() itself.
// Each random byte is written as two lower-case hex digits, hence twice kTokenBytes characters.
TEST(AccessGuardTest, TokensAreFreshAndLongEnough) {
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        AccessGuard guard;
        ASSERT_TRUE(guard.generate());
        EXPECT_EQ(guard.token().size(), 2 * AccessGuard::kTokenBytes);
        EXPECT_EQ(guard.token().find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(guard.token());
    }
    // The set folds equal tokens into one, so a size of 4 means that all four rounds differed.
    EXPECT_EQ(seen.size(), 4u);
}

// A fixed token and port replace the generated ones, so that near misses can be spelled out by
// hand.
TEST(AccessGuardTest, OnlyTheWholeTokenAndALoopbackHostPass) {
    AccessGuard guard;
    guard.setToken("0123456789abcdef");
    guard.setPort(8080);
    const struct {
        const char* offered;
        bool matches;
    } tokens[] = {
            {"0123456789abcdef", true}, {"0123456789abcdeF", false},  {"1123456789abcdef", false},
            {"0123456789abcde", false}, {"0123456789abcdef0", false}, {"", false},
    };
    // The refused tokens each break one way of comparing: a changed last letter's case, a changed
    // first digit, one character short, one too many, and nothing at all. A comparison that stops
    // at the shorter length would accept some of them.
    for (const auto& c : tokens) EXPECT_EQ(guard.tokenMatches(c.offered), c.matches) << c.offered;

    const struct {
        const char* host;
        bool allowed;
    } hosts[] = {
            {"127.0.0.1:8080", true},       {"localhost:8080", true},
            {"127.0.0.1", false},           {"127.0.0.1:80", false},
            {"127.0.0.1:80800", false},     {"evil.test:8080", false},
            {"localhost.evil:8080", false}, {"", false},
    };
    for (const auto& c : hosts) EXPECT_EQ(guard.hostAllowed(c.host), c.allowed) << c.host;

    // This guard has neither generated nor been given a token. An empty offer equals an empty
    // stored token, so plain equality would let it in; the guard has to refuse that case on its
    // own.
    AccessGuard empty;
    EXPECT_FALSE(empty.tokenMatches("")) << "a guard without a token lets nobody in";
}

// Gives each test a fresh directory and a writer for small recordings with predictable node
// values. Files made through write() are removed afterwards; whatever else a test creates there it
// must add to mFiles or remove itself.
class RecordingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/panelsquire-viewer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
    }
    void TearDown() override {
        for (const std::string& path : mFiles) unlink(path.c_str());
        // rmdir removes an empty directory and nothing else, so the files have to be unlinked
        // first.
        rmdir(mDir.c_str());
    }

    // A 2 x 3 panel whose node n in frame f holds 10 * f + n; frames numbered from `first`,
    // skipping those in `skip`, with the drop count growing by what was skipped.
    std::string write(const std::string& name, uint64_t first, uint64_t last,
                      const std::set<uint64_t>& skip = {}) {
        std::string path = mDir + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        uint32_t dropped = 0;
        for (uint64_t number = first; number <= last; ++number) {
            if (skip.count(number) != 0) {
                // The count is cumulative within one file. With frames 4 and 5 skipped, frames 1
                // to 3 carry 0 and frames 6 to 8 carry 2.
                ++dropped;
                continue;
            }
            recordingformat::Frame frame;
            frame.header.number = number;
            frame.header.timestampNs = number * 10'000'000;  // 100 Hz
            frame.header.droppedBefore = dropped;
            frame.header.rows = 2;
            frame.header.columns = 3;
            for (int n = 0; n < 6; ++n)
                frame.nodes.push_back(static_cast<int32_t>(10 * number + n));
            std::vector<uint8_t> packet = recordingformat::encodeFrame(frame);
            fwrite(packet.data(), 1, packet.size(), file);
        }
        fclose(file);
        mFiles.push_back(path);
        return path;
    }

    std::string mDir;
    std::vector<std::string> mFiles;
};

// Tells two kinds of loss apart: frames the logger counted as dropped inside a segment, and frames
// that vanished between two segments.
TEST_F(RecordingTest, GapsAreFoundWithinAndAcrossSegments) {
    // A rolling log: segment 1 loses frames 4 and 5; segment 2 starts after a rotation dropped
    // frames 9 and 10, and counts its own drops from zero.
    std::string one = write("log.rec.000001", 1, 8, {4, 5});
    std::string two = write("log.rec.000002", 11, 14);
    // The segments are passed newest first, so the expected order below shows that grouping sorts
    // them.
    std::vector<CatalogEntry> entries = panelsquire::viewer::groupFiles({two, one});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "log.rec");
    ASSERT_EQ(entries[0].paths, (std::vector<std::string>{one, two}));

    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.load(entries[0].name, entries[0].paths, &error)) << error;
    // Six frames remain in the first segment (1, 2, 3, 6, 7, 8) and four are in the second (11 to
    // 14).
    ASSERT_EQ(recording.frames().size(), 10u);
    ASSERT_EQ(recording.gaps().size(), 2u);
    // A gap's index is that of the first frame after it. Indices 0 to 2 hold frames 1 to 3, so
    // index 3 is frame 6, and 6 - 3 - 1 = 2 frames are missing.
    EXPECT_EQ(recording.gaps()[0].index, 3u);
    EXPECT_EQ(recording.gaps()[0].missing, 2u);
    EXPECT_EQ(recording.gaps()[0].dropped, 2u);
    EXPECT_EQ(recording.gaps()[1].index, 6u);
    EXPECT_EQ(recording.gaps()[1].missing, 2u);
    // The drop count goes from 2 in frame 8 back to 0 in frame 11. Subtracting across the segment
    // border would give a nonsense value, so the expected count is 0.
    EXPECT_EQ(recording.gaps()[1].dropped, 0u) << "lost to a rotation, not by the logger";
    // The ten frames span 130 ms. Nine intervals over that time would give about 69 Hz, so the
    // rate has to allow for the missing frames.
    EXPECT_NEAR(recording.rateHz(), 100.0, 1e-6);

    std::vector<int32_t> series = recording.nodeSeries(4);
    // Node 4 of frame f holds 10 * f + 4. The series steps from 34 to 64 over the lost frames,
    // with no filler values in between.
    EXPECT_EQ(series, (std::vector<int32_t>{14, 24, 34, 64, 74, 84, 114, 124, 134, 144}));
    // Six nodes have indices 0 to 5, so 6 is the first one out of range and yields an empty
    // series.
    EXPECT_TRUE(recording.nodeSeries(6).empty());
}

TEST_F(RecordingTest, TheCatalogListsTheDirectorysOwnRecordingsOnly) {
    write("b.rec", 1, 2);
    write("log.rec.000002", 3, 4);
    write("log.rec.000001", 1, 2);
    // Neither a symlink nor a folder is offered, whatever it points to or holds.
    std::string link = mDir + "/link.rec";
    ASSERT_EQ(symlink((mDir + "/b.rec").c_str(), link.c_str()), 0);
    std::string folder = mDir + "/folder.rec";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

    std::vector<CatalogEntry> entries;
    ASSERT_TRUE(panelsquire::viewer::listRecordings(mDir, &entries));
    // Of the five names in the directory, the link and the folder are left out and the two log
    // segments become one entry, which leaves two.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "b.rec");
    EXPECT_EQ(entries[1].name, "log.rec");
    EXPECT_EQ(entries[1].paths,
              (std::vector<std::string>{mDir + "/log.rec.000001", mDir + "/log.rec.000002"}));
    // Neither of these is in mFiles, and TearDown could not remove the directory while they are in
    // it.
    unlink(link.c_str());
    rmdir(folder.c_str());
    EXPECT_FALSE(panelsquire::viewer::listRecordings(mDir + "/missing", &entries));
}

// The range is given in frame indices with both ends included, so 1 to 3 covers three frames.
TEST_F(RecordingTest, StatisticsCoverTheChosenRangeOnly) {
    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.load("r", {write("r.rec", 1, 5)}, &error)) << error;
    // Node n over frames 2..4 (indices 1..3) holds 20 + n, 30 + n, 40 + n.
    std::vector<float> max = recording.statistic(Statistic::kMax, 1, 3);
    std::vector<float> mean = recording.statistic(Statistic::kMean, 1, 3);
    std::vector<float> stddev = recording.statistic(Statistic::kStddev, 1, 3);
    ASSERT_EQ(max.size(), 6u);
    for (int n = 0; n < 6; ++n) {
        EXPECT_FLOAT_EQ(max[n], 40.0f + n);
        EXPECT_FLOAT_EQ(mean[n], 30.0f + n);
        // The three values lie -10, 0 and +10 from their mean. The squares add up to 200 and are
        // divided by the 3 frames, not by 2, giving about 8.165.
        EXPECT_NEAR(stddev[n], std::sqrt(200.0 / 3.0), 1e-4);
    }
    // One frame: no spread; a range past the end stops at the last frame.
    EXPECT_FLOAT_EQ(recording.statistic(Statistic::kStddev, 2, 2)[0], 0.0f);
    // Index 99 is cut back to 4, which is frame 5, where node 5 holds 10 * 5 + 5 = 55.
    EXPECT_FLOAT_EQ(recording.statistic(Statistic::kMax, 3, 99)[5], 55.0f);
}

// Covers a file with no bytes, one with bytes that are no packet, and a path that does not exist.
// Each must fail to load with a message.
TEST_F(RecordingTest, WhatIsNoRecordingIsRefusedWithItsName) {
    std::string empty = mDir + "/empty.rec";
    FILE* file = fopen(empty.c_str(), "wb");
    fclose(file);
    mFiles.push_back(empty);
    std::string junk = mDir + "/junk.rec";
    file = fopen(junk.c_str(), "wb");
    fputs("not a recording at all", file);
    fclose(file);
    mFiles.push_back(junk);

    for (const std::string& path : {empty, junk, mDir + "/missing.rec"}) {
        Recording recording;
        std::string error;
        EXPECT_FALSE(recording.load("x", {path}, &error)) << path;
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test. The prefix is the name handed to load(), not the path.
        EXPECT_EQ(error.rfind("x: ", 0), 0u) << error;
    }
}

}  // namespace
