/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A client process for the end-to-end tests: e2e_client SOCKET_DIR MODE [FILE].
 *   cycle            open, registerCallback, record a moment on output 0 into FILE, stop,
 *                    close; exit 0 when every step answered 0
 *   record-and-wait  open, registerCallback, start recording on output 0 into FILE, print
 *                    "recording <pid>", wait to be killed
 *   save-and-wait    the same on output 2, then saveSession; print "saved <id>", wait
 *   ring             record on output 1 into a shared ring it hands to the service, and
 *                    read frames the service wrote there; exit 0 when a frame was read whole
 *   prepare-and-restore FILE ID
 *                    open, registerCallback, prepare (not start) on output 0 into FILE, take
 *                    over the saved session ID, stop it and close; exit 0 when each answered 0
 * Every failure prints the failing step on stderr and exits 1.
 */

#include <hidl/HostTransport.h>
#include <hidlmemory/mapping.h>
#include <unistd.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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

bool startRecording(const sp<IPanelSquire>& service, int32_t output, const std::string& file) {
    return check("open", service->open()) &&
           check("registerCallback", service->registerCallback(new Token())) &&
           check("setRecordOutput", service->setRecordOutput(output)) &&
           (file.empty() || check("setRecordFile", service->setRecordFile(file))) &&
           check("prepareRecord", service->prepareRecord()) &&
           check("startRecord", service->startRecord());
}

[[noreturn]] void waitToBeKilled() {
    for (;;) pause();
}

// The shared ring's header, as the recording format describes it.
constexpr uint32_t kRingMagic = 0x47525350;
constexpr size_t kPublishedOffset = 32;
constexpr size_t kSlotSizeOffset = 16;
constexpr size_t kSlotCountOffset = 20;
constexpr size_t kHeaderSize = 64;

template <typename T>
T load(const uint8_t* region, size_t offset) {
    T value;
    memcpy(&value, region + offset, sizeof(value));
    return value;
}

int readRing(const sp<IPanelSquire>& service) {
    const uint64_t size = 1 << 20;
    hidl_memory memory = android::hardware::host::allocateSharedMemory(size);
    sp<IMemory> mapped = android::hardware::mapMemory(memory);
    if (mapped == nullptr) return 1;
    void* address = mapped->getPointer();
    uint8_t* region = static_cast<uint8_t*>(address);
    memcpy(region, &kRingMagic, sizeof(kRingMagic));
    memcpy(region + 8, &size, sizeof(size));

    if (!check("open", service->open()) ||
        !check("registerCallback", service->registerCallback(new Token())) ||
        !check("setRecordOutput", service->setRecordOutput(1)) ||
        !check("prepareRecord", service->prepareRecord()) ||
        !check("setSharedMemory", service->setSharedMemory(memory)) ||
        !check("startRecord", service->startRecord())) {
        return 1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool read = false;
    while (!read && std::chrono::steady_clock::now() < deadline) {
        auto published = reinterpret_cast<std::atomic<uint64_t>*>(region + kPublishedOffset);
        uint64_t newest = published->load(std::memory_order_acquire);
        uint32_t slotSize = load<uint32_t>(region, kSlotSizeOffset);
        uint32_t slotCount = load<uint32_t>(region, kSlotCountOffset);
        if (newest == 0 || slotSize == 0 || slotCount == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        uint8_t* slot = region + kHeaderSize + ((newest - 1) % slotCount) * slotSize;
        auto sequence = reinterpret_cast<std::atomic<uint64_t>*>(slot);
        uint64_t before = sequence->load(std::memory_order_acquire);
        uint32_t length = load<uint32_t>(slot, 8);
        uint32_t type = length >= 4 ? load<uint32_t>(slot, 16) : 0;
        uint64_t after = sequence->load(std::memory_order_acquire);
        // A whole frame packet: the slot's sequence did not move while it was read.
        read = before == newest && after == newest && type == 0x0000A001;
    }
    service->stopRecord();
    service->close();
    if (!read) fprintf(stderr, "e2e_client %d: no frame read from the ring\n", getpid());
    return read ? 0 : 1;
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
