/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/PacketPool.h"

#include <new>

namespace glintPad {
namespace emulator {

// Hands out the oldest buffer once the pool alone holds it, otherwise a new one, and queues it at
// the back while there is room.
std::shared_ptr<std::vector<uint8_t>> PacketPool::acquire(size_t size, bool reuse,
                                                          const std::function<void()>& beforeReuse) {
    try {
        std::shared_ptr<std::vector<uint8_t>> buffer;
        if (reuse && !mOut.empty() && mOut.front().use_count() == 1) {
            buffer = std::move(mOut.front());
            mOut.pop_front();
            if (beforeReuse) beforeReuse();
        } else {
            buffer = std::make_shared<std::vector<uint8_t>>();
        }
        buffer->resize(size);
        // With mKeep 2 and both queued buffers still held, a third goes out without being queued.
        if (mOut.size() < mKeep) mOut.push_back(buffer);
        return buffer;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace emulator
}  // namespace glintPad
