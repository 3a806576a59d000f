/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A malformed message drops its own connection, closes the descriptors it carried, and
 * leaves the service serving everyone else.
 */

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "interface/PanelSquireTransactions.h"
#include "tests/transport/TransportFixture.h"
#include "transport/Message.h"
#include "transport/Parcel.h"

namespace panelsquire_test {
namespace {

using android::base::unique_fd;
using android::hardware::transport::kFlagBodyInFd;
using android::hardware::transport::kMaxFds;
using android::hardware::transport::kMaxInlineBody;
using android::hardware::transport::MessageHeader;
using android::hardware::transport::ParcelWriter;
namespace calls = ::vendor::orv::hardware::glintpad::panelsquire::V1_0;

// Sends hand-built, defective wire records to a running service over a raw socket and checks that
// it closes that connection without replying. withHeader and call produce a RawMessage, sendRaw
// puts it on the socket with its descriptors, and expectDroppedAndOthersServed judges the outcome
// from both sides: the bad connection ends, while a proxy connected before it and one connected
// after it still get answers. The tests differ in where the defect lies: the record, the
// descriptors sent along, the shared memory handed over, or a body passed in a descriptor.
// Descriptors in a RawMessage are borrowed, so their owner must keep them open until sendRaw
// returns.
struct RawMessage {
    std::vector<uint8_t> record;  // header and inline body as they go on the wire
    std::vector<int> fds;         // sent along, not owned
};

// declaredSize is written as given and not compared with body, so a case can make the two
// disagree: a declared size of 100 with a 10 byte body gives a record of the header plus 10 bytes
// that claims 100.
RawMessage withHeader(uint32_t code, uint64_t declaredSize, const std::vector<uint8_t>& body,
                      uint32_t flags = 0) {
    MessageHeader header{code, flags, declaredSize};
    RawMessage message;
    message.record.resize(sizeof(header) + body.size());
    memcpy(message.record.data(), &header, sizeof(header));
    if (!body.empty()) memcpy(message.record.data() + sizeof(header), body.data(), body.size());
    return message;
}

// Declares the true size of the arguments, which leaves their content, or the method they are sent
// to, as the only thing wrong.
RawMessage call(uint32_t code, const ParcelWriter& body) {
    return withHeader(code, body.data().size(), body.data());
}

// Takes the record as it stands, so nothing on the sending side corrects or rejects it. The kernel
// gives the receiver its own duplicates of the descriptors; the sender's stay open and still
// belong to the caller.
bool sendRaw(int socket, const RawMessage& message) {
    iovec part{const_cast<uint8_t*>(message.record.data()), message.record.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * message.fds.size()));
    // CMSG_SPACE(0) is not zero, so the control buffer exists even without descriptors; it is
    // attached only when there is something to carry.
    if (!message.fds.empty()) {
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        cmsghdr* cmsg = CMSG_FIRSTHDR(&header);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int) * message.fds.size());
        memcpy(CMSG_DATA(cmsg), message.fds.data(), sizeof(int) * message.fds.size());
    }
    // Comparing with the record's size lets an empty record succeed, since sendmsg then returns 0.
    // MSG_NOSIGNAL turns a connection that is already closed into a false result instead of a
    // SIGPIPE that would end the test process.
    return sendmsg(socket, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(message.record.size());
}

// True when the service closed the connection, no reply first: an end of stream, or a reset
// when it closed with the message unread.
bool dropped(int socket) {
    pollfd waiting{socket, POLLIN, 0};
    // poll reports a hangup even though only POLLIN is asked for, so a close wakes it at once.
    // Running out of time counts as not dropped.
    if (poll(&waiting, 1, static_cast<int>(kGenerousWait.count())) != 1) return false;
    char byte;
    ssize_t got = recv(socket, &byte, 1, 0);
    // A reply makes recv return 1, which is neither case and so gives false.
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

// True when nothing holds the write end of the pipe any more.
bool writeEndClosed(int readEnd) {
    // Works only after the caller has closed its own write end, as that one would keep the pipe
    // open too. Nobody writes to the pipe, so the sole event to wait for is the hangup, after
    // which read returns 0.
    pollfd waiting{readEnd, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(kGenerousWait.count())) != 1) return false;
    char byte;
    return read(readEnd, &byte, 1) == 0;
}

// Any failing step gives back an invalid descriptor, which callers can check with ok(). Without
// the seal the file can still be cut down by whoever holds a descriptor to it.
unique_fd memfdOfSize(size_t size, bool sealed) {
    unique_fd fd(memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.ok() || ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return unique_fd();
    if (sealed && fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK) != 0) return unique_fd();
    return fd;
}

