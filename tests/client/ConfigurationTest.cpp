/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The configurations the client compares and loads, read from each form a file takes: its
 * own configuration file, a configuration map, a parameter block and a recording's head.
 */

#include <gtest/gtest.h>
#include <recordingformat/Packets.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Configuration.h"
#include "tests/transport/ProcessSupport.h"

namespace panelsquire {
namespace cli {
namespace {

using panelsquire_test::TempDir;

// A controller of two parameters: rows at index 0, columns at index 1.
ParameterTable twoParameters() {
    ParameterTable table;
    table["rows"] = ParameterInfo{0, 4, 64, 32, 32};
    table["columns"] = ParameterInfo{1, 4, 64, 18, 18};
    return table;
}

// Appends the low size bytes of value, lowest first, whatever the host's byte order: 0x67664354
// with size 4 becomes 54 43 66 67.
void putLe(std::vector<uint8_t>* bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A parameter block as the controller writes one, its CRC-32 last.
std::vector<uint8_t> block(const std::vector<uint32_t>& values, uint16_t version = 1) {
    std::vector<uint8_t> bytes;
    putLe(&bytes, 0x67664354, 4);
    putLe(&bytes, version, 2);
    putLe(&bytes, static_cast<uint32_t>(values.size()), 2);
    for (uint32_t value : values) putLe(&bytes, value, 4);
    // The CRC is computed as an argument, before putLe appends anything, so it covers the header
    // and the values but not itself. For two values that is 4 + 2 + 2 + 8 = 16 bytes, in a block
    // of 20.
    putLe(&bytes, static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))),
          4);
    return bytes;
}

// Both write overloads put a file into the test's own directory and return its path, so a test can
// create its files right inside a list of cases. GoogleTest builds a new fixture for each test, so
// a name such as block.bin can be used again in another test.
class ConfigurationTest : public ::testing::Test {
  protected:
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = mDir.file(name);
        FILE* file = fopen(path.c_str(), "wb");
        // An ASSERT macro would not compile here: it returns without a value, and this function
        // returns a string.
        EXPECT_NE(nullptr, file);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        return path;
    }
    std::string write(const std::string& name, const std::string& text) {
        return write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    TempDir mDir;
    ParameterTable mTable = twoParameters();
};

TEST_F(ConfigurationTest, EveryFormReadsAsTheSameConfiguration) {
    const std::vector<uint8_t> parameters = block({24, 18});
    // Leaving out the last four bytes gives the very checksum the block ends with; saved.json must
    // carry the same number to count as the same configuration.
    const uint32_t checksum = crc32(0, parameters.data(), static_cast<uInt>(parameters.size() - 4));
    const std::vector<std::string> files = {
            write("block.bin", parameters),
            write("head.rec", recordingformat::encodeConfigurationPacket(parameters, {})),
            write("saved.json", R"({"format":"panelsquire-configuration","version":1,
                                    "configChecksum":)" +
                                        std::to_string(checksum) +
                                        R"(,"parameters":{"rows":24,"columns":18}})"),
            // A map leaves columns out: it takes its default, 18.
            write("map.json", R"({"rows":24})"),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Configuration read;
        std::string why;
        ASSERT_TRUE(readConfiguration(file, &mTable, &read, &why)) << why;
        EXPECT_EQ(24, read.parameters.at("rows"));
        EXPECT_EQ(18, read.parameters.at("columns"));
        // Exactly the table's two parameters: a form that brought in an extra name would pass the
        // two checks above and fail here.
        EXPECT_EQ(2u, read.parameters.size());
        // A form need not bring a checksum, but one that is reported has to be the block's.
        if (read.hasChecksum) {
            EXPECT_EQ(checksum, read.checksum);
        }
    }
}

