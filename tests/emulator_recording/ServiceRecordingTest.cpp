/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A client records through the service, loaded as a host loads it, into the emulated
 * framework: real frames on this host, read back packet by packet.
 */

#include <dlfcn.h>
#include <fcntl.h>
#include <hwbinder/CallingIdentityScope.h>
#include <hwbinder/IPCThreadState.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>
#include <cerrno>

#include <recordingformat/RecordingReader.h>
#include "tests/emulator_recording/RecordingFixture.h"

namespace glintPad {
namespace emulator {
namespace testing {
namespace {

using recordingformat::getLe32;
using recordingformat::RecordingSummary;
using recordingformat::summarizeRecording;

using ::android::sp;
using ::android::hardware::CallingIdentityScope;
using ::android::hardware::hidl_string;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;

// Tests call the service object directly in this process, so every call would come from one
// client; as() gives a call another process's identity where a test needs two.
class ServiceRecordingTest : public RecordingTest {
  protected:
    void SetUp() override {
        RecordingTest::SetUp();
        // RTLD_NOW makes an unresolved symbol fail here, where dlerror() can name it, instead of
        // at a later call. The handle is not closed, so the service's code stays mapped for as
        // long as its objects may live.
        void* library = dlopen(PANELSQUIRE_IMPL_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        using Fetch = IPanelSquire* (*)(const char*);
        auto fetch = reinterpret_cast<Fetch>(dlsym(library, "HIDL_FETCH_IPanelSquire"));
        ASSERT_NE(fetch, nullptr);
        // The raw pointer goes straight into a strong reference, which keeps the service alive
        // until TearDown() clears it.
        mService = fetch("default");
        ASSERT_NE(mService, nullptr);
    }
    void TearDown() override {
        // Let go of the service before the base fixture is torn down, the reverse of the order in
        // SetUp().
        mService.clear();
        RecordingTest::TearDown();
    }

    // A file that cannot be examined counts as 0 bytes, so a wait for it to grow also covers the
    // time before it exists.
    static off_t fileSize(const std::string& file) {
        struct stat st;
        return stat(file.c_str(), &st) == 0 ? st.st_size : 0;
    }

    // Runs fn as a call from pid.
    template <typename Fn>
    static int32_t as(int32_t pid, Fn fn) {
        // Must be a named local: it lasts until fn has returned, and a temporary would end before
        // the call.
        CallingIdentityScope identity(pid);
        return fn();
    }

    sp<IPanelSquire> mService;
};

// A second client beside this process: the service watches its callers' processes, so it is
// a process of its own, alive until the test is done with it.
class OtherClient {
  public:
    // The child blocks reading a pipe that nobody writes to. The parent holds the write end, and
    // closing it gives the child end of file, its signal to exit. If the pipe or the fork fails,
    // pid() is not positive, which the test checks.
    OtherClient() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        mPid = fork();
        if (mPid == 0) {
            ::close(fds[1]);
            char byte;
            // End of file returns 0 and ends the loop; only a read interrupted by a signal is
            // tried again.
            while (read(fds[0], &byte, 1) < 0 && errno == EINTR) {
            }
            // Leaves without running the exit handlers or flushing the stdio buffers copied from
            // the test process.
            _exit(0);
        }
        ::close(fds[0]);
        mRelease = fds[1];
    }
    ~OtherClient() {
        // Close before waiting: the child exits only at end of file, so waitpid() first would
        // block for good. The check on mPid matters too, since waitpid(-1) would reap any child of
        // this process.
        if (mRelease >= 0) ::close(mRelease);
        if (mPid > 0) waitpid(mPid, nullptr, 0);
    }
    // A copy would close the same descriptor and wait for the same child a second time.
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    int32_t pid() const { return mPid; }

