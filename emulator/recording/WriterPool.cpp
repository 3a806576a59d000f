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

void WriterPool::post(Turn turn) {
    {
        std::lock_guard<std::mutex> guard(mLock);
        mReady.push_back(std::move(turn));
    }
    mWork.notify_one();
}

void WriterPool::serve() {
    for (;;) {
        Turn turn;
        {
            std::unique_lock<std::mutex> guard(mLock);
            mWork.wait(guard, [this] { return !mReady.empty(); });
            turn = std::move(mReady.front());
            mReady.pop_front();
        }
        // More to write: behind the others that wait.
        if (turn()) post(std::move(turn));
    }
}

}  // namespace emulator
}  // namespace glintPad
