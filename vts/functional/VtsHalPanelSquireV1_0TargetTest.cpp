/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Conformance of every registered IPanelSquire instance, through the interface alone: client
 * records, the death link, access levels, record preparation and the shared buffer, the
 * configuration, commands, and sessions handed from one client process to another.
 *
 * Some tests need a second client process: the test runs itself again as that client
 * ("--client ROLE INSTANCE"), which reports on its stdout and lives until its stdin closes or
 * it is killed.
 */

#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/ServiceManagement.h>
#include <hidlmemory/mapping.h>
#include <poll.h>
#include <recordingformat/Layout.h>
#include <recordingformat/Packets.h>
#include <recordingformat/SharedRing.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TestPlatform.h"

// GtestPrinter.h came with getAllHalInstanceNames (Android 11): where the headers have neither,
// the instances come from the manager's manifest listing and the test names its own.
#if __has_include(<hidl/GtestPrinter.h>)
#include <hidl/GtestPrinter.h>
#define PANELSQUIRE_VTS_HAS_INSTANCE_HELPERS 1
#else
#include <cctype>
#endif

namespace panelsquire_vts {
namespace {

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hidl::memory::V1_0::IMemory;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquireCallback;

// The service's own result codes.
constexpr int32_t RESULT_SUCCESS = 0;
constexpr int32_t RESULT_FAILURE = 0x40000000;
constexpr int32_t RESULT_INVALID_COMMAND = 0x40000005;
constexpr int32_t RESULT_INVALID_STATE = 0x4000000B;
constexpr int32_t RESULT_INVALID_PARAMETER = 0x40000018;
constexpr int32_t RESULT_NO_RESOURCE = 0x40000019;

constexpr int32_t OUTPUT_DUMP_FILE = 0;
constexpr int32_t OUTPUT_LIVE = 1;
constexpr int32_t OUTPUT_ROLLING_LOG = 2;

constexpr auto kWait = std::chrono::seconds(10);
constexpr const char* kClientFlag = "--client";

// Only a token for the life of this process: the service never calls it.
class LifeToken : public IPanelSquireCallback {};

int32_t resultOf(const Return<int32_t>& answer) {
    EXPECT_TRUE(answer.isOk()) << answer.description();
    return answer.isOk() ? static_cast<int32_t>(answer) : RESULT_FAILURE;
}

struct CommandAnswer {
    int32_t result = RESULT_FAILURE;
    std::string response;
};

CommandAnswer sendCommand(const sp<IPanelSquire>& service, const std::string& request) {
    CommandAnswer answer;
    Return<void> status =
            service->sendCommand(request, [&](int32_t result, const hidl_string& response) {
                answer.result = result;
                answer.response = response;
            });
    EXPECT_TRUE(status.isOk()) << status.description();
    return answer;
}

struct SessionAnswer {
    int32_t result = RESULT_FAILURE;
    int32_t id = -1;
};

SessionAnswer saveSession(const sp<IPanelSquire>& service) {
    SessionAnswer answer;
    Return<void> status = service->saveSession([&](int32_t result, int32_t id) {
        answer.result = result;
        answer.id = id;
    });
    EXPECT_TRUE(status.isOk()) << status.description();
    return answer;
}

struct ConfigBlock {
    int32_t count = -1;
    std::vector<uint8_t> data;
};

ConfigBlock getConfigData(const sp<IPanelSquire>& service) {
    ConfigBlock block;
    Return<void> status = service->getConfigData([&](int32_t count, const hidl_vec<uint8_t>& data) {
        block.count = count;
        block.data = data;
    });
    EXPECT_TRUE(status.isOk()) << status.description();
    return block;
}

// A second client process: this test binary run as "--client ROLE INSTANCE". Killed and
// reaped when the object goes.
class ClientProcess {
  public:
    ~ClientProcess() {
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            waitForExit();
        }
        if (mStdin >= 0) ::close(mStdin);
        if (mStdout >= 0) ::close(mStdout);
    }

