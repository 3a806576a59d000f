/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Packets survive a round trip, old frames read as raw, and decoders refuse what does not
 * hold together.
 */

#include <gtest/gtest.h>
#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include <recordingformat/Packets.h>

#include <vector>

namespace recordingformat {
namespace {

// Checks the codecs for frame, end and configuration packets, and the names of data kinds. The
// frame tests start from this 2 x 3 sample, which takes its signedness from the kind, encode it,
// and then decode it either untouched or with single bytes changed. Node values pass through 16
// bits on the way, so what comes back is the input clamped to the range of its kind. Decoders
// report refusal by returning false, and the tests check the bytes and the length passed in
// separately.
Frame sampleFrame(DataKind kind, std::vector<int32_t> nodes) {
    Frame frame;
    frame.header.number = 77;
    frame.header.timestampNs = 123456789;
    frame.header.droppedBefore = 3;
    frame.header.rows = 2;
    frame.header.columns = 3;
    frame.header.kind = kind;
    frame.header.nodesSigned = dataKindIsSigned(kind);
    frame.header.configChecksum = 0xd28750d8;
    frame.nodes = std::move(nodes);
    frame.touches = {TouchSlot{4, 2 * 256 + 128, 256, 900}};
    return frame;
}

// Unsigned kinds hold 0 to 65535 and the signed one -32768 to 32767. Values outside are pinned to
// the nearest end and do not wrap: raw 70000 becomes 65535 and -5 becomes 0, while delta -40000
// becomes -32768.
TEST(FramePacketTest, RoundTripsEveryKindAndClampsToItsRange) {
    struct Case {
        DataKind kind;
        std::vector<int32_t> in;
        std::vector<int32_t> out;
    } cases[] = {
            {DataKind::kRaw, {0, 1, 900, 65535, 70000, -5}, {0, 1, 900, 65535, 65535, 0}},
            {DataKind::kBaseline, {4, 5, 6, 7, 8, 9}, {4, 5, 6, 7, 8, 9}},
            {DataKind::kDelta, {-3, 0, 850, -40000, 40000, 2}, {-3, 0, 850, -32768, 32767, 2}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> packet = encodeFrame(sampleFrame(c.kind, c.in));
        // The size depends on the shape alone, so it is the same for all three kinds.
        ASSERT_EQ(packet.size(), framePacketSize(2, 3));
        Frame back;
        ASSERT_TRUE(decodeFrame(packet.data(), packet.size(), &back)) << dataKindName(c.kind);
        EXPECT_EQ(back.header.kind, c.kind);
        EXPECT_EQ(back.header.nodesSigned, dataKindIsSigned(c.kind));
        EXPECT_EQ(back.header.number, 77u);
        EXPECT_EQ(back.header.timestampNs, 123456789u);
        EXPECT_EQ(back.header.droppedBefore, 3u);
        EXPECT_EQ(back.header.configChecksum, 0xd28750d8u);
        EXPECT_EQ(back.nodes, c.out) << dataKindName(c.kind);
        ASSERT_EQ(back.touches.size(), 1u);
        EXPECT_EQ(back.touches[0].id, 4);
        EXPECT_EQ(back.touches[0].x, 2 * 256 + 128);
        EXPECT_EQ(back.touches[0].strength, 900);
    }
}

TEST(FramePacketTest, RawFramesKeepTheOldLayoutAndOldFramesReadAsRaw) {
    std::vector<uint8_t> packet = encodeFrame(sampleFrame(DataKind::kRaw, {1, 2, 3, 4, 5, 6}));
    // An older writer's 16-bit slot count of 10: the same bytes.
    EXPECT_EQ(getLe16(&packet[kFrameTouchSlotsOffset]), kTouchSlots);

    // The first node, -1, is stored as the 16 bits 0xFFFF, which is what tells a signed reading
    // from an unsigned one below.
    std::vector<uint8_t> delta = encodeFrame(sampleFrame(DataKind::kDelta, {-1, 0, 0, 0, 0, 0}));
    // One byte carries both the kind, 2 for delta, and the flag for signed nodes.
    EXPECT_EQ(delta[kFrameDataOffset], uint8_t(2 | kNodesSigned));
    delta[kFrameDataOffset] = 0;  // as a version-1 writer left it
    Frame old;
    ASSERT_TRUE(decodeFrame(delta.data(), delta.size(), &old));
    EXPECT_EQ(old.header.kind, DataKind::kRaw);
    // With the data byte zero the same 0xFFFF is read as unsigned: 65535, not -1.
    EXPECT_EQ(old.nodes[0], 65535);
}

// Each case changes one byte and passes a length. Nine rows of three columns would need 27 nodes
// where the packet was sized for 6, so the shape no longer fits the length. For the cut packet it
// is the length, four bytes short, that matters.
TEST(FramePacketTest, RefusesWhatIsNoFrame) {
    const std::vector<uint8_t> good = encodeFrame(sampleFrame(DataKind::kRaw, {}));
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        size_t length;
    } cases[] = {
            {"another type", kTypeOffset, 0x02, good.size()},
            {"another magic", kFrameMagicOffset, 0x00, good.size()},
            {"a kind no writer uses", kFrameDataOffset, 0x07, good.size()},
            {"a shape its length does not fit", kFrameRowsOffset, 9, good.size()},
            {"a cut packet", kTypeOffset, 0x01, good.size() - 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.value;
        FrameHeader header;
        EXPECT_FALSE(decodeFrameHeader(bad.data(), c.length, &header)) << c.what;
    }
    FrameHeader header;
    // One byte less than the fixed head, so the header cannot be read whole whatever it says.
    EXPECT_FALSE(decodeFrameHeader(good.data(), kFrameNodesOffset - 1, &header));
}

TEST(DataKindTest, NamesParseBack) {
    for (DataKind kind : {DataKind::kRaw, DataKind::kBaseline, DataKind::kDelta}) {
        DataKind parsed = DataKind::kRaw;
        ASSERT_TRUE(parseDataKind(dataKindName(kind), &parsed));
        EXPECT_EQ(parsed, kind);
    }
    // A failed parse must leave the caller's value alone. Names are matched with their case, so
    // "Delta" fails, as does an empty name.
    DataKind untouched = DataKind::kBaseline;
    EXPECT_FALSE(parseDataKind("Delta", &untouched));
    EXPECT_FALSE(parseDataKind("", &untouched));
    EXPECT_EQ(untouched, DataKind::kBaseline);
}

TEST(EndPacketTest, RoundTripsAndRefusesAnotherMagic) {
    uint8_t packet[kEndPacketSize];
    encodeEndPacket(EndCounts{1000, 7, 2}, packet);
    EndCounts counts;
    ASSERT_TRUE(decodeEndPacket(packet, sizeof(packet), &counts));
    EXPECT_EQ(counts.framesWritten, 1000u);
    EXPECT_EQ(counts.framesDropped, 7u);
    EXPECT_EQ(counts.writeErrors, 2u);
    // The packet is still intact here, so the refusal comes from the missing byte alone; the magic
    // is spoiled only afterwards.
    EXPECT_FALSE(decodeEndPacket(packet, sizeof(packet) - 1, &counts));
    // Flipping a bit gives a wrong magic whatever the right value is.
    packet[kEndMagicOffset] ^= 1;
    EXPECT_FALSE(decodeEndPacket(packet, sizeof(packet), &counts));
}

TEST(ConfigurationPacketTest, CarriesParametersAndMetadata) {
    LogMetadata metadata;
    metadata.rows = 32;
    metadata.columns = 18;
    metadata.elementType = kElementSigned;
    metadata.kind = DataKind::kDelta;
    metadata.reportRateHz = 240;
    metadata.framePacketSize = static_cast<uint32_t>(framePacketSize(32, 18));
    metadata.framePacketFormatVersion = kFramePacketFormatVersion;
    metadata.configChecksum = 0x12345678;
    std::vector<uint8_t> meta(kMetadataMinSize);
    encodeLogMetadata(metadata, meta.data());
    const std::vector<uint8_t> parameters = {1, 2, 3, 4, 5};  // padded to 8 in the packet

    std::vector<uint8_t> packet = encodeConfigurationPacket(parameters, meta);
    // 32 bytes of fixed fields, the five parameter bytes padded to 8, and the metadata block.
    ASSERT_EQ(packet.size(), 32u + 8 + kMetadataMinSize);
    ConfigurationPacket decoded;
    ASSERT_TRUE(decodeConfigurationPacket(packet.data(), packet.size(), &decoded));
    // Five bytes come back, not eight: the true length is stored beside the padded bytes.
    EXPECT_EQ(decoded.parameters, parameters);
    EXPECT_EQ(decoded.metadata, meta);
    ASSERT_TRUE(decoded.hasMetadata);
    EXPECT_EQ(decoded.decoded.rows, 32);
    EXPECT_EQ(decoded.decoded.kind, DataKind::kDelta);
    EXPECT_EQ(decoded.decoded.elementType, kElementSigned);
    EXPECT_EQ(decoded.decoded.reportRateHz, 240u);
    EXPECT_EQ(decoded.decoded.configChecksum, 0x12345678u);

    // Inner lengths that disagree with the block size, and a block longer than the packet.
    for (size_t offset : {kConfigurationSectionSizeOffset, kConfigurationEntrySizeOffset,
                          kConfigurationBlockSizeOffset}) {
        std::vector<uint8_t> bad = packet;
        // 4096 is far more than the whole packet holds, so trusting any one of these sizes would
        // read past its end.
        putLe32(&bad[offset], 4096);
        EXPECT_FALSE(decodeConfigurationPacket(bad.data(), bad.size(), &decoded)) << offset;
    }
    // Without metadata the packet still decodes.
    std::vector<uint8_t> bare = encodeConfigurationPacket(parameters, {});
    ASSERT_TRUE(decodeConfigurationPacket(bare.data(), bare.size(), &decoded));
    // The same output object had this flag set by the first decode, so it must not survive into a
    // packet without metadata.
    EXPECT_FALSE(decoded.hasMetadata);
}

}  // namespace
}  // namespace recordingformat
