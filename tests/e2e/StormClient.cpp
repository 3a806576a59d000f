/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A client for the kill storm, meant to be killed at any moment:
 *   e2e_storm_client SOCKET_DIR record       records dump files one after another, sending
 *                                            commands meanwhile; linked or not, at random
 *   e2e_storm_client SOCKET_DIR save         records a level-0 rolling log, saves it, waits
 *   e2e_storm_client SOCKET_DIR restore ID   takes session ID over, records a moment, stops
 *   e2e_storm_client SOCKET_DIR command      sends commands and reads the configuration
 * Each step's answer is ignored: a storm client only has to keep the service busy. It ends by
 * itself after a bounded number of steps (exit 0), or at once when the service is gone.
 */

#include <hidl/HostTransport.h>
#include <unistd.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquireCallback;

namespace {

class Token : public IPanelSquireCallback {};

constexpr int kRecordings = 20;
constexpr int kCommands = 200;
constexpr const char* kDebugRequest = "{\"debugCommand\":{\"action\":\"info\"}}";

class StormClient {
  public:
    explicit StormClient(sp<IPanelSquire> service)
        : mService(std::move(service)), mRandom(static_cast<unsigned>(getpid())) {}

    int record() {
        openMaybeLinked();
        for (int i = 0; i < kRecordings; ++i) {
            mService->setRecordOutput(0);
            mService->setRecordFile("storm-" + std::to_string(getpid()) + "-" + std::to_string(i) +
                                    ".rec");
            mService->prepareRecord();
            mService->startRecord();
            for (int c = pick(4); c > 0; --c) command();
            pause(1, 8);
            mService->stopRecord();
            mService->close();
        }
        return 0;
    }

    int save() {
        openMaybeLinked();
        mService->setAuth("token=0");
        mService->setRecordOutput(2);
        mService->setRecordFile("storm-" + std::to_string(getpid()) + ".rec");
        // Only one session may be saved at a time: the others record all the same.
        mService->prepareRecord();
        mService->startRecord();
        mService->saveSession([](int32_t, int32_t) {});
        for (int c = 0; c < kCommands; ++c) {
            command();
            pause(2, 10);
        }
        return 0;
    }

    int restore(int32_t sessionId) {
        openMaybeLinked();
        mService->restoreSession(sessionId);
        if (pick(2) == 0) mService->registerCallback(new Token());
        pause(1, 20);
        mService->stopRecord();
        mService->close();
        return 0;
    }

    int commands() {
        openMaybeLinked();
        for (int c = 0; c < kCommands; ++c) {
            command();
            mService->getRecordPacketSize();
            mService->getConfigData([](int32_t, const hidl_vec<uint8_t>&) {});
        }
        return 0;
    }

  private:
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(mRandom); }

    void pause(int fromMs, int toMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(fromMs + pick(toMs - fromMs + 1)));
    }

    // One client in four never links its callback.
    void openMaybeLinked() {
        if (!mService->open().isOk()) exit(3);
        if (pick(4) != 0) mService->registerCallback(new Token());
    }

    void command() {
        if (!mService->sendCommand(kDebugRequest, [](int32_t, const hidl_string&) {}).isOk()) {
            exit(3);
        }
    }

    sp<IPanelSquire> mService;
    std::minstd_rand mRandom;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: e2e_storm_client SOCKET_DIR ROLE [ID]\n");
        return 2;
    }
    android::hardware::host::connectToSocketDir(argv[1]);
    sp<IPanelSquire> service = IPanelSquire::getService("PanelSquireService");
    if (service == nullptr) return 3;
    StormClient client(service);
    const std::string role = argv[2];
    if (role == "record") return client.record();
    if (role == "save") return client.save();
    if (role == "restore" && argc > 3) return client.restore(atoi(argv[3]));
    if (role == "command") return client.commands();
    return 2;
}
