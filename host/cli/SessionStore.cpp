/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/SessionStore.h"

#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace panelsquire {
namespace cli {

namespace {

constexpr int kStoreVersion = 1;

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
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        std::string step = dir.substr(0, slash);
        if (mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
        if (slash == std::string::npos) return 0;
    }
}

const char* stringField(const rapidjson::Value& entry, const char* name) {
    auto member = entry.FindMember(name);
    return member != entry.MemberEnd() && member->value.IsString() ? member->value.GetString() : "";
}

int parseStore(const std::string& text, std::vector<SavedSession>* sessions) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("version") ||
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
        : mFd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
    ~StoreLock() {
        if (mFd >= 0) close(mFd);
    }
    int acquire() { return mFd < 0 ? -errno : flock(mFd, LOCK_EX) == 0 ? 0 : -errno; }

  private:
    int mFd;
};

}  // namespace

SessionStore::SessionStore() : SessionStore(stateDir()) {}

int SessionStore::read(std::vector<SavedSession>* sessions) const {
    sessions->clear();
    struct stat status;
    if (stat(mPath.c_str(), &status) != 0) return errno == ENOENT ? 0 : -errno;
    std::ifstream in(mPath, std::ios::binary);
    if (!in) return -EACCES;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return -EIO;
    return parseStore(text.str(), sessions);
}

int SessionStore::update(const std::function<bool(std::vector<SavedSession>*)>& change) {
    int made = makeDirectories(mDir);
    if (made != 0) return made;
    StoreLock lock(mPath + ".lock");
    int locked = lock.acquire();
    if (locked != 0) return locked;
    std::vector<SavedSession> sessions;
    int result = read(&sessions);
    if (result != 0) return result;
    if (!change(&sessions)) return 0;

    std::string temporary = mPath + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << formatStore(sessions);
        out.flush();
        if (!out.good()) return -EIO;
    }
    return rename(temporary.c_str(), mPath.c_str()) == 0 ? 0 : -errno;
}

}  // namespace cli
}  // namespace panelsquire
