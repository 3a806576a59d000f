/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host stand-in for the HIDL runtime's support types. Same names, namespaces and include path
 * as on a device, written from the runtime's documented behaviour.
 */

#ifndef PANELSQUIRE_PLATFORM_HIDL_HIDLSUPPORT_H
#define PANELSQUIRE_PLATFORM_HIDL_HIDLSUPPORT_H

#include <cutils/native_handle.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {
struct IBase;
}  // namespace V1_0
}  // namespace base
}  // namespace hidl

namespace hardware {

namespace details {
// Tag of the pure interface classes the generator writes.
struct i_tag {};
}  // namespace details

// A string that carries its length, so it may hold zero bytes; c_str() is always terminated.
class hidl_string {
  public:
    hidl_string() = default;
    hidl_string(const char* s) : mData(s ? s : "") {}
    hidl_string(const char* s, size_t length) : mData(s, length) {}
    hidl_string(const std::string& s) : mData(s) {}

    hidl_string& operator=(const char* s) {
        mData = s ? s : "";
        return *this;
    }
    hidl_string& operator=(const std::string& s) {
        mData = s;
        return *this;
    }

    const char* c_str() const { return mData.c_str(); }
    size_t size() const { return mData.size(); }
    bool empty() const { return mData.empty(); }
    operator std::string() const { return mData; }

    void setToExternal(const char* data, size_t size) { mData.assign(data, size); }
    void clear() { mData.clear(); }

  private:
    std::string mData;
};

inline bool operator==(const hidl_string& a, const hidl_string& b) {
    return a.size() == b.size() && std::memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}
inline bool operator!=(const hidl_string& a, const hidl_string& b) {
    return !(a == b);
}
inline bool operator==(const hidl_string& a, const char* b) {
    return std::strcmp(a.c_str(), b ? b : "") == 0 && std::strlen(a.c_str()) == a.size();
}
inline bool operator<(const hidl_string& a, const hidl_string& b) {
    return std::string(a) < std::string(b);
}

// A vector with a 32-bit element count. setToExternal makes it refer to a buffer it does not
// own (unless told to), as the runtime's own vector does for zero-copy results.
template <typename T>
class hidl_vec {
  public:
    hidl_vec() = default;
    hidl_vec(size_t size) { resize(size); }
    hidl_vec(const std::vector<T>& v) { copyFrom(v.data(), v.size()); }
    hidl_vec(std::initializer_list<T> list) { copyFrom(list.begin(), list.size()); }
    hidl_vec(const hidl_vec& other) { copyFrom(other.mBuffer, other.mSize); }
    hidl_vec(hidl_vec&& other) noexcept { moveFrom(other); }
    ~hidl_vec() { clear(); }

    hidl_vec& operator=(const hidl_vec& other) {
        if (this != &other) {
            clear();
            copyFrom(other.mBuffer, other.mSize);
        }
        return *this;
    }
    hidl_vec& operator=(hidl_vec&& other) noexcept {
        if (this != &other) {
            clear();
            moveFrom(other);
        }
        return *this;
    }
    hidl_vec& operator=(const std::vector<T>& v) {
        clear();
        copyFrom(v.data(), v.size());
        return *this;
    }

    // Refers to data without copying; the vector frees it on destruction only if shouldOwn.
    void setToExternal(T* data, size_t size, bool shouldOwn = false) {
        clear();
        mBuffer = data;
        mSize = static_cast<uint32_t>(size);
        mOwnsBuffer = shouldOwn;
    }

    T* data() { return mBuffer; }
    const T* data() const { return mBuffer; }
    size_t size() const { return mSize; }
    T& operator[](size_t i) { return mBuffer[i]; }
    const T& operator[](size_t i) const { return mBuffer[i]; }
    T* begin() { return mBuffer; }
    T* end() { return mBuffer + mSize; }
    const T* begin() const { return mBuffer; }
    const T* end() const { return mBuffer + mSize; }

    void resize(size_t size) {
        T* fresh = size ? new T[size]() : nullptr;
        for (size_t i = 0; i < size && i < mSize; ++i) fresh[i] = std::move(mBuffer[i]);
        clear();
        mBuffer = fresh;
        mSize = static_cast<uint32_t>(size);
        mOwnsBuffer = true;
    }

    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

