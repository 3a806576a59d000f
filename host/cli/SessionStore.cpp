/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/SessionStore.h"

#include "cli/JsonText.h"
#include "cli/LocalFile.h"

#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace panelsquire {
namespace cli {

namespace {

// Written by formatStore and required exactly by parseStore, so raising it makes existing stores
// answer -EBADMSG until something converts them.
constexpr int kStoreVersion = 1;

// The first usable variable wins. The program's own is taken as it stands, even when relative,
// while a relative XDG_STATE_HOME is ignored, as the XDG rules ask. An unset HOME leaves a path
// directly under the root.
std::string stateDir() {
    const char* own = getenv("PANELSQUIRE_STATE_DIR");
    if (own != nullptr && own[0] != '\0') return own;
    const char* xdg = getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/panelsquire";
    const char* home = getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/panelsquire";
}

// mkdir -p, private to the user where it creates.
int makeDirectories(const std::string& dir) {
    // Starts at 1 to step over a leading slash: "/a/b" makes "/a", then "/a/b". The last round has
    // slash at npos, so substr takes the whole path. EEXIST is also what a plain file in the way
    // gives; for the final step checkOwnDirectory catches that.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        std::string step = dir.substr(0, slash);
        if (mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
        if (slash == std::string::npos) return 0;
    }
}

// The store's directory must be the user's, and writable by no one else: a file another
// user may put there, such as a link in the temporary file's place, is never written through.
int checkOwnDirectory(const std::string& dir) {
    struct stat status;
    if (stat(dir.c_str(), &status) != 0) return -errno;
    // Mode 0755 passes and 0775 does not. All three failures share -EPERM, which describe turns
    // into a sentence about the directory.
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return -EPERM;
    }
    return 0;
}

// Owns one descriptor. It cannot be copied, since two owners would close the same number twice.
class Fd {
  public:
    explicit Fd(int fd) : mFd(fd) {}
    ~Fd() {
        if (mFd >= 0) ::close(mFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return mFd; }
    // Closes now, with close's own result.
    int close() {
        // The member is cleared before closing, so the destructor does not close the number again
        // after it may have gone to another file.
        const int fd = mFd;
        mFd = -1;
        return ::close(fd) == 0 ? 0 : -errno;
    }

  private:
    int mFd;
};

// write may take only part of the text, so the loop goes on from where it stopped. An interrupted
// call is simply repeated.
int writeAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        written += static_cast<size_t>(n);
    }
    return 0;
}

// Writes text whole as path, through a temporary file beside it that is made anew.
int replaceFile(const std::string& path, const std::string& text) {
    // In the same directory, so the rename stays within one file system, where it replaces the old
    // file in one step.
    const std::string temporary = path + ".new";
    // Under the lock, one left there is a crashed writer's (or not ours): it goes, and the
    // exclusive create below never follows whatever stands in its place.
    if (unlink(temporary.c_str()) != 0 && errno != ENOENT) return -errno;
    Fd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return -errno;
    int result = writeAll(fd.get(), text);
    // The data must reach the disk before the rename; otherwise a crash could leave the store's
    // name on an empty or partial file.
    if (result == 0 && fsync(fd.get()) != 0) result = -errno;
    // Closed whatever happened before, but its error counts only when nothing failed earlier, so
    // the first cause is the one reported.
    const int closed = fd.close();
    if (result == 0) result = closed;
    if (result == 0 && rename(temporary.c_str(), path.c_str()) != 0) result = -errno;
    // result already holds the error, so this unlink may change errno without harm. The old store
    // is still in place.
    if (result != 0) unlink(temporary.c_str());
    return result;
}

// The pointer leads into the parsed document, so copy the text while that document lives. A
// missing field and one of another type both answer "".
const char* stringField(const rapidjson::Value& entry, const char* name) {
    auto member = entry.FindMember(name);
    return member != entry.MemberEnd() && member->value.IsString() ? member->value.GetString() : "";
}

