/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client's store of saved sessions: clients that save at once lose nothing, and a store
 * the client cannot read is left as it is.
 */

#include <gtest/gtest.h>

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
        writers.emplace_back([&, w] {
            // Each has a store object of its own, as each client process would.
            SessionStore store(dir.path() + "/state");
            for (int i = 0; i < kEach; ++i) {
                EXPECT_EQ(0, store.update([&](std::vector<SavedSession>* sessions) {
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
    const std::string other = R"({"version":2,"sessions":[]})";
    FILE* file = fopen(store.path().c_str(), "w");
    ASSERT_NE(nullptr, file);
    fputs(other.c_str(), file);
    fclose(file);

    std::vector<SavedSession> sessions;
    EXPECT_EQ(-EBADMSG, store.read(&sessions));
    EXPECT_EQ(-EBADMSG, store.update([](std::vector<SavedSession>* list) {
        list->push_back(sessionWithId(1));
        return true;
    }));
    EXPECT_EQ(other, readTextFile(store.path()));
}

TEST(SessionStoreTest, NoFileYetIsAnEmptyStore) {
    TempDir dir;
    std::vector<SavedSession> sessions{sessionWithId(1)};
    EXPECT_EQ(0, SessionStore(dir.path() + "/none").read(&sessions));
    EXPECT_TRUE(sessions.empty());
}

}  // namespace
}  // namespace cli
}  // namespace panelsquire