    bool start(const std::string& role, const std::string& instance) {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        // Everything the child needs is made before fork: after it only exec-safe calls.
        std::vector<std::string> args{"/proc/self/exe", kClientFlag, role, instance};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        mPid = fork();
        if (mPid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        mStdin = in[1];
        mStdout = out[0];
        return mPid > 0;
    }

    pid_t pid() const { return mPid; }

    // The next line the client printed; empty when it printed none in time.
    std::string readLine() {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        std::string line;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{mStdout, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char c;
            if (read(mStdout, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return std::string();
    }

    // Lets the client finish on its own: it exits once its stdin closes.
    void release() {
        ::close(mStdin);
        mStdin = -1;
    }

    void killNow() { kill(mPid, SIGKILL); }

    // Its exit status; -1 for a death by signal or a client still running after the wait.
    int waitForExit() {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pid_t reaped = waitpid(mPid, &status, WNOHANG);
            if (reaped == mPid) {
                mPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

  private:
    pid_t mPid = -1;
    int mStdin = -1;
    int mStdout = -1;
};

class PanelSquireHidlTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        mService = IPanelSquire::getService(GetParam());
        ASSERT_NE(nullptr, mService) << "no service for instance " << GetParam();
    }

    void TearDown() override {
        // Leave no recording running for the next test.
        if (mService != nullptr) {
            mService->stopRecord();
            mService->close();
        }
    }

    void openWithToken() {
        ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->open()));
        ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->registerCallback(new LifeToken())));
    }

    sp<IPanelSquire> mService;
};

TEST_P(PanelSquireHidlTest, OpenAndCloseAlwaysSucceedAndMayRepeat) {
    EXPECT_EQ(RESULT_SUCCESS, resultOf(mService->open()));
    EXPECT_EQ(RESULT_SUCCESS, resultOf(mService->open()));
    EXPECT_EQ(RESULT_SUCCESS, resultOf(mService->close()));
    EXPECT_EQ(RESULT_SUCCESS, resultOf(mService->close()));
    // The record stays after close: its settings can still be made.
    EXPECT_EQ(RESULT_SUCCESS, resultOf(mService->setRecordOutput(OUTPUT_DUMP_FILE)));
}

TEST_P(PanelSquireHidlTest, CallbackNeedsAnObject) {
    openWithToken();
    EXPECT_EQ(RESULT_FAILURE, resultOf(mService->registerCallback(nullptr)));
    EXPECT_EQ(RESULT_SUCCESS, resultOf(mService->registerCallback(new LifeToken())));
    EXPECT_EQ(RESULT_SUCCESS, resultOf(mService->unregisterCallback()));
}

TEST_P(PanelSquireHidlTest, ClientWithoutARecordIsRefused) {
    // A fresh process: this one's record stays for the life of the process once opened.
    ClientProcess stranger;
    ASSERT_TRUE(stranger.start("stranger", GetParam()));
    const std::string noResource = std::to_string(RESULT_NO_RESOURCE);
    EXPECT_EQ("registerCallback " + noResource, stranger.readLine());
    EXPECT_EQ("setAuth " + noResource, stranger.readLine());
    EXPECT_EQ("setRecordOutput " + noResource, stranger.readLine());
    EXPECT_EQ("prepareRecord " + noResource, stranger.readLine());
    stranger.release();
    EXPECT_EQ(0, stranger.waitForExit());
}

TEST_P(PanelSquireHidlTest, AccessLevelIsCheckedAndReachesTheController) {
    openWithToken();
    struct Case {
        const char* text;
        int32_t result;
    };
    const Case cases[] = {
            {"", RESULT_FAILURE},
            {"token", RESULT_FAILURE},
            {"Token=1", RESULT_FAILURE},
            {"=1", RESULT_FAILURE},
            {"token=256", RESULT_INVALID_PARAMETER},
            {"token=-1", RESULT_INVALID_PARAMETER},
            {"token=255", RESULT_SUCCESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, resultOf(mService->setAuth(c.text))) << '"' << c.text << '"';
    }

    // A command of a higher level than the caller's is refused; at 255 it runs.
    const std::string selfTest = R"({"debugCommand":{"action":"selfTest"}})";
    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->setAuth("token=0")));
    EXPECT_NE(RESULT_SUCCESS, sendCommand(mService, selfTest).result);
    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->setAuth("token=255")));
    EXPECT_EQ(RESULT_SUCCESS, sendCommand(mService, selfTest).result);
}

TEST_P(PanelSquireHidlTest, RecordPreparationNeedsAnOutput) {
    openWithToken();
    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->setRecordOutput(-1)));
    EXPECT_EQ(RESULT_INVALID_PARAMETER, resultOf(mService->prepareRecord()));

    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->setRecordOutput(OUTPUT_DUMP_FILE)));
    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->prepareRecord()));
    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->startRecord()));
    EXPECT_EQ(RESULT_SUCCESS, resultOf(mService->stopRecord()));
    // The same logger prepares again, for another output too.
    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->setRecordOutput(OUTPUT_ROLLING_LOG)));
    EXPECT_EQ(RESULT_SUCCESS, resultOf(mService->prepareRecord()));
}