// Strict about the version, the list and each id, lenient about the other fields, which fall back
// to defaults. One bad entry refuses the whole store, though sessions may by then hold the entries
// before it.
int parseStore(const std::string& text, std::vector<SavedSession>* sessions) {
    rapidjson::Document document;
    if (!parseJson(text, &document) || !document.IsObject() || !document.HasMember("version") ||
        !document["version"].IsInt() || document["version"].GetInt() != kStoreVersion ||
        !document.HasMember("sessions") || !document["sessions"].IsArray()) {
        return -EBADMSG;
    }
    for (const rapidjson::Value& entry : document["sessions"].GetArray()) {
        if (!entry.IsObject() || !entry.HasMember("id") || !entry["id"].IsInt()) return -EBADMSG;
        SavedSession session;
        session.id = entry["id"].GetInt();
        session.serviceAt = stringField(entry, "serviceAt");
        session.service = stringField(entry, "service");
        if (entry.HasMember("output") && entry["output"].IsInt()) {
            session.output = entry["output"].GetInt();
        }
        session.file = stringField(entry, "file");
        session.savedAt = stringField(entry, "savedAt");
        sessions->push_back(session);
    }
    return 0;
}

// The keys must match those that parseStore looks up. Only these are written, so a field unknown
// to this code is lost at the next update.
std::string formatStore(const std::vector<SavedSession>& sessions) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("version");
    writer.Int(kStoreVersion);
    writer.Key("sessions");
    writer.StartArray();
    for (const SavedSession& session : sessions) {
        writer.StartObject();
        writer.Key("id");
        writer.Int(session.id);
        writer.Key("serviceAt");
        writer.String(session.serviceAt.c_str());
        writer.Key("service");
        writer.String(session.service.c_str());
        writer.Key("output");
        writer.Int(session.output);
        writer.Key("file");
        writer.String(session.file.c_str());
        writer.Key("savedAt");
        writer.String(session.savedAt.c_str());
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString()) + "\n";
}

// An exclusive lock on the store's lock file, held while it lives.
class StoreLock {
  public:
    explicit StoreLock(const std::string& path)
        : mFd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)),
          mOpenError(errno) {}
    // Waits while another process holds the lock. Anything but a regular file is refused first;
    // O_NONBLOCK in the open keeps such a file from stalling the client before this test.
    // Destroying mFd closes the descriptor, which gives the lock up.
    int acquire() {
        if (mFd.get() < 0) return -mOpenError;
        struct stat status;
        if (fstat(mFd.get(), &status) != 0) return -errno;
        if (!S_ISREG(status.st_mode)) return -EINVAL;
        return flock(mFd.get(), LOCK_EX) == 0 ? 0 : -errno;
    }

  private:
    Fd mFd;
    // Must stay declared after mFd: members are initialised in this order, so errno is taken right
    // after open. It means something only when that open failed.
    int mOpenError;
};

}  // namespace

SessionStore::SessionStore() : SessionStore(stateDir()) {}

// Takes no lock. Since replaceFile swaps the file by rename, a reader sees either the old store or
// the new one, whole.
int SessionStore::read(std::vector<SavedSession>* sessions) const {
    sessions->clear();
    std::vector<uint8_t> data;
    const int result = readRegularFile(mPath, kMaxStoreBytes, &data);
    if (result == -ENOENT) return 0;
    if (result != 0) return result;
    return parseStore(std::string(data.begin(), data.end()), sessions);
}

int SessionStore::update(const std::function<bool(std::vector<SavedSession>*)>& change) {
    int made = makeDirectories(mDir);
    if (made != 0) return made;
    made = checkOwnDirectory(mDir);
    if (made != 0) return made;
    // A separate file, because each update renames a new file over the store, and a lock on the
    // store itself would stay with the replaced one. Held until update returns, so the read, the
    // change and the rename are one step to other clients.
    StoreLock lock(mPath + ".lock");
    int locked = lock.acquire();
    if (locked != 0) return locked;
    std::vector<SavedSession> sessions;
    int result = read(&sessions);
    // A store that cannot be read or parsed ends the update here, so it is never overwritten with
    // a fresh list.
    if (result != 0) return result;
    // Answering false is no error: the file is left untouched and update still returns 0.
    if (!change(&sessions)) return 0;
    return replaceFile(mPath, formatStore(sessions));
}

std::string SessionStore::describe(int result) const {
    switch (result) {
        case -EBADMSG:
            return mPath + " is no store of saved sessions of version " +
                   std::to_string(kStoreVersion) + " (move it away to start a new one)";
        case -EPERM:
            return mDir + " is not this user's own directory, or others may write to it";
        default:
            // read turns a missing store into an empty list, so -ENOENT points to the directory,
            // and the message names that instead of the file.
            return fileProblem(result == -ENOENT ? mDir : mPath, result, kMaxStoreBytes);
    }
}

}  // namespace cli
}  // namespace panelsquire