// The size is only a claim made in the body and may differ from that of the real file. The body
// announces one descriptor but does not contain it: the caller must add exactly one to the
// message's fds.
ParcelWriter memoryArguments(uint64_t size) {
    ParcelWriter body;
    body.writeString("memfd");
    body.writeUint64(size);
    body.writeBool(true);
    body.writeInt32(1);  // fds
    body.writeInt32(0);  // ints
    return body;
}

class MalformedMessageTest : public TransportTest {
  protected:
    // The bystander connects before the bad message goes out, so its later call shows that an
    // existing connection survived. The last call uses a new proxy and shows that the service
    // still accepts connections. Expected results follow from the arguments: (4, 5) gives 4 * 1000
    // + 5 = 4005 and (1, 2) gives 1002. A failed ASSERT leaves only this helper, so a calling loop
    // goes on to its next case.
    void expectDroppedAndOthersServed(const RawMessage& message) {
        sp<IPanelSquire> bystander = connectProxy();
        ASSERT_NE(nullptr, bystander);
        unique_fd socket = rawConnection();
        ASSERT_TRUE(socket.ok());
        ASSERT_TRUE(sendRaw(socket.get(), message));
        EXPECT_TRUE(dropped(socket.get()));
        EXPECT_EQ(4005, int32_t(bystander->sendEvent(4, 5)));
        EXPECT_EQ(1002, int32_t(connectProxy()->sendEvent(1, 2)));
    }
};

// The message is built when its case runs, and builders that capture by reference need the test's
// writers to be alive until then.
struct Case {
    const char* name;
    std::function<RawMessage()> build;
};

TEST_F(MalformedMessageTest, EachKindDropsOnlyItsConnection) {
    ParcelWriter event;
    event.writeInt32(1);
    event.writeInt32(2);
    ParcelWriter halfEvent;
    // sendEvent takes two integers; the second is left out, so reading the arguments runs past the
    // end of the body.
    halfEvent.writeInt32(1);
    ParcelWriter leftOver;
    leftOver.writeInt32(99);
    ParcelWriter badFlag;
    badFlag.writeUint32(7);

    const std::vector<Case> cases = {
            {"shorter than a header",
             [] {
                 return RawMessage{{1, 2, 3, 4, 5, 6, 7, 8}, {}};
             }},
            {"body shorter than declared",
             [] { return withHeader(calls::kOpen, 100, std::vector<uint8_t>(10)); }},
            {"body longer than declared",
             [] { return withHeader(calls::kOpen, 0, std::vector<uint8_t>(4)); }},
            {"larger than a record may be",
             [] {
                 // The declared size matches the body here, so only the size of the whole record
                 // is at fault.
                 std::vector<uint8_t> body(kMaxInlineBody + 100);
                 return withHeader(calls::kSetConfigData, body.size(), body);
             }},
            {"unknown flags", [] { return withHeader(calls::kOpen, 0, {}, 0x80); }},
            {"unknown method", [] { return withHeader(999, 0, {}); }},
            {"arguments cut short", [&] { return call(calls::kSendEvent, halfEvent); }},
            {"bytes left over", [&] { return call(calls::kOpen, leftOver); }},
            {"a flag that is neither 0 nor 1",
             [&] { return call(calls::kRegisterCallback, badFlag); }},
            {"a string longer than the body",
             [] {
                 ParcelWriter body;
                 // Just the length is written: 1000 bytes are promised and none follow.
                 body.writeUint32(1000);
                 return call(calls::kSetRecordFile, body);
             }},
            {"a path over the method's maximum",
             [] {
                 ParcelWriter body;
                 // The string itself is well formed and one byte over the limit, which tests the
                 // method's own maximum and not the parsing.
                 body.writeString(std::string(calls::kMaxNameBytes + 1, 'a'));
                 return call(calls::kSetRecordFile, body);
             }},
            {"arguments on a method that takes none",
             [] { return withHeader(calls::kOpen, 4, std::vector<uint8_t>(4)); }},
            {"body in a descriptor without one",
             [] { return withHeader(calls::kOpen, kMaxInlineBody + 1, {}, kFlagBodyInFd); }},
    };
    for (const Case& malformed : cases) {
        SCOPED_TRACE(malformed.name);
        expectDroppedAndOthersServed(malformed.build());
    }
}

