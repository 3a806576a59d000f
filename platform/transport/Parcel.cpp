/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "transport/Parcel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace android {
namespace hardware {
namespace transport {

namespace {

// A large body cannot change while the receiver reads it in place.
constexpr int kBodySeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;

// Writes the parts in order at the descriptor's offset.
bool writeAllParts(int fd, std::vector<iovec> parts) {
    // Index of the first part not yet written in full.
    size_t next = 0;
    while (next < parts.size()) {
        int count = static_cast<int>(std::min<size_t>(parts.size() - next, IOV_MAX));
        ssize_t written = writev(fd, parts.data() + next, count);
        if (written < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure, as otherwise the loop could spin without progress.
        if (written <= 0) return false;
        size_t left = static_cast<size_t>(written);
        // A short write may end inside a part: with parts of 10 and 20 bytes and 15 written, the
        // first is passed over, and the second goes on from byte 5 with 15 left. The vector is the
        // function's own copy, so the caller's parts keep their values.
        while (next < parts.size() && left >= parts[next].iov_len) {
            left -= parts[next].iov_len;
            ++next;
        }
        if (left > 0) {
            parts[next].iov_base = static_cast<uint8_t*>(parts[next].iov_base) + left;
            parts[next].iov_len -= left;
        }
    }
    return true;
}

base::unique_fd newBodyMemfd() {
    // Without MFD_ALLOW_SEALING the seals added later would be refused.
    return base::unique_fd(memfd_create("transport-body", MFD_CLOEXEC | MFD_ALLOW_SEALING));
}

}  // namespace

void ParcelWriter::writeRaw(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    mData.insert(mData.end(), bytes, bytes + size);
}

void ParcelWriter::writeString(const hidl_string& value) {
    writeUint32(static_cast<uint32_t>(value.size()));
    writeRaw(value.c_str(), value.size());
}

void ParcelWriter::writeBytes(const hidl_vec<uint8_t>& value) {
    writeUint32(static_cast<uint32_t>(value.size()));
    if (value.size() == 0) return;
    // size() already counts the 4-byte length: in an empty writer a block of 65532 bytes just fits
    // (65536), and one of 65533 moves the body out. This happens once; later bytes gather in mData
    // until sealedMemfd appends them.
    if (!mSpilled.ok() && size() + value.size() > kMaxInlineBody) {
        if (spill(value.data(), value.size())) return;
        mSpillFailed = true;
    }
    writeRaw(value.data(), value.size());
}

bool ParcelWriter::spill(const uint8_t* block, size_t blockSize) {
    base::unique_fd fd = newBodyMemfd();
    if (!fd.ok()) return false;
    std::vector<iovec> all = parts();
    all.push_back({const_cast<uint8_t*>(block), blockSize});
    if (!writeAllParts(fd.get(), std::move(all))) return false;
    // Taken before the clearing below, which would make size() forget the bytes just moved. Up to
    // this point a failure leaves the writer's content as it was.
    mSpilledSize = size() + blockSize;
    mSpilled = std::move(fd);
    mData.clear();
    mBorrowed.clear();
    mBorrowedSize = 0;
    return true;
}

void ParcelWriter::writeBorrowedBytes(const hidl_vec<uint8_t>& value) {
    writeUint32(static_cast<uint32_t>(value.size()));
    if (value.size() == 0) return;
    // The offset is where mData ends now, just after the length, so parts() puts the block
    // directly behind its own length.
    mBorrowed.push_back(Borrowed{mData.size(), value.data(), value.size()});
    mBorrowedSize += value.size();
}

std::vector<iovec> ParcelWriter::parts() const {
    std::vector<iovec> parts;
    // At most one run of owned bytes before each block, and one after the last. With 12 bytes in
    // mData and blocks at offsets 4 and 12, the parts are bytes 0 to 3, the first block, bytes 4
    // to 11, then the second block, with no tail.
    parts.reserve(2 * mBorrowed.size() + 1);
    uint8_t* owned = const_cast<uint8_t*>(mData.data());
    size_t position = 0;
    for (const Borrowed& block : mBorrowed) {
        if (block.offset > position) parts.push_back({owned + position, block.offset - position});
        parts.push_back({const_cast<uint8_t*>(block.data), block.size});
        position = block.offset;
    }
    if (mData.size() > position) parts.push_back({owned + position, mData.size() - position});
    return parts;
}

bool ParcelWriter::writeFd(int fd) {
    // The writer owns the duplicate, so the caller may close its own descriptor before the body is
    // sent.
    base::unique_fd copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.ok()) return false;
    mFds.push_back(std::move(copy));
    return true;
}

void ParcelWriter::clear() {
    mData.clear();
    mBorrowed.clear();
    mBorrowedSize = 0;
    mFds.clear();
    mSpilled.reset();
    mSpilledSize = 0;
    mSpillFailed = false;
    mSealed = false;
}

base::unique_fd ParcelWriter::sealedMemfd() const {
    if (mSpillFailed) return base::unique_fd();
    base::unique_fd fd;
    if (mSpilled.ok()) {
        // A second call finds the memfd finished and only duplicates it; writing the rest again
        // would repeat bytes and fail against the write seal.
        if (!mSealed) {
            // The file offset still stands where spill left it, so these bytes follow the ones
            // already moved.
            if (!writeAllParts(mSpilled.get(), parts())) return base::unique_fd();
            if (fcntl(mSpilled.get(), F_ADD_SEALS, kBodySeals | F_SEAL_SEAL) != 0) {
                return base::unique_fd();
            }
            mSealed = true;
        }
        // The writer keeps its own descriptor of the same file, so the body can be sent again.
        fd.reset(fcntl(mSpilled.get(), F_DUPFD_CLOEXEC, 0));
        return fd;
    }
    fd = newBodyMemfd();
    if (!fd.ok()) return fd;
    if (!writeAllParts(fd.get(), parts())) return base::unique_fd();
    if (fcntl(fd.get(), F_ADD_SEALS, kBodySeals | F_SEAL_SEAL) != 0) return base::unique_fd();
    return fd;
}

ParcelReader::ParcelReader(const uint8_t* data, size_t size, std::vector<base::unique_fd> fds,
                           std::shared_ptr<const void> holder)
    : mData(data), mSize(size), mFds(std::move(fds)), mHolder(std::move(holder)) {}

bool ParcelReader::readRaw(void* value, size_t size) {
    // Compares with what is left rather than adding size to the position, which could overflow.
    // mPosition never passes mSize, so the subtraction cannot wrap.
    if (mFailed || mSize - mPosition < size) {
        mFailed = true;
        return false;
    }
    memcpy(value, mData + mPosition, size);
    mPosition += size;
    return true;
}

bool ParcelReader::readBool(bool* value) {
    uint32_t raw = 0;
    if (!readUint32(&raw)) return false;
    if (raw > 1) {
        mFailed = true;
        return false;
    }
    *value = raw == 1;
    return true;
}

bool ParcelReader::readLength(uint32_t* length) {
    if (!readUint32(length)) return false;
    // In a 10-byte body that opens with the length 7, only 6 bytes are left after the length, so
    // the read fails here before a caller uses it.
    if (mSize - mPosition < *length) {
        mFailed = true;
        return false;
    }
    return true;
}

bool ParcelReader::readString(hidl_string* value) {
    uint32_t length = 0;
    if (!readLength(&length)) return false;
    // The string points into the body instead of copying it, so it must not be used once the
    // body's bytes are gone.
    value->setToExternal(reinterpret_cast<const char*>(mData + mPosition), length);
    mPosition += length;
    return true;
}

bool ParcelReader::readBytes(hidl_vec<uint8_t>* value) {
    uint32_t length = 0;
    if (!readLength(&length)) return false;
    value->resize(length);
    if (length > 0) memcpy(value->data(), mData + mPosition, length);
    mPosition += length;
    return true;
}

bool ParcelReader::readBytesInPlace(hidl_vec<uint8_t>* value) {
    uint32_t length = 0;
    if (!readLength(&length)) return false;
    // The vector never writes through the pointer: it is handed on as const.
    value->setToExternal(const_cast<uint8_t*>(mData + mPosition), length);
    mPosition += length;
    return true;
}

bool ParcelReader::readBytesHeld(hidl_vec<uint8_t>* value, std::shared_ptr<const void>* holder) {
    // No holder means the bytes stand in memory this reader does not keep, such as the record
    // buffer that the next receive overwrites, so they are copied and *holder is left as it was.
    if (mHolder == nullptr) return readBytes(value);
    if (!readBytesInPlace(value)) return false;
    *holder = mHolder;
    return true;
}

bool ParcelReader::takeFd(base::unique_fd* fd) {
    if (mFailed || mNextFd >= mFds.size()) {
        // Asking for one descriptor too many fails the whole reader, so later reads and
        // consumedAll answer false as well.
        mFailed = true;
        return false;
    }
    *fd = std::move(mFds[mNextFd++]);
    return true;
}

bool ParcelReader::consumedAll() const {
    return !mFailed && mPosition == mSize && mNextFd == mFds.size();
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