TEST_P(PanelSquireHidlTest, FramesOfThePreparedRecordArriveWholeInTheSharedBuffer) {
    openWithToken();
    const uint32_t packetSize = mService->getRecordPacketSize();

    const uint64_t size = 1 << 20;
    hidl_memory memory = allocateSharedBuffer(size);
    ASSERT_TRUE(memory.valid());
    sp<IMemory> mapped = ::android::hardware::mapMemory(memory);
    ASSERT_NE(nullptr, mapped);
    void* region = mapped->getPointer();
    recordingformat::initSharedRingHeader(region, size);

    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->setRecordOutput(OUTPUT_LIVE)));
    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->prepareRecord()));
    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->setSharedMemory(memory)));
    recordingformat::SharedRingFollower ring(region);
    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->startRecord()));

    std::vector<uint8_t> frame;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (ring.next(&frame) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(RESULT_SUCCESS, resultOf(mService->stopRecord()));

    // A whole frame packet of the size the service answers, well-formed for its own shape.
    ASSERT_EQ(packetSize, frame.size()) << "no whole frame in the shared buffer";
    recordingformat::FrameHeader header;
    EXPECT_TRUE(recordingformat::decodeFrameHeader(frame.data(), frame.size(), &header));
    EXPECT_EQ(packetSize, recordingformat::framePacketSize(header.rows, header.columns));
}

TEST_P(PanelSquireHidlTest, ConfigDataReadBackIsWhatWasWritten) {
    ConfigBlock before = getConfigData(mService);
    ASSERT_GT(before.count, 0);
    ASSERT_EQ(static_cast<size_t>(before.count), before.data.size());

    EXPECT_EQ(0, resultOf(mService->setConfigData(before.data)));
    ConfigBlock after = getConfigData(mService);
    EXPECT_EQ(before.data, after.data);

    // A block that is too short is refused and changes nothing.
    std::vector<uint8_t> cut(before.data.begin(), before.data.begin() + before.data.size() / 2);
    EXPECT_NE(0, resultOf(mService->setConfigData(cut)));
    EXPECT_EQ(before.data, getConfigData(mService).data);
}

TEST_P(PanelSquireHidlTest, DebugAndPropertyCommandsAnswer) {
    openWithToken();
    CommandAnswer info = sendCommand(mService, R"({"debugCommand":{"action":"info"}})");
    EXPECT_EQ(RESULT_SUCCESS, info.result) << info.response;
    EXPECT_NE(std::string::npos, info.response.find("\"response\"")) << info.response;

    CommandAnswer property =
            sendCommand(mService, R"({"propertyCommand":{"request":{"action":"setRollingLogSize",)"
                                  R"("parameters":{"numOfElements":1,"values":[1048576]}}}})");
    EXPECT_EQ(RESULT_SUCCESS, property.result) << property.response;
    EXPECT_NE(std::string::npos, property.response.find("\"outString\":true")) << property.response;

    EXPECT_EQ(RESULT_INVALID_COMMAND, sendCommand(mService, R"({"otherCommand":{}})").result);
}

TEST_P(PanelSquireHidlTest, SavedSessionOutlivesItsClientAndIsRestoredByAnother) {
    ClientProcess saver;
    ASSERT_TRUE(saver.start("save", GetParam()));
    const std::string line = saver.readLine();
    ASSERT_EQ("saved " + std::to_string(saver.pid()), line);
    const int32_t sessionId = saver.pid();

    saver.killNow();
    EXPECT_EQ(-1, saver.waitForExit());

    openWithToken();
    // The dead client's session is still saved: no second rolling log may be prepared.
    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->setRecordOutput(OUTPUT_ROLLING_LOG)));
    EXPECT_EQ(RESULT_INVALID_STATE, resultOf(mService->prepareRecord()));

    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->restoreSession(sessionId)));
    // Taken over once: the session is gone from under its old id, and recording here.
    EXPECT_EQ(RESULT_FAILURE, resultOf(mService->restoreSession(sessionId)));
    SessionAnswer saved = saveSession(mService);
    EXPECT_EQ(RESULT_SUCCESS, saved.result);
    EXPECT_EQ(getpid(), saved.id);
    EXPECT_EQ(RESULT_SUCCESS, resultOf(mService->restoreSession(getpid())));
    EXPECT_EQ(RESULT_SUCCESS, resultOf(mService->stopRecord()));
}

