/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Owns one file descriptor and closes it when it goes.
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_UNIQUEFD_H
#define GLINTPAD_EMULATOR_RECORDING_UNIQUEFD_H

#include <unistd.h>

namespace glintPad {
namespace emulator {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : mFd(fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept : mFd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return mFd; }
    bool valid() const { return mFd >= 0; }
    int release() {
        int fd = mFd;
        mFd = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (mFd >= 0) ::close(mFd);
        mFd = fd;
    }

  private:
    int mFd = -1;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_UNIQUEFD_H
