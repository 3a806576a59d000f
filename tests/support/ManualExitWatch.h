/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A process watch for tests whose clients are made-up pids: it watches nothing by itself, and
 * a test says when a process exits.
 */

#ifndef PANELSQUIRE_TESTS_SUPPORT_MANUALEXITWATCH_H
#define PANELSQUIRE_TESTS_SUPPORT_MANUALEXITWATCH_H

#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "service/ClientExitWatch.h"

namespace panelsquire_test {

class ManualExitWatch
    : public ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::ClientExitWatch {
  public:
    uint64_t watch(int32_t pid, OnExit onExit) override {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        const uint64_t id = ++mLastId;
        mWatches.emplace(id, Watch{pid, std::move(onExit), false});
        return id;
    }

    void cancel(uint64_t id) override {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        mWatches.erase(id);
    }

    void settle() override { std::lock_guard<std::recursive_mutex> guard(mLock); }

    bool hasExited(uint64_t id) override {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        auto watch = mWatches.find(id);
        return watch == mWatches.end() || watch->second.exited;
    }

    // Process pid exits, and its notification is on its way: hasExited answers true, but no
    // onExit has run yet.
    void markExited(int32_t pid) {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        for (auto& watch : mWatches) {
            if (watch.second.pid == pid) watch.second.exited = true;
        }
    }

    // Process pid exits: each watch on it is notified, from a thread of its own as the
    // process watch does, and this returns once every notification has run.
    void exit(int32_t pid) {
        markExited(pid);
        deliverExits();
    }

    // The notifications of every process marked exited arrive now.
    void deliverExits() {
        std::vector<std::pair<uint64_t, OnExit>> notified;
        {
            std::lock_guard<std::recursive_mutex> guard(mLock);
            for (auto watch = mWatches.begin(); watch != mWatches.end();) {
                if (watch->second.exited) {
                    notified.emplace_back(watch->first, std::move(watch->second.onExit));
                    watch = mWatches.erase(watch);
                } else {
                    ++watch;
                }
            }
        }
        std::thread([&notified] {
            for (auto& watch : notified) watch.second(watch.first);
        }).join();
        std::lock_guard<std::recursive_mutex> guard(mLock);
        notified.clear();
    }

    // The watches not cancelled nor notified on pid.
    size_t watching(int32_t pid) const {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        size_t count = 0;
        for (const auto& watch : mWatches) count += watch.second.pid == pid ? 1 : 0;
        return count;
    }

  private:
    struct Watch {
        int32_t pid;
        OnExit onExit;
        bool exited;
    };

    // Recursive: the release of an onExit may end a service, which settles here.
    mutable std::recursive_mutex mLock;
    uint64_t mLastId = 0;
    std::map<uint64_t, Watch> mWatches;
};

}  // namespace panelsquire_test

#endif  // PANELSQUIRE_TESTS_SUPPORT_MANUALEXITWATCH_H
