/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Truth and marker packets survive a round trip, decoders refuse what does not hold together,
 * and a reader that does not know them walks past them.
 */

#include <gtest/gtest.h>
#include <recordingformat/Annotations.h>
#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>

#include <string>
#include <vector>

namespace recordingformat {
namespace {

// Checks the truth and marker codecs from both sides: what the encoders write must decode to equal
// values, and a good packet with one field overwritten must be refused. The truth tests share this
// sample, whose contacts are picked for their extremes: a negative x of -512, a y of 70000 that
// needs more than 16 bits, and a strength of 65535. Tests patch the encoded bytes through the
// layout offsets, so a change of layout has to reach encoder, decoder and offsets together.
Truth sampleTruth() {
    Truth t;
    t.frameNumber = 0x1122334455ull;
    t.contacts = {
            TruthContact{7, TruthKind::kFinger, 3 * 256 + 64, 10 * 256, 900, 256},
            TruthContact{8, TruthKind::kPalm, -512, 70000, 65535, 4 * 256},
            TruthContact{9, TruthKind::kWeak, 0, 0, 120, 128},
    };
    return t;
}

TEST(TruthPacketTest, RoundTripsSignedPositionsAndEveryKind) {
    const std::vector<uint8_t> packet = encodeTruth(sampleTruth());
    // Three entries follow the head with nothing after them, so the size can be computed exactly.
    ASSERT_EQ(packet.size(), kTruthEntriesOffset + 3 * kTruthEntrySize);
    EXPECT_EQ(getLe32(packet.data() + kTypeOffset), kTypeTruth);
    EXPECT_EQ(getLe32(packet.data() + kLengthOffset), packet.size());
    Truth back;
    ASSERT_TRUE(decodeTruth(packet.data(), packet.size(), &back));
    EXPECT_EQ(back.frameNumber, 0x1122334455ull);
    // An assertion that stops the test, since the loop below indexes three contacts.
    ASSERT_EQ(back.contacts.size(), 3u);
    const Truth want = sampleTruth();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.contacts[i].id, want.contacts[i].id);
        EXPECT_EQ(back.contacts[i].kind, want.contacts[i].kind);
        EXPECT_EQ(back.contacts[i].x, want.contacts[i].x);
        EXPECT_EQ(back.contacts[i].y, want.contacts[i].y);
        EXPECT_EQ(back.contacts[i].strength, want.contacts[i].strength);
        EXPECT_EQ(back.contacts[i].spread, want.contacts[i].spread);
    }
    EXPECT_STREQ(truthKindName(back.contacts[1].kind), "palm");
}