// A pipe makes leaked descriptors visible: its read end reaches end of file only when no copy of
// the write end is left in any process.
TEST_F(MalformedMessageTest, DescriptorsOfADroppedMessageAreClosed) {
    ParcelWriter event;
    event.writeInt32(1);
    event.writeInt32(2);
    struct FdCase {
        const char* name;
        RawMessage message;
        size_t fdCount;
    };
    const std::vector<FdCase> cases = {
            {"one descriptor on a call that takes none", call(calls::kSendEvent, event), 1},
            {"more descriptors than a message may carry", call(calls::kSendEvent, event),
             kMaxFds + 2},
            {"an empty record", RawMessage{}, 2},
            {"a record shorter than a header", RawMessage{{1, 2, 3}, {}}, 1},
            {"a body shorter than declared",
             withHeader(calls::kSendEvent, 100, std::vector<uint8_t>(8)), 1},
            {"an unknown method", withHeader(999, 0, {}), 1},
    };
    for (const FdCase& malformed : cases) {
        SCOPED_TRACE(malformed.name);
        int ends[2];
        ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
        unique_fd readEnd(ends[0]);
        unique_fd writeEnd(ends[1]);
        RawMessage message = malformed.message;
        // Repeats one descriptor number fdCount times; each entry arrives as a separate duplicate,
        // so a single one left open by the service keeps the pipe from ending.
        message.fds.assign(malformed.fdCount, writeEnd.get());
        expectDroppedAndOthersServed(message);
        // Must come before the check, or the test's own write end would hold the pipe open until
        // the wait runs out.
        writeEnd.reset();
        // The service's copies went with the connection.
        EXPECT_TRUE(writeEndClosed(readEnd.get()));
    }
}

// Touching a mapping beyond the end of its file raises SIGBUS. That could happen if the file is
// shorter than claimed, here 4096 bytes against 1048576, or if the sender can shrink it after its
// size was checked.
TEST_F(MalformedMessageTest, MemoryThatCouldFaultTheServiceIsRefused) {
    struct MemoryCase {
        const char* name;
        size_t fdSize;
        bool sealed;
        uint64_t claimed;
    };
    for (const MemoryCase& memory : {MemoryCase{"not sealed against shrinking", 4096, false, 4096},
                                     MemoryCase{"smaller than it claims", 4096, true, 1 << 20}}) {
        SCOPED_TRACE(memory.name);
        unique_fd fd = memfdOfSize(memory.fdSize, memory.sealed);
        ASSERT_TRUE(fd.ok());
        RawMessage message = call(calls::kSetSharedMemory, memoryArguments(memory.claimed));
        message.fds.push_back(fd.get());
        expectDroppedAndOthersServed(message);
    }
    // The same memory, sealed and as large as it says, is taken.
    unique_fd fd = memfdOfSize(4096, true);
    unique_fd socket = rawConnection();
    RawMessage message = call(calls::kSetSharedMemory, memoryArguments(4096));
    message.fds.push_back(fd.get());
    ASSERT_TRUE(sendRaw(socket.get(), message));
    // The counterpart to the refusals: it shows that they come from the seal and the size, not
    // from the way the message is put together.
    EXPECT_FALSE(dropped(socket.get()));
}

TEST_F(MalformedMessageTest, LargeBodyInAnUnfitDescriptorIsRefused) {
    struct LargeCase {
        const char* name;
        uint64_t declared;
        size_t fdSize;
        int seals;
    };
    const int sealed = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;
    // Ten bytes more than may travel inline, so a body of this size has to come in a descriptor.
    const uint64_t fits = kMaxInlineBody + 10;
    // Over the method's maximum, yet within what any message may carry: refused from the
    // header, before the body is mapped.
    const uint64_t overMaximum = 4 + calls::kMaxConfigDataBytes + 1;
    for (const LargeCase& large :
         {LargeCase{"smaller than declared", fits, fits - 1, sealed},
          LargeCase{"still writable", fits, fits, F_SEAL_SHRINK},
          LargeCase{"over the method's maximum", overMaximum, overMaximum, sealed}}) {
        SCOPED_TRACE(large.name);
        unique_fd fd(memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        ASSERT_TRUE(fd.ok());
        ASSERT_EQ(0, ftruncate(fd.get(), static_cast<off_t>(large.fdSize)));
        // Seals go on after the size is set, because F_SEAL_GROW would make the ftruncate fail.
        // The writable case gets only the shrink seal, which leaves its sender able to change the
        // bytes after they have been checked.
        ASSERT_EQ(0, fcntl(fd.get(), F_ADD_SEALS, large.seals));
        // The inline body stays empty; the flag says that the declared bytes are in the descriptor
        // added next.
        RawMessage message = withHeader(calls::kSetConfigData, large.declared, {}, kFlagBodyInFd);
        message.fds.push_back(fd.get());
        expectDroppedAndOthersServed(message);
    }
}

}  // namespace
}  // namespace panelsquire_test
