/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The body of a transport message: fixed-size integers, length-prefixed strings and byte
 * vectors, and file descriptors that travel beside the bytes. The writer builds a body; the
 * reader takes one apart, checking every length against what arrived.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_PARCEL_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_PARCEL_H

#include <android-base/unique_fd.h>
#include <hidl/HidlSupport.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace android {
namespace hardware {
namespace transport {

class ParcelWriter {
  public:
    void writeInt32(int32_t value) { writeRaw(&value, sizeof(value)); }
    void writeUint32(uint32_t value) { writeRaw(&value, sizeof(value)); }
    void writeUint64(uint64_t value) { writeRaw(&value, sizeof(value)); }
    void writeBool(bool value) { writeUint32(value ? 1 : 0); }
    void writeString(const hidl_string& value);
    void writeBytes(const hidl_vec<uint8_t>& value);
    // As writeBytes, but the bytes are not copied: value must stay unchanged until the body
    // has been sent. For large blocks, so that they are copied once, into the message.
    void writeBorrowedBytes(const hidl_vec<uint8_t>& value);
    // Sends a duplicate of fd; false when it cannot be duplicated.
    bool writeFd(int fd);
    // Appends the bytes and descriptors of another body.
    void append(ParcelWriter&& other);

    // The body's size, borrowed bytes included.
    size_t size() const { return mData.size() + mBorrowedSize; }
    // The body's bytes in order, as parts that refer to the writer and the borrowed blocks.
    std::vector<iovec> parts() const;
    // The bytes the writer holds itself: the whole body unless some were borrowed.
    const std::vector<uint8_t>& data() const { return mData; }
    const std::vector<base::unique_fd>& fds() const { return mFds; }

  private:
    struct Borrowed {
        size_t offset;  // where in mData the block stands
        const uint8_t* data;
        size_t size;
    };

    void writeRaw(const void* data, size_t size);

    std::vector<uint8_t> mData;
    std::vector<Borrowed> mBorrowed;
    size_t mBorrowedSize = 0;
    std::vector<base::unique_fd> mFds;
};

// Reads a body in place: the bytes must outlive the reader. Every read answers false once
// the body is short, and stays false.
class ParcelReader {
  public:
    ParcelReader() = default;
    ParcelReader(const uint8_t* data, size_t size, std::vector<base::unique_fd> fds);

    bool readInt32(int32_t* value) { return readRaw(value, sizeof(*value)); }
    bool readUint32(uint32_t* value) { return readRaw(value, sizeof(*value)); }
    bool readUint64(uint64_t* value) { return readRaw(value, sizeof(*value)); }
    bool readBool(bool* value);
    bool readString(hidl_string* value);
    bool readBytes(hidl_vec<uint8_t>* value);
    // As readBytes, but value refers to the body in place, for as long as the body lives.
    bool readBytesInPlace(hidl_vec<uint8_t>* value);
    // The next descriptor that came with the body, now owned by the caller.
    bool takeFd(base::unique_fd* fd);

    // True when every byte and every descriptor was read and nothing failed: a body with
    // anything left over is malformed.
    bool consumedAll() const;

  private:
    bool readRaw(void* value, size_t size);
    // The length before a string or byte vector; false when fewer bytes than that are left.
    bool readLength(uint32_t* length);

    const uint8_t* mData = nullptr;
    size_t mSize = 0;
    size_t mPosition = 0;
    std::vector<base::unique_fd> mFds;
    size_t mNextFd = 0;
    bool mFailed = false;
};

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_PARCEL_H