TEST(TruthPacketTest, AnEmptyFrameHasAnEmptyTruthAndLongerEntriesStillRead) {
    Truth none;
    none.frameNumber = 5;
    std::vector<uint8_t> packet = encodeTruth(none);
    Truth back;
    // Two stale contacts go in, so the decoder has to empty its output and not append to it.
    back.contacts.resize(2);
    ASSERT_TRUE(decodeTruth(packet.data(), packet.size(), &back));
    EXPECT_TRUE(back.contacts.empty());

    // A later writer's 20-byte entries: the known fields are read, the rest stepped over.
    const std::vector<uint8_t> one = encodeTruth(sampleTruth());
    // Only the head is copied as it stands, its count of 3 included; each entry is then copied
    // with four filler bytes behind it, 16 + 4 = 20.
    std::vector<uint8_t> wide(kTruthEntriesOffset, 0);
    std::copy(one.begin(), one.begin() + kTruthEntriesOffset, wide.begin());
    for (size_t i = 0; i < 3; ++i) {
        const auto entry = one.begin() + kTruthEntriesOffset + i * kTruthEntrySize;
        wide.insert(wide.end(), entry, entry + kTruthEntrySize);
        wide.insert(wide.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    }
    // The entry size is the stride. Stepping by 16 would start the second entry on the first one's
    // 0xEE filler, and the third at byte 32 instead of 40.
    putLe16(wide.data() + kTruthEntrySizeOffset, 20);
    putLe32(wide.data() + kLengthOffset, static_cast<uint32_t>(wide.size()));
    ASSERT_TRUE(decodeTruth(wide.data(), wide.size(), &back));
    ASSERT_EQ(back.contacts.size(), 3u);
    EXPECT_EQ(back.contacts[2].id, 9);
    EXPECT_EQ(back.contacts[2].strength, 120);
}

// Each case spoils one field. A count of 4 asks for 64 bytes of entries where 48 are present, and
// an entry size of 8 cannot hold the 16 bytes of known fields.
TEST(TruthPacketTest, RefusesPacketsThatDoNotHoldTogether) {
    const std::vector<uint8_t> good = encodeTruth(sampleTruth());
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        bool word16;
    } cases[] = {
            {"another type", kTypeOffset, kTypeMarker, false},
            {"wrong magic", kTruthMagicOffset, 0x12345678, false},
            {"count past the length", kTruthCountOffset, 4, true},
            {"entries too small", kTruthEntrySizeOffset, 8, true},
            {"length disagrees", kLengthOffset, uint32_t(good.size() + 4), false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that no refusal is owed to an earlier patch.
        std::vector<uint8_t> bad = good;
        if (c.word16) {
            putLe16(bad.data() + c.offset, static_cast<uint16_t>(c.value));
        } else {
            putLe32(bad.data() + c.offset, c.value);
        }
        Truth out;
        EXPECT_FALSE(decodeTruth(bad.data(), bad.size(), &out)) << c.what;
    }
    Truth out;
    // The bytes are all good here; only the size passed in is smaller than the length word says.
    EXPECT_FALSE(decodeTruth(good.data(), 20, &out)) << "cut short";
}

TEST(MarkerPacketTest, RoundTripsTextsOfEveryPaddingAndTheLongestKept) {
    // The lengths 0, 1, 4 and 8 cover texts with and without padding. The text must come back
    // without its padding, so the stored length decides where it ends, not the packet's size.
    for (const std::string& text : {std::string(), std::string("a"), std::string("tap here"),
                                    std::string("four"), std::string(kMaxMarkerText, 'x')}) {
        const std::vector<uint8_t> packet = encodeMarker(Marker{42, text});
        EXPECT_EQ(packet.size() % 4, 0u);
        Marker back;
        ASSERT_TRUE(decodeMarker(packet.data(), packet.size(), &back)) << text;
        EXPECT_EQ(back.frameNumber, 42u);
        EXPECT_EQ(back.text, text);
    }
    // The writer keeps no more than the limit.
    const std::vector<uint8_t> packet = encodeMarker(Marker{1, std::string(300, 'y')});
    Marker back;
    ASSERT_TRUE(decodeMarker(packet.data(), packet.size(), &back));
    EXPECT_EQ(back.text.size(), kMaxMarkerText);
}

TEST(MarkerPacketTest, RefusesTextLengthsThatDisagreeWithThePacket) {
    const std::vector<uint8_t> good = encodeMarker(Marker{3, "hello"});
    Marker out;
    // Five letters padded to a multiple of four take 8 bytes, so 9 reaches past them; the other
    // two lengths exceed the text limit.
    for (uint16_t length : {uint16_t(9), uint16_t(kMaxMarkerText + 1), uint16_t(0xFFFF)}) {
        std::vector<uint8_t> bad = good;
        putLe16(bad.data() + kMarkerTextLengthOffset, length);
        EXPECT_FALSE(decodeMarker(bad.data(), bad.size(), &out)) << length;
    }
    std::vector<uint8_t> bad = good;
    putLe32(bad.data() + kTypeOffset, kTypeTruth);
    EXPECT_FALSE(decodeMarker(bad.data(), bad.size(), &out));
}

}  // namespace
}  // namespace recordingformat
