/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "transport/Parcel.h"

#include <fcntl.h>

#include <cstring>
#include <utility>

namespace android {
namespace hardware {
namespace transport {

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
    if (value.size() > 0) writeRaw(value.data(), value.size());
}

void ParcelWriter::writeBorrowedBytes(const hidl_vec<uint8_t>& value) {
    writeUint32(static_cast<uint32_t>(value.size()));
    if (value.size() == 0) return;
    mBorrowed.push_back(Borrowed{mData.size(), value.data(), value.size()});
    mBorrowedSize += value.size();
}

std::vector<iovec> ParcelWriter::parts() const {
    std::vector<iovec> parts;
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
    base::unique_fd copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.ok()) return false;
    mFds.push_back(std::move(copy));
    return true;
}

void ParcelWriter::append(ParcelWriter&& other) {
    for (const Borrowed& block : other.mBorrowed) {
        mBorrowed.push_back(Borrowed{mData.size() + block.offset, block.data, block.size});
    }
    mBorrowedSize += other.mBorrowedSize;
    mData.insert(mData.end(), other.mData.begin(), other.mData.end());
    for (base::unique_fd& fd : other.mFds) mFds.push_back(std::move(fd));
    other.mData.clear();
    other.mBorrowed.clear();
    other.mBorrowedSize = 0;
    other.mFds.clear();
}

ParcelReader::ParcelReader(const uint8_t* data, size_t size, std::vector<base::unique_fd> fds)
    : mData(data), mSize(size), mFds(std::move(fds)) {}

bool ParcelReader::readRaw(void* value, size_t size) {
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
    if (mSize - mPosition < *length) {
        mFailed = true;
        return false;
    }
    return true;
}

bool ParcelReader::readString(hidl_string* value) {
    uint32_t length = 0;
    if (!readLength(&length)) return false;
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

bool ParcelReader::takeFd(base::unique_fd* fd) {
    if (mFailed || mNextFd >= mFds.size()) {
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