  private:
    void clear() {
        if (mOwnsBuffer) delete[] mBuffer;
        mBuffer = nullptr;
        mSize = 0;
        mOwnsBuffer = true;
    }
    void copyFrom(const T* data, size_t size) {
        mBuffer = size ? new T[size] : nullptr;
        for (size_t i = 0; i < size; ++i) mBuffer[i] = data[i];
        mSize = static_cast<uint32_t>(size);
        mOwnsBuffer = true;
    }
    void moveFrom(hidl_vec& other) {
        mBuffer = other.mBuffer;
        mSize = other.mSize;
        mOwnsBuffer = other.mOwnsBuffer;
        other.mBuffer = nullptr;
        other.mSize = 0;
        other.mOwnsBuffer = true;
    }

    T* mBuffer = nullptr;
    uint32_t mSize = 0;
    bool mOwnsBuffer = true;
};

// A native handle (file descriptors and ints). Owns its handle only when told to.
class hidl_handle {
  public:
    hidl_handle() = default;
    hidl_handle(const native_handle_t* handle) : mHandle(handle) {}
    hidl_handle(const hidl_handle& other) { *this = other; }
    hidl_handle(hidl_handle&& other) noexcept { *this = std::move(other); }
    ~hidl_handle() { freeHandle(); }

    hidl_handle& operator=(const hidl_handle& other) {
        if (this == &other) return *this;
        freeHandle();
        if (other.mHandle != nullptr) {
            mHandle = native_handle_clone(other.mHandle);
            mOwnsHandle = true;
        }
        return *this;
    }
    hidl_handle& operator=(hidl_handle&& other) noexcept {
        if (this == &other) return *this;
        freeHandle();
        mHandle = other.mHandle;
        mOwnsHandle = other.mOwnsHandle;
        other.mHandle = nullptr;
        other.mOwnsHandle = false;
        return *this;
    }

    void setTo(native_handle_t* handle, bool shouldOwn = false) {
        freeHandle();
        mHandle = handle;
        mOwnsHandle = shouldOwn;
    }

    const native_handle_t* getNativeHandle() const { return mHandle; }
    operator const native_handle_t*() const { return mHandle; }
    const native_handle_t* operator->() const { return mHandle; }

  private:
    void freeHandle() {
        if (mOwnsHandle && mHandle != nullptr) {
            native_handle_close(mHandle);
            native_handle_delete(const_cast<native_handle_t*>(mHandle));
        }
        mHandle = nullptr;
        mOwnsHandle = false;
    }

    const native_handle_t* mHandle = nullptr;
    bool mOwnsHandle = false;
};

// Shared memory: a named kind ("ashmem", "memfd"), a handle whose first fd maps it, a size.
class hidl_memory {
  public:
    hidl_memory() = default;
    hidl_memory(const hidl_string& name, const hidl_handle& handle, uint64_t size)
        : mHandle(handle), mSize(size), mName(name) {}
    hidl_memory(const hidl_string& name, hidl_handle&& handle, uint64_t size)
        : mHandle(std::move(handle)), mSize(size), mName(name) {}

    const native_handle_t* handle() const { return mHandle.getNativeHandle(); }
    const hidl_string& name() const { return mName; }
    uint64_t size() const { return mSize; }
    bool valid() const { return handle() != nullptr; }

  private:
    hidl_handle mHandle;
    uint64_t mSize = 0;
    hidl_string mName;
};

// Told when a remote object it was linked to dies. The link holds it weakly.
struct hidl_death_recipient : virtual public RefBase {
    virtual void serviceDied(uint64_t cookie,
                             const ::android::wp<::android::hidl::base::V1_0::IBase>& who) = 0;

  protected:
    // The transport's thread that tells a recipient of a death makes its last use of it under
    // a lock that this takes: the recipient's end is ordered after that use by a lock as well
    // as by the reference count, for tools that cannot see into the count. An override calls
    // this one.
    void onLastStrongRef(const void* id) override;
};

}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_HIDL_HIDLSUPPORT_H
