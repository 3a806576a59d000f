/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A client process for the end-to-end tests: e2e_client SOCKET_DIR MODE [FILE].
 *   cycle            open, registerCallback, record a moment on output 0 into FILE, stop,
 *                    close; exit 0 when every step answered 0
 *   record-and-wait  open, registerCallback, start recording on output 0 into FILE, print
 *                    "recording <pid>", wait to be killed
 *   save-and-wait    the same on output 2, then saveSession; print "saved <id>", wait
 *   record-unlinked-and-wait
 *                    as record-and-wait, but without registerCallback
 *   ring             record on output 1 into a shared ring it hands to the service, and
 *                    read frames the service wrote there; exit 0 when a frame was read whole
 *   prepare-and-restore FILE ID
 *                    open, registerCallback, prepare (not start) on output 0 into FILE, take
 *                    over the saved session ID, stop it and close; exit 0 when each answered 0
 *   time-calls COUNT [PAUSE_MS]
 *                    COUNT small calls (getRecordPacketSize), PAUSE_MS apart; prints
 *                    "p50 <us> p99 <us> max <us>" of their times; exit 0 when each answered
 *   flood-commands CONNECTIONS
 *                    from CONNECTIONS connections of its own, sendCommand with a megabyte of
 *                    text after another on each; prints "flooding" once each was answered,
 *                    and goes on until killed
 * Every failure prints the failing step on stderr and exits 1.
 */

#include <hidl/HostTransport.h>
#include <hidlmemory/mapping.h>
#include <recordingformat/Packets.h>
#include <recordingformat/SharedRing.h>
#include <unistd.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "interface/PanelSquireProxy.h"
#include "transport/ClientChannel.h"
#include "transport/SocketDir.h"

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hardware::Return;
using ::android::hidl::memory::V1_0::IMemory;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquireCallback;