TEST_P(PanelSquireHidlTest, KilledClientLeavesNothingBehindAndOthersAreServed) {
    ClientProcess recorder;
    ASSERT_TRUE(recorder.start("record", GetParam()));
    ASSERT_EQ("recording " + std::to_string(recorder.pid()), recorder.readLine());
    const int32_t pid = recorder.pid();
    recorder.killNow();
    EXPECT_EQ(-1, recorder.waitForExit());

    // Its record was never saved: nobody can take it over.
    openWithToken();
    EXPECT_EQ(RESULT_FAILURE, resultOf(mService->restoreSession(pid)));

    // The service goes on serving this process and new ones.
    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->setRecordOutput(OUTPUT_ROLLING_LOG)));
    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->prepareRecord()));
    ASSERT_EQ(RESULT_SUCCESS, resultOf(mService->startRecord()));
    EXPECT_EQ(RESULT_SUCCESS, resultOf(mService->stopRecord()));

    ClientProcess next;
    ASSERT_TRUE(next.start("record", GetParam()));
    EXPECT_EQ("recording " + std::to_string(next.pid()), next.readLine());
    next.release();
    EXPECT_EQ(0, next.waitForExit());
}

#if defined(PANELSQUIRE_VTS_HAS_INSTANCE_HELPERS)
std::vector<std::string> instanceNames() {
    return ::android::hardware::getAllHalInstanceNames(IPanelSquire::descriptor);
}

std::string instanceTestName(const testing::TestParamInfo<std::string>& info) {
    return ::android::hardware::PrintInstanceNameToString(info);
}
#else
std::vector<std::string> instanceNames() {
    std::vector<std::string> names;
    sp<::android::hidl::manager::V1_2::IServiceManager> manager =
            ::android::hardware::defaultServiceManager1_2();
    if (manager == nullptr) return names;
    manager->listManifestByInterface(IPanelSquire::descriptor,
                                     [&](const hidl_vec<hidl_string>& instances) {
                                         for (const hidl_string& name : instances) {
                                             names.push_back(name);
                                         }
                                     });
    return names;
}

// A test's name may hold only letters, digits and underscores.
std::string instanceTestName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}
#endif

// googletest 1.11 and later: a device without the HAL is no failure.
#if defined(GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST)
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PanelSquireHidlTest);
#endif
INSTANTIATE_TEST_SUITE_P(PerInstance, PanelSquireHidlTest, testing::ValuesIn(instanceNames()),
                         instanceTestName);

void waitForStdinToClose() {
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
}

// A client that never opens: prints each call's result as "<method> <result>".
int runStranger(const sp<IPanelSquire>& service) {
    auto report = [](const char* method, const Return<int32_t>& answer) {
        printf("%s %d\n", method, answer.isOk() ? static_cast<int32_t>(answer) : RESULT_FAILURE);
    };
    report("registerCallback", service->registerCallback(new LifeToken()));
    report("setAuth", service->setAuth("token=1"));
    report("setRecordOutput", service->setRecordOutput(OUTPUT_DUMP_FILE));
    report("prepareRecord", service->prepareRecord());
    fflush(stdout);
    waitForStdinToClose();
    return 0;
}

// The second client process. "stranger" as above; "record" and "save" print one line once
// their recording runs (saved, for "save"), then wait for stdin to close; they exit 0 after a
// clean stop, 1 when a step failed.
int runClient(const std::string& role, const std::string& instance) {
    sp<IPanelSquire> service = IPanelSquire::getService(instance);
    if (service == nullptr) return 1;
    if (role == "stranger") return runStranger(service);
    const bool rollingLog = role == "save";
    auto ok = [](const Return<int32_t>& answer) {
        return answer.isOk() && static_cast<int32_t>(answer) == RESULT_SUCCESS;
    };
    if (!ok(service->open()) || !ok(service->registerCallback(new LifeToken())) ||
        !ok(service->setRecordOutput(rollingLog ? OUTPUT_ROLLING_LOG : OUTPUT_DUMP_FILE)) ||
        !ok(service->prepareRecord()) || !ok(service->startRecord())) {
        return 1;
    }
    if (rollingLog) {
        int32_t result = RESULT_FAILURE;
        int32_t id = -1;
        service->saveSession([&](int32_t code, int32_t session) {
            result = code;
            id = session;
        });
        if (result != RESULT_SUCCESS) return 1;
        printf("saved %d\n", id);
    } else {
        printf("recording %d\n", getpid());
    }
    fflush(stdout);
    waitForStdinToClose();
    return ok(service->stopRecord()) && ok(service->close()) ? 0 : 1;
}

}  // namespace
}  // namespace panelsquire_vts

int main(int argc, char** argv) {
    panelsquire_vts::connectToServices();
    if (argc == 4 && strcmp(argv[1], panelsquire_vts::kClientFlag) == 0) {
        return panelsquire_vts::runClient(argv[2], argv[3]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
