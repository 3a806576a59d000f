/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A client records through the service, loaded as a host loads it, into the emulated
 * framework: real frames on this host, read back packet by packet.
 */

#include <dlfcn.h>
#include <sys/stat.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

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
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;

class ServiceRecordingTest : public RecordingTest {
  protected:
    void SetUp() override {
        RecordingTest::SetUp();
        void* library = dlopen(PANELSQUIRE_IMPL_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        using Fetch = IPanelSquire* (*)(const char*);
        auto fetch = reinterpret_cast<Fetch>(dlsym(library, "HIDL_FETCH_IPanelSquire"));
        ASSERT_NE(fetch, nullptr);
        mService = fetch("default");
        ASSERT_NE(mService, nullptr);
    }
    void TearDown() override {
        mService.clear();
        RecordingTest::TearDown();
    }

    static off_t fileSize(const std::string& file) {
        struct stat st;
        return stat(file.c_str(), &st) == 0 ? st.st_size : 0;
    }

    sp<IPanelSquire> mService;
};

TEST_F(ServiceRecordingTest, DumpFileHoldsTheServicesConfigurationPacketThenEveryFrame) {
    ASSERT_EQ(int32_t(mService->open()), 0);
    ASSERT_EQ(int32_t(mService->setRecordOutput(DataLogger::OUTPUT_DUMP_FILE)), 0);
    ASSERT_EQ(int32_t(mService->setRecordFile("service.rec")), 0);
    ASSERT_EQ(int32_t(mService->prepareRecord()), 0);
    const uint32_t packetSize = mService->getRecordPacketSize();
    ASSERT_GT(packetSize, recordingformat::kFrameNodesOffset);
    ASSERT_EQ(int32_t(mService->startRecord()), 0);
    ASSERT_TRUE(waitFor([&] { return fileSize(path("service.rec")) > 30 * off_t(packetSize); }));
    ASSERT_EQ(int32_t(mService->stopRecord()), 0);
    ASSERT_EQ(int32_t(mService->close()), 0);

    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(path("service.rec"), &s), 0);
    ASSERT_GE(s.configuration.size(), 32u);
    const uint8_t* config = s.configuration.data();
    EXPECT_EQ(getLe32(config + 8), s.configuration.size());
    EXPECT_EQ(getLe32(config + 12), recordingformat::kConfigurationMagic);
    const uint32_t n = getLe32(config + 28);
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
    EXPECT_EQ(s.end.framesWritten, s.frames);
}

}  // namespace
}  // namespace testing
}  // namespace emulator
}  // namespace glintPad
