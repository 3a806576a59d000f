/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Gathered writes to a recording file: every piece lands whole and in order, however many
 * pieces one write may carry. (A write that fails part way: WriteErrorTest.)
 */

#include "emulator/recording/RecordingOutput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace glintPad {
namespace emulator {
namespace {

std::string contentsOf(int fd) {
    std::string all;
    char buffer[65536];
    ssize_t n;
    while ((n = pread(fd, buffer, sizeof(buffer), static_cast<off_t>(all.size()))) > 0) {
        all.append(buffer, static_cast<size_t>(n));
    }
    return all;
}

TEST(RecordingOutputTest, ManyPiecesLandWholeAndInOrder) {
    char path[] = "/tmp/recording-output-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_EQ(0, appendAll(fd, 0, reinterpret_cast<const uint8_t*>("head"), 4));

    // More pieces than one write takes, of every small size, empty ones among them.
    std::vector<std::string> pieces;
    std::string expected = "head";
    for (size_t i = 0; i < 3 * IOV_MAX + 7; ++i) {
        pieces.push_back(std::string(i % 61, static_cast<char>('a' + i % 26)));
        expected += pieces.back();
    }
    std::vector<iovec> parts;
    for (std::string& piece : pieces) parts.push_back(iovec{piece.data(), piece.size()});
    EXPECT_EQ(0, appendAll(fd, 4, parts.data(), parts.size()));
    EXPECT_EQ(expected, contentsOf(fd));
    close(fd);
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