TEST_F(ConfigurationTest, FilesThatDoNotHoldAConfigurationSayWhy) {
    std::vector<uint8_t> broken = block({24, 18});
    // Byte 8 is the first one after the 8-byte header, the low byte of rows. The flip turns 24
    // into 25 while the CRC at the end still belongs to 24.
    broken[8] ^= 1;
    // Written below without its last byte, so the file ends inside the CRC.
    const std::vector<uint8_t> shortBlock = block({24, 18});
    // Each reason is a fragment to be found in the message, not the whole of it. The files are
    // written while this list is built, so they all exist before the first read; "missing" is only
    // a path, and the last case is the directory itself. The version 2 block has a valid CRC,
    // because block() computes it after the version is in place, so the version is what gets
    // refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
            {write("crc.bin", broken), "checksum does not match"},
            {write("v2.bin", block({24, 18}, 2)), "version 2"},
            {write("short.bin", std::vector<uint8_t>(shortBlock.begin(), shortBlock.end() - 1)),
             "does not read"},
            {write("one.bin", block({24})), "no place for columns"},
            {write("v2.json", R"({"format":"panelsquire-configuration","version":2,
                                  "parameters":{}})"),
             "version"},
            {write("other.json", R"({"format":"something-else"})"), "another format"},
            {write("text.json", R"({"rows":"24"})"), "rows is a string, not an integer"},
            {write("deep.json", std::string(1 << 20, '[')), "nested deeper than 64 levels"},
            {write("garbage", "not json"), "neither a configuration file"},
            {mDir.file("missing"), "No such file"},
            {mDir.path(), "not a regular file"},
    };
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(file);
        Configuration read;
        std::string why;
        EXPECT_FALSE(readConfiguration(file, &mTable, &read, &why));
        EXPECT_NE(std::string::npos, why.find(reason)) << why;
    }
    // A block's values have no names without the controller's table.
    Configuration read;
    std::string why;
    // crc.bin is still there from the cases above. Two values match no layout the client knows by
    // itself, and the answer is the same although the block's checksum is wrong.
    EXPECT_TRUE(needsParameterTable(mDir.file("crc.bin")));
    EXPECT_FALSE(readConfiguration(write("ok.bin", block({24, 18})), nullptr, &read, &why));
    EXPECT_NE(std::string::npos, why.find("needs the running service")) << why;
}

TEST_F(ConfigurationTest, ABlockOfAKnownLayoutIsNamedWithoutTheController) {
    // Position decides the name: the fourth value, 250, has to come back as touchThreshold and the
    // twelfth, 7, as noiseSeed.
    const std::vector<uint32_t> values = {32, 18, 120, 250, 150, 8, 10, 200, 16, 1, 12, 7};
    const std::string head = write(
            "head.rec", recordingformat::encodeConfigurationPacket(block(values), {}));
    for (const std::string& path : {write("block.bin", block(values)), head}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(needsParameterTable(path));
        Configuration read;
        std::string why;
        // The null table is the point: the names can only come from the client's own knowledge of
        // the twelve-value layout.
        ASSERT_TRUE(readConfiguration(path, nullptr, &read, &why)) << why;
        EXPECT_EQ(12u, read.parameters.size());
        EXPECT_EQ(250, read.parameters["touchThreshold"]);
        EXPECT_EQ(7, read.parameters["noiseSeed"]);
    }
    // Another count is another layout: only the controller can name it.
    EXPECT_TRUE(needsParameterTable(write("more.bin", block(std::vector<uint32_t>(13, 1)))));
}

TEST_F(ConfigurationTest, SavedFileReadsBackAsItWasSaved) {
    Configuration saved;
    // 4294967295 is the largest unsigned 32-bit value; it would come back as -1 if any step on the
    // way went through a signed 32-bit integer.
    saved.parameters = {{"rows", 24}, {"columns", 18}, {"noiseSeed", 4294967295}};
    saved.hasChecksum = true;
    saved.checksum = 0xd28750d8;
    const std::string path = write("saved.json", formatConfigurationFile(saved, "now"));
    // The saved file names its parameters itself, so it can be read without the controller's
    // table, unlike a bare block of unknown layout.
    EXPECT_FALSE(needsParameterTable(path));

    Configuration read;
    std::string why;
    ASSERT_TRUE(readConfiguration(path, nullptr, &read, &why)) << why;
    EXPECT_EQ(saved.parameters, read.parameters);
    EXPECT_TRUE(read.hasChecksum);
    EXPECT_EQ(saved.checksum, read.checksum);
}

TEST_F(ConfigurationTest, ComparisonNamesEachDifferenceAndWhatOnlyOneSideHas) {
    Configuration a;
    a.parameters = {{"rows", 32}, {"columns", 18}, {"gain", 3}};
    Configuration b;
    b.parameters = {{"rows", 32}, {"columns", 20}, {"offset", 1}};
    // The result is in name order across both sides: columns differs, gain is only in a, offset
    // only in b. rows is 32 in both and is left out, which makes three.
    std::vector<Difference> differences = compareConfigurations(a, b);
    // ASSERT rather than EXPECT, because the lines below index the vector and must not run on a
    // shorter one.
    ASSERT_EQ(3u, differences.size());
    EXPECT_EQ("columns", differences[0].name);
    EXPECT_EQ(18, differences[0].a);
    EXPECT_EQ(20, differences[0].b);
    EXPECT_EQ("gain", differences[1].name);
    EXPECT_TRUE(differences[1].inA);
    EXPECT_FALSE(differences[1].inB);
    EXPECT_EQ("offset", differences[2].name);
    EXPECT_FALSE(differences[2].inA);
    EXPECT_TRUE(compareConfigurations(a, a).empty());
}

}  // namespace
}  // namespace cli
}  // namespace panelsquire
