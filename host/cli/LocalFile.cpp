/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/LocalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace panelsquire {
namespace cli {

namespace {

// Reads regular files up to a byte bound and writes whole files, reporting failures as negative
// errno values that fileProblem turns into messages. Both read functions go through readRegular
// and differ in whether a larger file is refused or cut. Fd closes its descriptor on each return
// path and cannot be copied, so none is closed twice.
class Fd {
  public:
    explicit Fd(int fd) : mFd(fd) {}
    ~Fd() {
        if (mFd >= 0) ::close(mFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return mFd; }

  private:
    int mFd;
};

int readRegular(const std::string& path, size_t maxBytes, bool headOnly,
                std::vector<uint8_t>* data) {
    // O_NONBLOCK: opening a fifo must not wait for a writer; it is refused below anyway.
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // The return value is computed before Fd's destructor runs, so close cannot overwrite the
    // errno reported.
    if (fd.get() < 0) return -errno;
    struct stat status;
    // Checks the open descriptor and not the path, so the file examined is the one that is read.
    if (fstat(fd.get(), &status) != 0) return -errno;
    if (!S_ISREG(status.st_mode)) return -EINVAL;
    uint64_t size = static_cast<uint64_t>(status.st_size);
    if (size > maxBytes && !headOnly) return -EFBIG;
    // With a bound of 16 and headOnly, a file of 100 bytes gives a buffer of 16, one of 10 bytes a
    // buffer of 10. Bytes appended after fstat are not read.
    data->assign(static_cast<size_t>(size > maxBytes ? maxBytes : size), 0);
    size_t got = 0;
    while (got < data->size()) {
        ssize_t n = read(fd.get(), data->data() + got, data->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) break;  // it shrank meanwhile
        got += static_cast<size_t>(n);
    }
    // Drops the zero bytes left at the end when the file turned out shorter than fstat said.
    data->resize(got);
    return 0;
}

}  // namespace

int readRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* data) {
    return readRegular(path, maxBytes, false, data);
}

int readRegularFileHead(const std::string& path, size_t bytes, std::vector<uint8_t>* data) {
    return readRegular(path, bytes, true, data);
}

int writeNewFile(const std::string& path, const std::string& data, bool replace) {
    // O_EXCL makes the test for an existing file and its creation one step, so a file that appears
    // just before the open still gives -EEXIST.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    Fd fd(open(path.c_str(), flags, 0644));
    if (fd.get() < 0) return -errno;
    size_t written = 0;
    while (written < data.size()) {
        // write may take only part of the data, so the loop goes on from where it stopped.
        ssize_t n = write(fd.get(), data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        written += static_cast<size_t>(n);
    }
    // fsync answers EINVAL where the target does not support syncing, which counts as success
    // here.
    return fsync(fd.get()) == 0 || errno == EINVAL ? 0 : -errno;
}

std::string utcTimestamp() {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return stamp;
}

std::string fileProblem(const std::string& path, int code, size_t maxBytes) {
    switch (code) {
        case -EINVAL:
            return path + " is not a regular file";
        case -EFBIG:
            return path + " is larger than " + std::to_string(maxBytes) + " bytes";
        case -EEXIST:
            return path + " exists already";
        default:
            // Codes are negative errno values, so the sign is turned back for strerror.
            return path + ": " + strerror(-code);
    }
}

}  // namespace cli
}  // namespace panelsquire
