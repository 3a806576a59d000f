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

bool ParcelWriter::writeFd(int fd) {
    base::unique_fd copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.ok()) return false;
    mFds.push_back(std::move(copy));
    return true;
}

void ParcelWriter::append(ParcelWriter&& other) {
    mData.insert(mData.end(), other.mData.begin(), other.mData.end());
    for (base::unique_fd& fd : other.mFds) mFds.push_back(std::move(fd));
    other.mData.clear();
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