namespace {

class Token : public IPanelSquireCallback {};

bool check(const char* step, const Return<int32_t>& answer) {
    if (answer.isOk() && int32_t(answer) == 0) return true;
    fprintf(stderr, "e2e_client %d: %s answered %d (%s)\n", getpid(), step,
            answer.isOk() ? int32_t(answer) : 0, answer.description().c_str());
    return false;
}

bool startRecording(const sp<IPanelSquire>& service, int32_t output, const std::string& file,
                    bool link = true) {
    return check("open", service->open()) &&
           (!link || check("registerCallback", service->registerCallback(new Token()))) &&
           check("setRecordOutput", service->setRecordOutput(output)) &&
           (file.empty() || check("setRecordFile", service->setRecordFile(file))) &&
           check("prepareRecord", service->prepareRecord()) &&
           check("startRecord", service->startRecord());
}

[[noreturn]] void waitToBeKilled() {
    for (;;) pause();
}

int readRing(const sp<IPanelSquire>& service) {
    const uint64_t size = 1 << 20;
    hidl_memory memory = android::hardware::host::allocateSharedMemory(size);
    sp<IMemory> mapped = android::hardware::mapMemory(memory);
    if (mapped == nullptr) return 1;
    void* address = mapped->getPointer();
    recordingformat::initSharedRingHeader(address, size);

    if (!check("open", service->open()) ||
        !check("registerCallback", service->registerCallback(new Token())) ||
        !check("setRecordOutput", service->setRecordOutput(1)) ||
        !check("prepareRecord", service->prepareRecord()) ||
        !check("setSharedMemory", service->setSharedMemory(memory)) ||
        !check("startRecord", service->startRecord())) {
        return 1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    recordingformat::SharedRingFollower ring(address);
    std::vector<uint8_t> packet;
    recordingformat::FrameHeader frame;
    bool read = false;
    while (!read && std::chrono::steady_clock::now() < deadline) {
        if (ring.next(&packet) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        read = recordingformat::decodeFrameHeader(packet.data(), packet.size(), &frame);
    }
    service->stopRecord();
    service->close();
    if (!read) fprintf(stderr, "e2e_client %d: no frame read from the ring\n", getpid());
    return read ? 0 : 1;
}

int timeCalls(const sp<IPanelSquire>& service, int count, int pauseMs) {
    std::vector<int64_t> micros;
    for (int i = 0; i < count; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        const auto start = std::chrono::steady_clock::now();
        Return<uint32_t> size = service->getRecordPacketSize();
        const auto took = std::chrono::steady_clock::now() - start;
        if (!size.isOk()) {
            fprintf(stderr, "e2e_client %d: getRecordPacketSize: %s\n", getpid(),
                    size.description().c_str());
            return 1;
        }
        micros.push_back(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    }
    if (micros.empty()) return 1;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double share) {
        return micros[std::min(micros.size() - 1, static_cast<size_t>(share * micros.size()))];
    };
    printf("p50 %lld p99 %lld max %lld\n", static_cast<long long>(at(0.5)),
           static_cast<long long>(at(0.99)), static_cast<long long>(micros.back()));
    return 0;
}

[[noreturn]] void floodCommands(const std::string& socketDir, int connections) {
    const std::string name = android::hardware::transport::socketName(IPanelSquire::descriptor,
                                                                     "PanelSquireService");
    // The largest text a call takes, less room for the rest of the message.
    const std::string command = "{\"debugCommand\":{\"action\":\"info\",\"pad\":\"" +
                                std::string((1 << 20) - 256, 'x') + "\"}}";
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        sp<android::hardware::transport::ClientChannel> channel =
                android::hardware::transport::ClientChannel::connect(socketDir, name);
        if (channel == nullptr) {
            fprintf(stderr, "e2e_client %d: connection %d refused\n", getpid(), i);
            exit(1);
        }
        sp<IPanelSquire> client =
                new ::vendor::orv::hardware::glintpad::panelsquire::V1_0::PanelSquireProxy(channel);
        threads.emplace_back([&answered, &command, client] {
            for (;;) {
                Return<void> done = client->sendCommand(command, [](int32_t, const auto&) {});
                if (!done.isOk()) {
                    fprintf(stderr, "e2e_client %d: sendCommand: %s\n", getpid(),
                            done.description().c_str());
                    exit(1);
                }
                ++answered;
            }
        });
    }
    while (answered < connections) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    printf("flooding\n");
    fflush(stdout);
    for (std::thread& thread : threads) thread.join();
    exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: e2e_client SOCKET_DIR MODE [FILE]\n");
        return 2;
    }
    std::string mode = argv[2];
    std::string file = argc > 3 ? argv[3] : "";
    android::hardware::host::connectToSocketDir(argv[1]);
    sp<IPanelSquire> service = IPanelSquire::getService("PanelSquireService");
    if (service == nullptr) {
        fprintf(stderr, "e2e_client %d: no service\n", getpid());
        return 3;
    }

    if (mode == "cycle") {
        if (!startRecording(service, 0, file)) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return check("stopRecord", service->stopRecord()) && check("close", service->close()) ? 0
                                                                                              : 1;
    }
    if (mode == "record-and-wait") {
        if (!startRecording(service, 0, file)) return 1;
        printf("recording %d\n", getpid());
        fflush(stdout);
        waitToBeKilled();
    }
    if (mode == "record-unlinked-and-wait") {
        if (!startRecording(service, 0, file, false)) return 1;
        printf("recording %d\n", getpid());
        fflush(stdout);
        waitToBeKilled();
    }
    if (mode == "save-and-wait") {
        if (!startRecording(service, 2, file)) return 1;
        int32_t result = -1;
        int32_t sessionId = -1;
        service->saveSession([&](int32_t code, int32_t id) {
            result = code;
            sessionId = id;
        });
        if (result != 0) return 1;
        printf("saved %d\n", sessionId);
        fflush(stdout);
        waitToBeKilled();
    }
    if (mode == "ring") return readRing(service);
    if (mode == "flood-commands" && argc > 3) floodCommands(argv[1], atoi(argv[3]));
    if (mode == "time-calls" && argc > 3) {
        return timeCalls(service, atoi(argv[3]), argc > 4 ? atoi(argv[4]) : 0);
    }
    if (mode == "prepare-and-restore" && argc > 4) {
        const bool ok = check("open", service->open()) &&
                        check("registerCallback", service->registerCallback(new Token())) &&
                        check("setRecordOutput", service->setRecordOutput(0)) &&
                        check("setRecordFile", service->setRecordFile(file)) &&
                        check("prepareRecord", service->prepareRecord()) &&
                        check("restoreSession", service->restoreSession(atoi(argv[4]))) &&
                        check("stopRecord", service->stopRecord()) &&
                        check("close", service->close());
        return ok ? 0 : 1;
    }
    return 2;
}
