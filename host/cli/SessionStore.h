/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The sessions this user saved with record --save, kept on the client's side so that a saved
 * session is never orphaned by a lost id. One JSON file (version 1) under the user's state
 * directory: $PANELSQUIRE_STATE_DIR, else $XDG_STATE_HOME/panelsquire, else
 * ~/.local/state/panelsquire, holding "sessions.json":
 *
 *   {"version":1,"sessions":[{"id":4242,"serviceAt":"/run/user/1000/panelsquire",
 *     "service":"5f0c6a2e9b1d4c7e8a3f2b6d1e9c0a47","output":2,"file":"/tmp/panelsquire-1000/recordings/a.rec",
 *     "savedAt":"2026-12-24T07:40:00Z"}]}
 *
 * "service" names the service process that holds the session (serviceInstance): a session of
 * a service that has since stopped is gone with it. Changes are made under an
 * exclusive lock and written whole through a rename, so concurrent clients lose nothing.
 *
 * The store is the user's own: it is read only as a regular file of at most kMaxStoreBytes,
 * and written only in a directory the user owns that no one else may write to, through a
 * temporary file created anew (never through a link left in its place).
 */

#ifndef PANELSQUIRE_HOST_CLI_SESSIONSTORE_H
#define PANELSQUIRE_HOST_CLI_SESSIONSTORE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace panelsquire {
namespace cli {

struct SavedSession {
    int32_t id = 0;
    std::string serviceAt;  // where the service is (serviceAddress)
    std::string service;
    int32_t output = 0;
    std::string file;  // absolute, or as the client gave it when the directory was unknown
    std::string savedAt;
};

// Far more than any number of sessions a user keeps.
constexpr size_t kMaxStoreBytes = 1024 * 1024;

class SessionStore {
  public:
    // The store at its usual place for this user.
    SessionStore();
    explicit SessionStore(const std::string& dir) : mDir(dir), mPath(dir + "/sessions.json") {}

    const std::string& path() const { return mPath; }

    // Reads the sessions (none when there is no file yet). 0 or a negative errno: -EBADMSG for
    // a file that is not a store of this version, -EINVAL for one that is not a regular file,
    // -EFBIG for one larger than kMaxStoreBytes.
    int read(std::vector<SavedSession>* sessions) const;
    // Under the lock: reads, lets change edit the list, and writes it back when change answers
    // true. 0 or a negative errno; -EPERM when the directory is not the user's own or others
    // may write to it.
    int update(const std::function<bool(std::vector<SavedSession>*)>& change);

    // What a result of read or update means for this store, for a message.
    std::string describe(int result) const;

  private:
    std::string mDir;
    std::string mPath;
};

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_SESSIONSTORE_H
