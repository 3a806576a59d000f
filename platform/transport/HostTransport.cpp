/*
 * Copyright 2026 The PanelSquire Authors
 */

#define LOG_TAG "hidl-transport"

#include <cutils/native_handle.h>
#include <dirent.h>
#include <fcntl.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/HostTransport.h>
#include <log/log.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "transport/Publishing.h"
#include "transport/Server.h"
#include "transport/SocketDir.h"

namespace android {
namespace hardware {

namespace transport {

// Set by configureRpcThreadpool.
size_t poolThreadCount();

namespace {

// Process-wide state behind the functions below. lock guards all but connected; callers that go on
// to slow work, such as starting or stopping a server, copy what they need under it and let go
// first.
struct Settings {
    std::mutex lock;
    std::mutex connectLock;  // connected; held while connecting, never with lock
    std::string serveDir;
    gid_t allowedGroup = kNoGroup;
    std::chrono::milliseconds idleTimeout = Server::Options().idleTimeout;
    std::chrono::milliseconds callTimeout = kDefaultCallTimeout;
    std::string connectDir;
    std::map<std::pair<std::string, std::string>, sp<Server>> servers;
    // One connection per service for the life of the process, as a device has one binder
    // descriptor: the service takes the end of a connection for the death of every object the
    // process gave it over it, so a proxy dropped and fetched again must not end it.
    struct Connected {
        pid_t pid;  // a child after fork connects anew, as itself
        sp<ClientChannel> channel;
    };
    std::map<std::pair<std::string, std::string>, Connected> connected;
};

Settings& settings() {
    static Settings* instance = new Settings();  // never destroyed: used until exit
    return *instance;
}

}  // namespace

bool servingOnSockets() {
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    return !s.serveDir.empty();
}

status_t publish(const sp<TransportStub>& stub, const std::string& descriptor,
                 const std::string& instance) {
    std::string name = socketName(descriptor, instance);
    if (name.empty()) return BAD_VALUE;
    Settings& s = settings();
    std::string dirPath;
    gid_t group;
    std::chrono::milliseconds idleTimeout;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        dirPath = s.serveDir;
        group = s.allowedGroup;
        idleTimeout = s.idleTimeout;
    }
    if (dirPath.empty()) return INVALID_OPERATION;

    // The pair's earlier server is stopped before the new one starts, so a failure further down
    // leaves the pair with no server at all.
    withdraw(descriptor, instance);
    base::unique_fd dir;
    int error = openServiceDir(dirPath, group, &dir);
    if (error != 0) {
        ALOGE("cannot use %s for sockets: %s", dirPath.c_str(), strerror(-error));
        return error;
    }
    Server::Options options = Server::defaultOptions(poolThreadCount(), group);
    // The timeout was copied above, so a later setIdleTimeout counts for servers published after
    // it, not for this one.
    options.idleTimeout = idleTimeout;
    sp<Server> server = Server::start(dir.get(), name, stub, options, &error);
    if (server == nullptr) {
        ALOGE("cannot serve %s in %s: %s", name.c_str(), dirPath.c_str(), strerror(-error));
        return error;
    }

    std::lock_guard<std::mutex> guard(s.lock);
    s.servers[{descriptor, instance}] = server;
    return OK;
}

void withdraw(const std::string& descriptor, const std::string& instance) {
    sp<Server> server;
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.servers.find({descriptor, instance});
        if (it == s.servers.end()) return;
        server = it->second;
        s.servers.erase(it);
    }
    // Stopped outside the lock, so that other users of the settings do not wait for it; the local
    // reference keeps the server alive after the erase.
    server->stop();
}

sp<ClientChannel> connectTo(const std::string& descriptor, const std::string& instance) {
    std::string dir;
    std::chrono::milliseconds callTimeout;
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> guard(s.lock);
        dir = s.connectDir;
        callTimeout = s.callTimeout;
    }
    std::string name = socketName(descriptor, instance);
    if (dir.empty() || name.empty()) return nullptr;

    Settings& s = settings();
    // Held through the connect, so that two threads asking for one service at once end up sharing
    // one channel. Connects to other services wait here too.
    std::lock_guard<std::mutex> connecting(s.connectLock);
    // The directory is part of the key: once connectToSocketDir names another one, channels made
    // in the old one are no longer found.
    const std::pair<std::string, std::string> key(dir, name);
    auto known = s.connected.find(key);
    if (known != s.connected.end() && known->second.pid == getpid() &&
        known->second.channel->isOpen()) {
        return known->second.channel;
    }
    sp<ClientChannel> channel = ClientChannel::connect(dir, name);
    if (channel == nullptr) return nullptr;
    // Set only on a new channel: one reused from the map returned above, so a later setCallTimeout
    // does not change it here.
    channel->setCallTimeout(callTimeout);
    s.connected[key] = Settings::Connected{getpid(), channel};
    return channel;
}