  private:
    pid_t mPid = -1;
    int mRelease = -1;
};

TEST_F(ServiceRecordingTest, DumpFileHoldsTheServicesConfigurationPacketThenEveryFrame) {
    ASSERT_EQ(int32_t(mService->open()), 0);
    ASSERT_EQ(int32_t(mService->setRecordOutput(DataLogger::OUTPUT_DUMP_FILE)), 0);
    ASSERT_EQ(int32_t(mService->setRecordFile("service.rec")), 0);
    ASSERT_EQ(int32_t(mService->prepareRecord()), 0);
    const uint32_t packetSize = mService->getRecordPacketSize();
    ASSERT_GT(packetSize, recordingformat::kFrameNodesOffset);
    ASSERT_EQ(int32_t(mService->startRecord()), 0);
    // Frames come with truth and pipeline-state packets of varying size: count the frames
    // themselves rather than bytes.
    ASSERT_TRUE(waitFor([&] {
        // The file is read while it is still being written, so a pass may catch a packet half
        // done. That counts as not yet, and waitFor tries again.
        RecordingSummary sofar;
        return summarizeRecording(path("service.rec"), &sofar) == 0 && sofar.frames >= 30;
    }));
    ASSERT_EQ(int32_t(mService->stopRecord()), 0);
    ASSERT_EQ(int32_t(mService->close()), 0);

    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(path("service.rec"), &s), 0);
    ASSERT_GE(s.configuration.size(), 32u);
    const uint8_t* config = s.configuration.data();
    EXPECT_EQ(getLe32(config + 8), s.configuration.size());
    EXPECT_EQ(getLe32(config + 12), recordingformat::kConfigurationMagic);
    const uint32_t n = getLe32(config + 28);
    // The parameter bytes are padded to a multiple of four: for n = 10, p is 12, and the words at
    // 16 and 24 must then say 32 and 24.
    const uint32_t p = (n + 3) & ~3u;
    EXPECT_EQ(getLe32(config + 16), p + 20);
    EXPECT_EQ(getLe32(config + 24), p + 12);
    // The library reads the service's packet, and the controller's metadata inside it.
    ASSERT_TRUE(s.hasConfiguration);
    ASSERT_TRUE(s.configurationFields.hasMetadata);
    EXPECT_EQ(s.configurationFields.parameters.size(), n);
    EXPECT_GE(s.frames, 30u);
    EXPECT_EQ(s.frameSize, packetSize);
    EXPECT_FALSE(s.frameSizesVary);
    EXPECT_EQ(s.missingFrames, 0u);
    EXPECT_TRUE(s.hasEnd);
    // The end packet's own count must agree with the frames the reader found.
    EXPECT_EQ(s.end.framesWritten, s.frames);
}

TEST_F(ServiceRecordingTest, ClientHearsThatItsFileIsInUseOrExists) {
    OtherClient other;
    ASSERT_GT(other.pid(), 0);
    // Both are live processes: this one, which records, and the child, which asks for the same
    // file name.
    const int32_t clients[] = {getpid(), other.pid()};
    for (int32_t pid : clients) {
        as(pid, [&] { return int32_t(mService->open()); });
        ASSERT_EQ(as(pid, [&] { return int32_t(mService->setRecordOutput(0)); }), 0);
        ASSERT_EQ(as(pid, [&] { return int32_t(mService->setRecordFile("shared.rec")); }), 0);
    }
    ASSERT_EQ(as(clients[0], [&] { return int32_t(mService->prepareRecord()); }), 0);
    ASSERT_EQ(as(clients[0], [&] { return int32_t(mService->startRecord()); }), 0);
    // While the first client records, the name is in use; after it has stopped and closed, the
    // same request below gets -EEXIST, because the finished file remains.
    EXPECT_EQ(as(clients[1], [&] { return int32_t(mService->prepareRecord()); }), -EBUSY);
    EXPECT_NE(as(clients[1], [&] { return int32_t(mService->startRecord()); }), 0);
    ASSERT_TRUE(waitFor([&] { return fileSize(path("shared.rec")) > 4096; }));
    ASSERT_EQ(as(clients[0], [&] { return int32_t(mService->stopRecord()); }), 0);
    ASSERT_EQ(as(clients[0], [&] { return int32_t(mService->close()); }), 0);

    EXPECT_EQ(as(clients[1], [&] { return int32_t(mService->prepareRecord()); }), -EEXIST);
    as(clients[1], [&] { return int32_t(mService->close()); });
    // The refused attempts must have left the first client's recording whole: no gaps, and its end
    // packet in place.
    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(path("shared.rec"), &s), 0);
    EXPECT_GT(s.frames, 0u);
    EXPECT_EQ(s.missingFrames, 0u);
    EXPECT_TRUE(s.hasEnd);
}

TEST_F(ServiceRecordingTest, RollingLogTooSmallForItsHeadNeitherStartsNorLeavesAFile) {
    ASSERT_EQ(int32_t(mService->open()), 0);
    ASSERT_EQ(int32_t(mService->setRecordOutput(DataLogger::OUTPUT_ROLLING_LOG)), 0);
    ASSERT_EQ(int32_t(mService->setRecordFile("small.rec")), 0);
    // Starts as a failure, so the 0 checked after sendCommand() also proves that the callback ran
    // before the call returned.
    int32_t result = -1;
    mService->sendCommand(
            "{\"propertyCommand\":{\"request\":{\"action\":\"setRollingLogSize\","
            "\"parameters\":{\"numOfElements\":1,\"values\":[100]}}}}",
            [&](int32_t answer, const hidl_string&) { result = answer; });
    ASSERT_EQ(result, 0);
    // The 100 byte limit set above is refused at prepare; the start that follows must fail too and
    // leave no recording with the engine.
    EXPECT_EQ(int32_t(mService->prepareRecord()), -EFBIG);
    EXPECT_NE(int32_t(mService->startRecord()), 0);
    EXPECT_EQ(FrameEngine::instance().recordingCount(), 0u);
    mService->close();
    EXPECT_EQ(listDirectory(mDir), std::vector<std::string>{});
}

}  // namespace
}  // namespace testing
}  // namespace emulator
}  // namespace glintPad
