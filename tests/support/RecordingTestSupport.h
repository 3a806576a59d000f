/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Helpers for the recording tests: a fixture that opens and prepares clients, shared memory
 * backed by a real memfd, and a check for whether an address is still mapped.
 */

#ifndef PANELSQUIRE_TESTS_SUPPORT_RECORDINGTESTSUPPORT_H
#define PANELSQUIRE_TESTS_SUPPORT_RECORDINGTESTSUPPORT_H

#include <cutils/native_handle.h>
#include <gtest/gtest.h>
#include <hidl/HidlSupport.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "service/ResultCodes.h"
#include "tests/support/ServiceTest.h"

namespace panelsquire_test {

using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_FAILURE;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::
        RESULT_INVALID_PARAMETER;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_INVALID_STATE;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_NO_RESOURCE;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_SUCCESS;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_SYSTEM_ERROR;

// A shared memory region of size bytes, as a client hands it over.
inline ::android::hardware::hidl_memory memfdMemory(size_t size) {
    int fd = memfd_create("recording-test", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = fd;
    ::android::hardware::hidl_handle owned;
    owned.setTo(handle, /*shouldOwn=*/true);
    return ::android::hardware::hidl_memory("recording-test", owned, size);
}

// True while the page at address belongs to a mapping of this process.
inline bool isMapped(void* address) {
    unsigned char residency = 0;
    return mincore(address, 1, &residency) == 0 || errno != ENOMEM;
}

class RecordingTest : public ServiceTest {
  protected:
    int32_t setOutputAs(int32_t pid, int32_t output) {
        return as(pid, [&] { return int32_t(service->setRecordOutput(output)); });
    }

    int32_t prepareAs(int32_t pid) {
        return as(pid, [&] { return int32_t(service->prepareRecord()); });
    }

    int32_t startAs(int32_t pid) {
        return as(pid, [&] { return int32_t(service->startRecord()); });
    }

    int32_t stopAs(int32_t pid) {
        return as(pid, [&] { return int32_t(service->stopRecord()); });
    }

    // Opens pid with output set and prepares it; the preparation's result.
    int32_t openAndPrepare(int32_t pid, int32_t output) {
        EXPECT_EQ(openAs(pid), RESULT_SUCCESS);
        EXPECT_EQ(setOutputAs(pid, output), RESULT_SUCCESS);
        return prepareAs(pid);
    }

    // The names of the calls into the logger with this id, in order.
    static std::vector<std::string> loggerCalls(int id) {
        std::vector<std::string> names;
        for (const glintPad::fake::Call& call : fake().calls()) {
            if (call.loggerId == id) names.push_back(call.name);
        }
        return names;
    }

    static size_t callCount(const std::string& name) { return fake().countCalls(name); }
};

}  // namespace panelsquire_test

#endif  // PANELSQUIRE_TESTS_SUPPORT_RECORDINGTESTSUPPORT_H
