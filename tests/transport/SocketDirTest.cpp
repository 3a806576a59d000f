/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The socket directory is ours and private, or it is not used; a stale socket is replaced,
 * a live one is not.
 */

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/transport/ProcessSupport.h"
#include "transport/SocketDir.h"

namespace panelsquire_test {
namespace {

using android::base::unique_fd;
using android::hardware::transport::connectAt;
using android::hardware::transport::kNoGroup;
using android::hardware::transport::listenAt;
using android::hardware::transport::openServiceDir;
using android::hardware::transport::socketName;

// Checks, with real directories and sockets, which directories a service or client accepts, how a
// socket name is bound and connected, and how names are formed. The tests that touch the disk each
// make their own TempDir, so nothing carries over between them. Opening a directory yields a
// descriptor, and listenAt and connectAt take that descriptor plus a name instead of a path.
// modeOf reads permission bits back, answering 0 when stat fails, which matches none of the
// expected modes.
mode_t modeOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : 0;
}

TEST(SocketDirTest, MissingDirectoryIsCreatedPrivate) {
    TempDir base;
    unique_fd dir;
    // With the umask cleared nothing is masked off, so the 0700 seen below has to come from
    // openServiceDir itself.
    mode_t previous = umask(0);
    int result = openServiceDir(base.file("sockets"), kNoGroup, &dir);
    // Restored before the assertion: a failing ASSERT_EQ leaves the test at once, and the cleared
    // umask would stay for the whole process.
    umask(previous);
    ASSERT_EQ(0, result);
    EXPECT_EQ(0700u, modeOf(base.file("sockets")));
}

TEST(SocketDirTest, GroupSettingOpensTheDirectoryToThatGroupOnly) {
    TempDir base;
    unique_fd dir;
    // The process's own effective group is used because a directory's owner may assign that one
    // without being root.
    ASSERT_EQ(0, openServiceDir(base.file("sockets"), getegid(), &dir));
    EXPECT_EQ(0750u, modeOf(base.file("sockets")));
    struct stat status;
    ASSERT_EQ(0, stat(base.file("sockets").c_str(), &status));
    EXPECT_EQ(getegid(), status.st_gid);
}

TEST(SocketDirTest, UnsafeDirectoriesAreRefused) {
    TempDir base;
    unique_fd dir;

    ASSERT_EQ(0, mkdir(base.file("open").c_str(), 0700));
    // mkdir's mode is cut down by the umask, chmod's is not, so the wide mode is set in a second
    // step.
    ASSERT_EQ(0, chmod(base.file("open").c_str(), 0777));
    EXPECT_EQ(-EPERM, openServiceDir(base.file("open"), kNoGroup, &dir));
    // Group access that no setting allows.
    ASSERT_EQ(0, chmod(base.file("open").c_str(), 0750));
    EXPECT_EQ(-EPERM, openServiceDir(base.file("open"), kNoGroup, &dir));

    ASSERT_EQ(0, mkdir(base.file("target").c_str(), 0700));
    ASSERT_EQ(0, symlink(base.file("target").c_str(), base.file("link").c_str()));
    // The link is refused although its target is a 0700 directory that would pass by itself.
    EXPECT_NE(0, openServiceDir(base.file("link"), kNoGroup, &dir));

    ASSERT_EQ(0, close(creat(base.file("file").c_str(), 0600)));
    EXPECT_NE(0, openServiceDir(base.file("file"), kNoGroup, &dir));

    // Giving a directory to another owner takes root. Its mode stays 0700, so ownership alone can
    // cause the refusal.
    if (geteuid() == 0) {
        ASSERT_EQ(0, mkdir(base.file("theirs").c_str(), 0700));
        ASSERT_EQ(0, chown(base.file("theirs").c_str(), 65534, 65534));
        EXPECT_EQ(-EPERM, openServiceDir(base.file("theirs"), kNoGroup, &dir));
    }
    EXPECT_FALSE(dir.ok());
}

TEST(SocketDirTest, StaleSocketIsReplacedAndLiveOneIsNot) {
    TempDir base;
    unique_fd dir;
    ASSERT_EQ(0, openServiceDir(base.file("sockets"), kNoGroup, &dir));
    std::string name = socketName("pkg@1.0::IThing", "default");

    unique_fd first;
    ASSERT_EQ(0, listenAt(dir.get(), name, kNoGroup, &first));
    EXPECT_EQ(0600u, modeOf(base.file("sockets/" + name)));
    unique_fd second;
    EXPECT_EQ(-EADDRINUSE, listenAt(dir.get(), name, kNoGroup, &second));

    first.reset();  // the file stays behind, with nobody listening
    ASSERT_EQ(0, listenAt(dir.get(), name, kNoGroup, &second));
    unique_fd client;
    // Nobody accepts here: connecting to a listening socket completes once the connection is
    // queued.
    EXPECT_EQ(0, connectAt(dir.get(), name, &client));
}

TEST(SocketDirTest, ClientRefusesADirectoryOthersCouldWriteTo) {
    TempDir base;
    unique_fd dir;
    ASSERT_EQ(0, mkdir(base.file("shared").c_str(), 0700));
    EXPECT_EQ(0, android::hardware::transport::openClientDir(base.file("shared"), &dir));
    // 0770 adds write access for the group only and 0702 for others only, so each bit is tested
    // apart from the other.
    for (mode_t mode : {0777, 0770, 0702}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(0, chmod(base.file("shared").c_str(), mode));
        unique_fd refused;
        EXPECT_EQ(-EPERM,
                  android::hardware::transport::openClientDir(base.file("shared"), &refused));
    }
    if (geteuid() == 0) {
        ASSERT_EQ(0, chmod(base.file("shared").c_str(), 0755));
        ASSERT_EQ(0, chown(base.file("shared").c_str(), 65534, 65534));
        unique_fd refused;
        EXPECT_EQ(-EPERM,
                  android::hardware::transport::openClientDir(base.file("shared"), &refused));
    }
}

TEST(SocketDirTest, NamesThatCouldLeaveTheDirectoryAreRefused) {
    EXPECT_EQ("pkg@1.0::IThing-default", socketName("pkg@1.0::IThing", "default"));
    for (const char* instance : {"", ".", "..", "a/b", "../x"}) {
        EXPECT_EQ("", socketName("pkg@1.0::IThing", instance)) << instance;
    }
}

TEST(SocketDirTest, LongDirectoryPathsStillWork) {
    TempDir base;
    std::string path = base.path();
    // Each round adds 18 characters until the path has at least 200, more than the 108 bytes a
    // Unix socket address holds on Linux. Binding and connecting therefore cannot depend on the
    // full path fitting.
    while (path.size() < 200) {
        path += "/deeper-and-deeper";
        ASSERT_EQ(0, mkdir(path.c_str(), 0700));
    }
    unique_fd dir;
    ASSERT_EQ(0, openServiceDir(path + "/sockets", kNoGroup, &dir));
    unique_fd listener;
    ASSERT_EQ(0,
              listenAt(dir.get(), socketName("pkg@1.0::IThing", "default"), kNoGroup, &listener));
    unique_fd client;
    EXPECT_EQ(0, connectAt(dir.get(), socketName("pkg@1.0::IThing", "default"), &client));
}

}  // namespace
}  // namespace panelsquire_test
