/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client's store of saved sessions: clients that save at once lose nothing, and a store
 * the client cannot read is left as it is.
 */

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/SessionStore.h"
#include "tests/transport/ProcessSupport.h"

namespace panelsquire {
namespace cli {
namespace {

using panelsquire_test::readTextFile;
using panelsquire_test::TempDir;

// Only the id and the file name vary, so the whole expected record can be rebuilt from an id
// alone.
SavedSession sessionWithId(int32_t id) {
    SavedSession session;
    session.id = id;
    session.serviceAt = "/run/panelsquire";
    session.service = "1:2";
    session.output = 2;
    session.file = "/tmp/rec/" + std::to_string(id) + ".rec";
    session.savedAt = "2026-12-24T07:40:00Z";
    return session;
}

TEST(SessionStoreTest, ConcurrentSavesAreAllKeptAndReadBack) {
    TempDir dir;
    constexpr int kWriters = 8;
    constexpr int kEach = 10;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // w is captured by value because the loop goes on changing it while the thread runs; the
        // rest is captured by reference and outlives the threads, which are joined below.
        writers.emplace_back([&, w] {
            // Each has a store object of its own, as each client process would.
            SessionStore store(dir.path() + "/state");
            for (int i = 0; i < kEach; ++i) {
                // Reading the list, changing it and writing it back has to be one step across all
                // stores on this path. If two writers could start from the same list, the later
                // write would drop the earlier one's session and the count of 80 below would fall
                // short.
                EXPECT_EQ(0, store.update([&](std::vector<SavedSession>* sessions) {
                    // No two writers share an id: writer 0 uses 0 to 9, writer 1 uses 100 to 109,
                    // and so on up to 709.
                    sessions->push_back(sessionWithId(w * 100 + i));
                    return true;
                }));
            }
        });
    }
    for (std::thread& writer : writers) writer.join();