// An empty list stands alike for no directory set, a directory that fails the check or cannot be
// opened, and one with no matching socket.
std::vector<std::string> remoteInstances(const std::string& descriptor) {
    std::string dirPath;
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> guard(s.lock);
        dirPath = s.connectDir;
    }
    std::vector<std::string> instances;
    base::unique_fd checked;
    // Only a directory that connectTo would use is listed.
    if (dirPath.empty() || openClientDir(dirPath, &checked) != 0) return instances;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(dirPath.c_str()), closedir);
    if (dir == nullptr) return instances;
    const std::string prefix = descriptor + "-";
    while (dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        // A staging socket's name starts with a dot, so it never matches the prefix.
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat status;
        // A symbolic link is judged as itself, so one that points to a socket is left out, as is
        // an entry that vanished since it was read.
        if (fstatat(dirfd(dir.get()), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(status.st_mode)) {
            continue;
        }
        const std::string instance = name.substr(prefix.size());
        // The name is built again from the instance and must come out the same, since that is the
        // name connectTo would look for.
        if (socketName(descriptor, instance) == name) instances.push_back(instance);
    }
    return instances;
}

bool memoryFdIsSafe(int fd, uint64_t size) {
    struct stat status;
    // A memfd counts as a regular file here; a pipe, a socket or a device does not.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (static_cast<uint64_t>(status.st_size) < size) return false;
    int seals = fcntl(fd, F_GET_SEALS);
    // fcntl answers -1 for a file that cannot be sealed, and -1 has every bit set, so the sign has
    // to be tested before the seal's bit.
    return seals >= 0 && (seals & F_SEAL_SHRINK) != 0;
}

}  // namespace transport

namespace host {

// Only records the choice for the next publish; servers already running stay as they are. An empty
// dir makes servingOnSockets false and publish return INVALID_OPERATION.
void serveOnSocketDir(const std::string& dir, gid_t allowedGroup) {
    transport::Settings& s = transport::settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.serveDir = dir;
    s.allowedGroup = allowedGroup;
}

void setIdleTimeout(std::chrono::milliseconds timeout) {
    transport::Settings& s = transport::settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.idleTimeout = timeout;
}

void setCallTimeout(std::chrono::milliseconds timeout) {
    transport::Settings& s = transport::settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.callTimeout = timeout;
}

void connectToSocketDir(const std::string& dir) {
    transport::Settings& s = transport::settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.connectDir = dir;
}

// With XDG_RUNTIME_DIR=/run/user/1000 and no PANELSQUIRE_SOCKET_DIR the result is
// /run/user/1000/panelsquire; with neither, effective user 1000 gets /tmp/panelsquire-1000. An
// empty variable counts as unset, and a relative XDG_RUNTIME_DIR is passed over.
std::string defaultSocketDir() {
    const char* dir = getenv("PANELSQUIRE_SOCKET_DIR");
    if (dir != nullptr && dir[0] != '\0') return dir;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/panelsquire";
    return "/tmp/panelsquire-" + std::to_string(geteuid());
}

void stopServing() {
    std::map<std::pair<std::string, std::string>, sp<transport::Server>> servers;
    {
        transport::Settings& s = transport::settings();
        std::lock_guard<std::mutex> guard(s.lock);
        // The swap empties the map in one step, so the servers can be stopped without the lock.
        // serveDir stays set: a later publish serves again.
        servers.swap(s.servers);
    }
    for (auto& entry : servers) entry.second->stop();
}

size_t servedConnectionCount() {
    std::vector<sp<transport::Server>> servers;
    {
        transport::Settings& s = transport::settings();
        std::lock_guard<std::mutex> guard(s.lock);
        // The copied references keep each server alive while it is counted without the lock, even
        // if it is withdrawn meanwhile. The sum is thus not the figure of a single instant.
        for (auto& entry : s.servers) servers.push_back(entry.second);
    }
    size_t count = 0;
    for (auto& server : servers) count += server->connectionCount();
    return count;
}

hidl_memory allocateSharedMemory(uint64_t size) {
    // off_t is signed, so a larger size would turn negative in the cast below.
    if (size == 0 || size > static_cast<uint64_t>(INT64_MAX)) return hidl_memory();
    base::unique_fd fd(memfd_create("panelsquire-shared", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.ok()) return hidl_memory();
    if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return hidl_memory();
    // The length is set before this, as a new memfd is empty. The shrink seal is the one
    // memoryFdIsSafe asks for; F_SEAL_SEAL fixes the set, so no holder can add a write seal later.
    if (fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) return hidl_memory();
    native_handle_t* handle = native_handle_create(1, 0);
    if (handle == nullptr) return hidl_memory();
    // The handle has the descriptor from here on; on the earlier returns fd still owns it and
    // closes it.
    handle->data[0] = fd.release();
    hidl_handle owned;
    owned.setTo(handle, true);
    return hidl_memory("memfd", std::move(owned), size);
}

}  // namespace host
}  // namespace hardware
}  // namespace android
