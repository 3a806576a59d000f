/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <hidlmemory/mapping.h>

#include <sys/mman.h>

namespace android {
namespace hardware {

using ::android::hidl::memory::V1_0::IMemory;

namespace {

// A shared mapping of the whole region, unmapped with the object.
class MappedMemory : public IMemory {
  public:
    // Takes over the mapping: address must come from a successful mmap of size bytes, since the
    // destructor unmaps exactly that range.
    MappedMemory(void* address, uint64_t size) : mAddress(address), mSize(size) {}
    ~MappedMemory() override { munmap(mAddress, mSize); }

    // With MAP_SHARED, the mapping is the region itself and no copy, so the update, read and
    // commit calls have nothing to transfer.
    Return<void> update() override { return Void(); }
    Return<void> updateRange(uint64_t, uint64_t) override { return Void(); }
    Return<void> read() override { return Void(); }
    Return<void> readRange(uint64_t, uint64_t) override { return Void(); }
    Return<void> commit() override { return Void(); }
    Return<void*> getPointer() override { return mAddress; }
    Return<uint64_t> getSize() override { return mSize; }

  private:
    void* mAddress;
    uint64_t mSize;
};

}  // namespace

sp<IMemory> mapMemory(const hidl_memory& memory) {
    const native_handle_t* handle = memory.handle();
    if (handle == nullptr || handle->numFds < 1 || memory.size() == 0) return nullptr;
    // Where size_t has 32 bits, a size of 4294967296 would reach mmap cut down to 0.
    if (memory.size() > static_cast<uint64_t>(SIZE_MAX)) return nullptr;
    void* address =
            mmap(nullptr, memory.size(), PROT_READ | PROT_WRITE, MAP_SHARED, handle->data[0], 0);
    if (address == MAP_FAILED) return nullptr;
    sp<IMemory> mapped = new (std::nothrow) MappedMemory(address, memory.size());
    // When the allocation fails no object exists whose destructor would unmap, so the mapping is
    // undone here.
    if (mapped == nullptr) munmap(address, memory.size());
    return mapped;
}

}  // namespace hardware
}  // namespace android
