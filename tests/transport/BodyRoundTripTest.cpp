/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Bodies of every shape sent and received over a socket pair: small ones in the record, large
 * ones built in their memfd as they are written, with fields before and after the large
 * blocks, and a received block that outlives its receive buffer's next message.
 */

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "transport/Message.h"
#include "transport/Parcel.h"

namespace panelsquire_test {
namespace {

using ::android::base::unique_fd;
using ::android::hardware::hidl_vec;
using ::android::hardware::transport::kMaxInlineBody;
using ::android::hardware::transport::ParcelReader;
using ::android::hardware::transport::ParcelWriter;
using ::android::hardware::transport::ReceiveBuffer;
using ::android::hardware::transport::ReceiveResult;

hidl_vec<uint8_t> blockOf(size_t size, uint8_t seed) {
    hidl_vec<uint8_t> block(size);
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
    return block;
}

bool same(const hidl_vec<uint8_t>& a, const hidl_vec<uint8_t>& b) {
    return a.size() == b.size() && (a.size() == 0 || memcmp(a.data(), b.data(), a.size()) == 0);
}

struct Pair {
    unique_fd sender;
    unique_fd receiver;
};

Pair socketPair() {
    int ends[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends));
    return Pair{unique_fd(ends[0]), unique_fd(ends[1])};
}

// One field of a body: a marker number, a copied block or a borrowed block.
struct Field {
    enum Kind { kNumber, kCopied, kBorrowed } kind;
    size_t size;  // of a block
};

struct BodyCase {
    const char* name;
    std::vector<Field> fields;
};

const std::vector<BodyCase> kBodies = {
        {"small, in the record", {{Field::kNumber, 0}, {Field::kCopied, 100}}},
        {"copied block just past a record",
         {{Field::kNumber, 0}, {Field::kCopied, kMaxInlineBody - 4}, {Field::kNumber, 0}}},
        {"fields after a large copied block",
         {{Field::kNumber, 0}, {Field::kCopied, 1 << 20}, {Field::kNumber, 0}, {Field::kCopied, 10}}},
        {"borrowed then copied",
         {{Field::kBorrowed, 1 << 20}, {Field::kNumber, 0}, {Field::kCopied, 1 << 20}}},
        {"copied then borrowed",
         {{Field::kCopied, 1 << 20}, {Field::kBorrowed, 3 << 18}, {Field::kNumber, 0}}},
        {"two large copied blocks", {{Field::kCopied, 1 << 20}, {Field::kCopied, 1 << 20}}},
};

TEST(BodyRoundTripTest, EveryFieldArrivesInOrderWhereverTheBodyTravels) {
    for (const BodyCase& body : kBodies) {
        SCOPED_TRACE(body.name);
        std::vector<hidl_vec<uint8_t>> blocks;
        for (size_t i = 0; i < body.fields.size(); ++i) {
            blocks.push_back(blockOf(body.fields[i].size, static_cast<uint8_t>(i)));
        }
        ParcelWriter writer;
        for (size_t i = 0; i < body.fields.size(); ++i) {
            switch (body.fields[i].kind) {
                case Field::kNumber:
                    writer.writeInt32(static_cast<int32_t>(1000 + i));
                    break;
                case Field::kCopied: {
                    // Gone once written, as a callback's block is after it returns.
                    hidl_vec<uint8_t> lent = blocks[i];
                    writer.writeBytes(lent);
                    break;
                }
                case Field::kBorrowed:
                    writer.writeBorrowedBytes(blocks[i]);
                    break;
            }
        }
        ASSERT_TRUE(writer.ok());

        Pair pair = socketPair();
        // Sent twice: the second send carries the same bytes as the first.
        for (int send = 0; send < 2; ++send) {
            SCOPED_TRACE(send);
            ASSERT_EQ(0, sendMessage(pair.sender.get(), 42, writer));
            ReceiveBuffer buffer;
            uint32_t code = 0;
            ParcelReader reader;
            ASSERT_EQ(ReceiveResult::kOk,
                      buffer.receive(
                              pair.receiver.get(), [](uint32_t) { return uint64_t(1) << 26; },
                              &code, &reader));
            EXPECT_EQ(42u, code);
            for (size_t i = 0; i < body.fields.size(); ++i) {
                if (body.fields[i].kind == Field::kNumber) {
                    int32_t number = 0;
                    ASSERT_TRUE(reader.readInt32(&number));
                    EXPECT_EQ(static_cast<int32_t>(1000 + i), number);
                    continue;
                }
                hidl_vec<uint8_t> got;
                ASSERT_TRUE(reader.readBytes(&got));
                EXPECT_TRUE(same(got, blocks[i])) << "field " << i;
            }
            EXPECT_TRUE(reader.consumedAll());
        }
    }
}

TEST(BodyRoundTripTest, HeldBlockOutlivesTheNextMessageOfItsBuffer) {
    Pair pair = socketPair();
    const hidl_vec<uint8_t> large = blockOf(1 << 20, 5);
    ParcelWriter first;
    first.writeBytes(large);
    ASSERT_EQ(0, sendMessage(pair.sender.get(), 1, first));
    ParcelWriter second;
    second.writeBytes(blockOf(2 << 20, 9));
    ASSERT_EQ(0, sendMessage(pair.sender.get(), 2, second));

    auto any = [](uint32_t) { return uint64_t(1) << 26; };
    ReceiveBuffer buffer;
    uint32_t code = 0;
    ParcelReader reader;
    ASSERT_EQ(ReceiveResult::kOk, buffer.receive(pair.receiver.get(), any, &code, &reader));
    hidl_vec<uint8_t> held;
    std::shared_ptr<const void> holder;
    ASSERT_TRUE(reader.readBytesHeld(&held, &holder));
    ASSERT_NE(nullptr, holder) << "a large block is read where it arrived";
    reader = ParcelReader();

    // The buffer moves on to a larger body, and lets go of its own share of the first.
    ASSERT_EQ(ReceiveResult::kOk, buffer.receive(pair.receiver.get(), any, &code, &reader));
    buffer.release();
    EXPECT_TRUE(same(held, large));

    // A small body lives in the buffer's record, which the next message overwrites: it is
    // copied.
    ParcelWriter small;
    small.writeBytes(blockOf(64, 3));
    ASSERT_EQ(0, sendMessage(pair.sender.get(), 3, small));
    ASSERT_EQ(ReceiveResult::kOk, buffer.receive(pair.receiver.get(), any, &code, &reader));
    hidl_vec<uint8_t> copied;
    std::shared_ptr<const void> none;
    ASSERT_TRUE(reader.readBytesHeld(&copied, &none));
    EXPECT_EQ(nullptr, none);
    ASSERT_EQ(0, sendMessage(pair.sender.get(), 4, second));
    ASSERT_EQ(ReceiveResult::kOk, buffer.receive(pair.receiver.get(), any, &code, &reader));
    EXPECT_TRUE(same(copied, blockOf(64, 3)));
}

}  // namespace
}  // namespace panelsquire_test
