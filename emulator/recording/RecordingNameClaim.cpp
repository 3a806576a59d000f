/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/RecordingNameClaim.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "emulator/recording/RollingLog.h"

namespace glintPad {
namespace emulator {

namespace {

struct Claim {
    const RecordingNameClaim* owner;
    dev_t device;  // of the directory: the same directory may be named in several ways
    ino_t inode;
    std::string name;
    bool rolling;
};

// The files that a and b write share a name.
bool overlap(const Claim& a, const Claim& b) {
    if (a.device != b.device || a.inode != b.inode) return false;
    if (a.name == b.name) return true;
    return (a.rolling && RollingLog::isSegmentName(b.name, a.name)) ||
           (b.rolling && RollingLog::isSegmentName(a.name, b.name));
}

// Never destroyed: a logger that lives until the process ends releases its claim after the
// statics are gone.
std::mutex& claimsLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

// A handful at most: one per recording output open at once.
std::vector<Claim>& claims() {
    static std::vector<Claim>* all = new std::vector<Claim>();
    return *all;
}

}  // namespace

int RecordingNameClaim::acquire(int dirFd, const std::string& name, bool rolling) {
    release();
    struct stat dir;
    if (fstat(dirFd, &dir) != 0) return -errno;
    const Claim wanted{this, dir.st_dev, dir.st_ino, name, rolling};
    std::lock_guard<std::mutex> guard(claimsLock());
    std::vector<Claim>& held = claims();
    if (std::any_of(held.begin(), held.end(),
                    [&](const Claim& other) { return overlap(wanted, other); })) {
        return -EBUSY;
    }
    held.push_back(wanted);
    mHeld = true;
    return 0;
}

void RecordingNameClaim::release() {
    if (!mHeld) return;
    std::lock_guard<std::mutex> guard(claimsLock());
    std::vector<Claim>& held = claims();
    held.erase(std::remove_if(held.begin(), held.end(),
                              [this](const Claim& claim) { return claim.owner == this; }),
               held.end());
    mHeld = false;
}

}  // namespace emulator
}  // namespace glintPad
