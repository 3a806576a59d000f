/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/WriterPool.h"

#include <pthread.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace glintPad {
namespace emulator {

namespace {

// Enough to keep a few disks busy; writing is mostly waiting for them.
size_t poolSize() {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<size_t>(cores / 2, 2, 8);
}

}  // namespace

WriterPool& WriterPool::instance() {
    // Never destroyed: its threads serve until the process ends.
    static WriterPool* pool = new WriterPool(poolSize());
    return *pool;
}

bool WriterPool::ready() {
    std::lock_guard<std::mutex> guard(mLock);
    while (mThreads < mWanted) {
        // A thread inherits its creator's signal mask: a host that keeps signals off its
        // serving threads keeps them off these too.
        pthread_t thread;
        auto serve = [](void* pool) -> void* {
            static_cast<WriterPool*>(pool)->serve();
            return nullptr;
        };
        if (pthread_create(&thread, nullptr, serve, this) != 0) break;
        pthread_detach(thread);
        ++mThreads;
    }
    return mThreads > 0;
}

void WriterPool::post(const void* owner, Turn turn, Clock::time_point due) {
    {
        std::lock_guard<std::mutex> guard(mLock);
        postLocked(owner, std::move(turn), due);
    }
    mWork.notify_one();
}

void WriterPool::postLocked(const void* owner, Turn turn, Clock::time_point due) {
    if (due <= Clock::now()) {
        mReady.push_back(Waiting{owner, std::move(turn)});
    } else {
        mLater.emplace(due, Waiting{owner, std::move(turn)});
    }
}

void WriterPool::hurry(const void* owner) {
    {
        std::lock_guard<std::mutex> guard(mLock);
        for (auto& running : mRunning) {
            if (running.first == owner) running.second = true;
        }
        auto it = std::find_if(mLater.begin(), mLater.end(),
                               [owner](const auto& entry) { return entry.second.owner == owner; });
        if (it == mLater.end()) return;  // due already, running, or done
        mReady.push_back(std::move(it->second));
        mLater.erase(it);
    }
    mWork.notify_one();
}

void WriterPool::serve() {
    for (;;) {
        Waiting next;
        {
            std::unique_lock<std::mutex> guard(mLock);
            for (;;) {
                // Turns that came due join the others, behind them.
                const Clock::time_point now = Clock::now();
                while (!mLater.empty() && mLater.begin()->first <= now) {
                    mReady.push_back(std::move(mLater.begin()->second));
                    mLater.erase(mLater.begin());
                }
                if (!mReady.empty()) break;
                if (mLater.empty()) {
                    mWork.wait(guard);
                } else {
                    // A copy: the entry may be gone by the time the wait looks at it again.
                    const Clock::time_point soonest = mLater.begin()->first;
                    mWork.wait_until(guard, soonest);
                }
            }
            next = std::move(mReady.front());
            mReady.pop_front();
            mRunning.emplace_back(next.owner, false);
        }
        const std::optional<Clock::time_point> again = next.turn();
        {
            std::lock_guard<std::mutex> guard(mLock);
            auto running = std::find_if(mRunning.begin(), mRunning.end(),
                                        [&next](const auto& r) { return r.first == next.owner; });
            const bool hurried = running->second;
            mRunning.erase(running);
            if (!again) continue;
            postLocked(next.owner, std::move(next.turn), hurried ? Clock::now() : *again);
        }
        mWork.notify_one();
    }
}

}  // namespace emulator
}  // namespace glintPad