    std::vector<SavedSession> sessions;
    ASSERT_EQ(0, SessionStore(dir.path() + "/state").read(&sessions));
    ASSERT_EQ(static_cast<size_t>(kWriters * kEach), sessions.size());
    // Which writer came first is left to the scheduler, so the expected record is made from
    // whatever id stands in front.
    const SavedSession& one = sessions.front();
    const SavedSession expected = sessionWithId(one.id);
    EXPECT_EQ(expected.serviceAt, one.serviceAt);
    EXPECT_EQ(expected.service, one.service);
    EXPECT_EQ(expected.output, one.output);
    EXPECT_EQ(expected.file, one.file);
    EXPECT_EQ(expected.savedAt, one.savedAt);
}

TEST(SessionStoreTest, AStoreOfAnotherVersionIsRefusedAndKept) {
    TempDir dir;
    SessionStore store(dir.path());
    // Well-formed JSON with an empty list, so the version number is the one thing to refuse.
    const std::string other = R"({"version":2,"sessions":[]})";
    FILE* file = fopen(store.path().c_str(), "w");
    ASSERT_NE(nullptr, file);
    fputs(other.c_str(), file);
    fclose(file);

    std::vector<SavedSession> sessions;
    EXPECT_EQ(-EBADMSG, store.read(&sessions));
    // An update that took the unreadable store for an empty one would replace it with a single
    // session. The text is compared with the original below to show that this does not happen.
    EXPECT_EQ(-EBADMSG, store.update([](std::vector<SavedSession>* list) {
        list->push_back(sessionWithId(1));
        return true;
    }));
    EXPECT_EQ(other, readTextFile(store.path()));
}

// Whatever stands at sessions.json, only a regular store of a sane size is read; the rest is
// refused at once (no hang on a fifo, no reading without end) and left as it is.
TEST(SessionStoreTest, WhatIsNoStoreIsRefusedWithoutReadingIt) {
    // make puts something at the store's path, result is the negative errno that both read and
    // update must return, and said is a fragment of what describe tells about it.
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        int result;
        const char* said;
    } cases[] = {
            {"fifo", [](const std::string& p) { ASSERT_EQ(0, mkfifo(p.c_str(), 0600)); }, -EINVAL,
             "is not a regular file"},
            {"device", [](const std::string& p) { ASSERT_EQ(0, symlink("/dev/zero", p.c_str())); },
             -EINVAL, "is not a regular file"},
            {"huge",
             [](const std::string& p) {
                 // Blanks are legal between JSON tokens, so this would parse as an empty store.
                 // kMaxStoreBytes of them plus the text around them is over the limit, which
                 // leaves the size as the reason.
                 std::ofstream(p) << R"({"version":1,"sessions":[)"
                                  << std::string(kMaxStoreBytes, ' ') << "]}";
             },
             -EFBIG, "is larger than"},
            {"deep",
             [](const std::string& p) {
                 // The version is right and the size passes, so this gets as far as the parser and
                 // is refused for its content, hence -EBADMSG and not -EFBIG.
                 std::ofstream(p) << R"({"version":1,"sessions":)" << std::string(500000, '[');
             },
             -EBADMSG, "is no store of saved sessions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SessionStore store(dir.path());
        c.make(store.path());
        std::vector<SavedSession> sessions;
        EXPECT_EQ(c.result, store.read(&sessions));
        // The same obstacle must stop a writer too, with the same code, before it puts a new store
        // in its place.
        const int updated = store.update([](std::vector<SavedSession>* list) {
            list->push_back(sessionWithId(1));
            return true;
        });
        EXPECT_EQ(c.result, updated);
        EXPECT_NE(std::string::npos, store.describe(updated).find(c.said))
                << store.describe(updated);
    }
}

TEST(SessionStoreTest, ALinkInTheTemporaryFilesPlaceIsNeverWrittenThrough) {
    TempDir dir;
    SessionStore store(dir.path() + "/state");
    const std::string victim = dir.file("victim");
    std::ofstream(victim) << "keep me";
    // Made ahead of the store so that the link can be planted before the first save. The mode is
    // 0700 because a directory others may write to is refused, as the next test shows.
    ASSERT_EQ(0, mkdir((dir.path() + "/state").c_str(), 0700));
    // The store's path plus ".new" is the temporary name. A plain open for writing would follow
    // the link and overwrite victim.
    ASSERT_EQ(0, symlink(victim.c_str(), (store.path() + ".new").c_str()));

    ASSERT_EQ(0, store.update([](std::vector<SavedSession>* list) {
        list->push_back(sessionWithId(7));
        return true;
    }));
    EXPECT_EQ("keep me", readTextFile(victim));
    struct stat status;
    // lstat does not follow links, so a store that had itself become a link to a regular file
    // would still fail the check below.
    ASSERT_EQ(0, lstat(store.path().c_str(), &status));
    EXPECT_TRUE(S_ISREG(status.st_mode));
    std::vector<SavedSession> sessions;
    ASSERT_EQ(0, store.read(&sessions));
    ASSERT_EQ(1u, sessions.size());
    EXPECT_EQ(7, sessions[0].id);
}

TEST(SessionStoreTest, ADirectoryOthersMayWriteToIsNotWrittenIn) {
    TempDir dir;
    const std::string shared = dir.path() + "/shared";
    ASSERT_EQ(0, mkdir(shared.c_str(), 0700));
    // mkdir's mode is reduced by the umask, so 0777 there would commonly end up as 0755. chmod is
    // not, and really opens the directory to others.
    ASSERT_EQ(0, chmod(shared.c_str(), 0777));
    SessionStore store(shared);
    const int updated = store.update([](std::vector<SavedSession>* list) {
        list->push_back(sessionWithId(1));
        return true;
    });
    EXPECT_EQ(-EPERM, updated);
    EXPECT_NE(std::string::npos, store.describe(updated).find("not this user's own directory"));
    EXPECT_NE(0, access(store.path().c_str(), F_OK)) << "nothing was written there";
}

TEST(SessionStoreTest, NoFileYetIsAnEmptyStore) {
    TempDir dir;
    // Begins with one session in it, to show that read empties the caller's list instead of
    // leaving old entries when there is no file.
    std::vector<SavedSession> sessions{sessionWithId(1)};
    EXPECT_EQ(0, SessionStore(dir.path() + "/none").read(&sessions));
    EXPECT_TRUE(sessions.empty());
}

}  // namespace
}  // namespace cli
}  // namespace panelsquire
