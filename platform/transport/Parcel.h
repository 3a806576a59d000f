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
#include <memory>
#include <vector>

namespace android {
namespace hardware {
namespace transport {

// Bodies up to this size travel in the record itself; larger ones in a sealed memfd.
constexpr size_t kMaxInlineBody = 64 * 1024;

// Builds a body. A byte vector that takes the body past kMaxInlineBody moves the body into the
// memfd that will carry it, there and then: a block that must be copied (it does not outlive
// the call that lends it) is copied once, straight into the message.
class ParcelWriter {
  public:
    ParcelWriter() = default;
    ParcelWriter(ParcelWriter&&) = default;
    ParcelWriter& operator=(ParcelWriter&&) = default;
    ParcelWriter(const ParcelWriter&) = delete;
    ParcelWriter& operator=(const ParcelWriter&) = delete;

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
    // Empties the body: bytes, borrowed blocks, descriptors and memfd.
    void clear();

    // The body's size, borrowed bytes included.
    size_t size() const { return mSpilledSize + mData.size() + mBorrowedSize; }
    // False when the body could not be moved into a memfd (out of memory): it cannot be sent.
    bool ok() const { return !mSpillFailed; }
    // The body's bytes in order, as parts that refer to the writer and the borrowed blocks;
    // only the bytes after the memfd's when the body has moved into one.
    std::vector<iovec> parts() const;
    // The bytes the writer holds itself: the whole body unless some were borrowed or it has
    // moved into a memfd.
    const std::vector<uint8_t>& data() const { return mData; }
    const std::vector<base::unique_fd>& fds() const { return mFds; }
    // The whole body in a sealed memfd (the one it was built in, the rest added, or a new
    // one), for a body above kMaxInlineBody; an invalid fd when that fails. The writer's
    // memfd is sealed by the first call: nothing may be written to the body after it.
    base::unique_fd sealedMemfd() const;

  private:
    struct Borrowed {
        size_t offset;  // where in mData the block stands
        const uint8_t* data;
        size_t size;
    };

    void writeRaw(const void* data, size_t size);
    // Moves the body so far into a new memfd, then the block; false when that fails.
    bool spill(const uint8_t* block, size_t size);

    std::vector<uint8_t> mData;
    std::vector<Borrowed> mBorrowed;
    size_t mBorrowedSize = 0;
    std::vector<base::unique_fd> mFds;
    // The first mSpilledSize bytes of the body, once it has outgrown a record.
    base::unique_fd mSpilled;
    size_t mSpilledSize = 0;
    bool mSpillFailed = false;
    mutable bool mSealed = false;
};

// Reads a body in place: the bytes must outlive the reader, unless a holder keeps them (a
// large body's mapping). Every read answers false once the body is short, and stays false.
class ParcelReader {
  public:
    ParcelReader() = default;
    ParcelReader(const uint8_t* data, size_t size, std::vector<base::unique_fd> fds,
                 std::shared_ptr<const void> holder = nullptr);

    bool readInt32(int32_t* value) { return readRaw(value, sizeof(*value)); }
    bool readUint32(uint32_t* value) { return readRaw(value, sizeof(*value)); }
    bool readUint64(uint64_t* value) { return readRaw(value, sizeof(*value)); }
    bool readBool(bool* value);
    bool readString(hidl_string* value);
    bool readBytes(hidl_vec<uint8_t>* value);
    // As readBytes, but value refers to the body in place, for as long as the body lives.
    bool readBytesInPlace(hidl_vec<uint8_t>* value);
    // As readBytesInPlace when a holder keeps the body, which *holder then shares, so that the
    // bytes outlive the reader and whatever reads the next message; as readBytes otherwise.
    bool readBytesHeld(hidl_vec<uint8_t>* value, std::shared_ptr<const void>* holder);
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
    std::shared_ptr<const void> mHolder;
};

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_PARCEL_H
