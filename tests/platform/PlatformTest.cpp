/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The host stand-ins of the HIDL runtime.
 */

#include <gtest/gtest.h>
#include <hidl/HidlSupport.h>
#include <hidlmemory/mapping.h>
#include <hwbinder/CallingIdentityScope.h>
#include <hwbinder/IPCThreadState.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using ::android::sp;
using ::android::hardware::CallingIdentityScope;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IPCThreadState;
using ::android::hardware::mapMemory;
using ::android::hidl::memory::V1_0::IMemory;

// The equal data pointers show that setToExternal refers to the buffer without copying it. The
// inner scope destroys both vectors first, so the write and the free that follow act on memory no
// vector uses any more.
TEST(HidlVecTest, ExternalBufferIsReferredToAndNotOwned) {
    uint8_t* buffer = static_cast<uint8_t*>(malloc(4));
    memcpy(buffer, "\x01\x02\x03\x04", 4);
    {
        hidl_vec<uint8_t> vec;
        vec.setToExternal(buffer, 4);
        EXPECT_EQ(vec.data(), buffer);
        EXPECT_EQ(vec.size(), 4u);
        // A copy owns its own bytes.
        hidl_vec<uint8_t> copy = vec;
        EXPECT_NE(copy.data(), buffer);
        EXPECT_EQ(std::vector<uint8_t>(copy), std::vector<uint8_t>({1, 2, 3, 4}));
    }
    // Still ours: ASan reports a double free if the vector freed it.
    buffer[0] = 9;
    free(buffer);
}

TEST(HidlStringTest, KeepsEmbeddedZerosWhileCStrEndsAtTheFirst) {
    // The length 5 is needed: built from the literal alone, the std::string would end at the zero
    // and hold two characters.
    hidl_string text(std::string("ab\0cd", 5));
    EXPECT_EQ(text.size(), 5u);
    EXPECT_STREQ(text.c_str(), "ab");
    EXPECT_EQ(hidl_string(nullptr).size(), 0u);
}

// Each scope must put back the identity it found, not the process's own pid: leaving the inner
// scope gives 300 again, and only leaving the outer one gives getpid().
TEST(CallingIdentityTest, OwnPidOutsideACallAndScopesNest) {
    IPCThreadState* state = IPCThreadState::self();
    EXPECT_EQ(state->getCallingPid(), getpid());
    {
        CallingIdentityScope outer(300);
        EXPECT_EQ(state->getCallingPid(), 300);
        {
            CallingIdentityScope inner(-5);
            EXPECT_EQ(state->getCallingPid(), -5);
        }
        EXPECT_EQ(state->getCallingPid(), 300);
    }
    EXPECT_EQ(state->getCallingPid(), getpid());
}

// Makes an anonymous file of the given size and wraps its descriptor in a handle with one
// descriptor and no integers. A size of 0 gives the empty region that the refusal test needs.
hidl_memory memfdMemory(size_t size) {
    int fd = memfd_create("platform-test", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = fd;
    hidl_handle owned;
    // Ownership passes to the hidl_handle, so this function neither closes the descriptor nor
    // frees the native handle itself.
    owned.setTo(handle, /*shouldOwn=*/true);
    return hidl_memory("memfd", owned, size);
}

TEST(MapMemoryTest, MapsSharedRegionThatOutlivesTheHandle) {
    sp<IMemory> first;
    sp<IMemory> second;
    {
        hidl_memory memory = memfdMemory(4096);
        first = mapMemory(memory);
        second = mapMemory(memory);
    }
    // Both pointers are dereferenced below, so a failed mapping has to end the test here.
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(uint64_t(first->getSize()), 4096u);
    // Two mappings of one region see each other's writes.
    static_cast<char*>(static_cast<void*>(first->getPointer()))[10] = 'x';
    // The new file reads as zeros, so a private mapping would still show 0 at this offset.
    EXPECT_EQ(static_cast<char*>(static_cast<void*>(second->getPointer()))[10], 'x');
}

TEST(MapMemoryTest, RefusesWhatCannotBeMapped) {
    EXPECT_EQ(mapMemory(hidl_memory()), nullptr);
    EXPECT_EQ(mapMemory(memfdMemory(0)), nullptr);

    // The size of 4096 is acceptable by itself, which leaves the missing descriptor as the reason
    // for refusal.
    native_handle_t* noFds = native_handle_create(0, 1);
    hidl_handle handle;
    handle.setTo(noFds, true);
    EXPECT_EQ(mapMemory(hidl_memory("memfd", handle, 4096)), nullptr);

    native_handle_t* badFd = native_handle_create(1, 0);
    badFd->data[0] = -1;
    hidl_handle bad;
    // The handle is not owned here, so the test deletes it itself, after the last use.
    // native_handle_delete frees the structure without closing descriptors.
    bad.setTo(badFd, false);
    EXPECT_EQ(mapMemory(hidl_memory("memfd", bad, 4096)), nullptr);
    native_handle_delete(badFd);
}

}  // namespace
