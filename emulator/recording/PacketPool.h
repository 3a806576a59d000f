/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Packet buffers the frame producer hands to the loggers and takes back once none holds them,
 * so that a frame costs no allocation once the producer runs steadily. Buffers go out and come
 * back in order (the loggers write frames in order), so only the oldest one handed out is
 * looked at; while it is still held, a new buffer is made. At most `keep` buffers are kept
 * for reuse; past that a buffer is simply freed by its last holder.
 *
 * A buffer the pool sees free may have been read by a writer thread just before it let go.
 * Those reads must be seen to be over before the buffer is written again, its size included:
 * the writers drop their buffers under their queue lock, and acquire() calls beforeReuse,
 * which takes every such lock (DataLogger::Impl::syncWithWriter()), after it has seen a buffer
 * free and before it resizes it. One thread (the producer).
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_PACKETPOOL_H
#define GLINTPAD_EMULATOR_RECORDING_PACKETPOOL_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace glintPad {
namespace emulator {

class PacketPool {
  public:
    explicit PacketPool(size_t keep) : mKeep(keep) {}

    PacketPool(const PacketPool&) = delete;
    PacketPool& operator=(const PacketPool&) = delete;

    // A buffer of size bytes, its contents left as they were. reuse false takes no buffer
    // back (the caller cannot make the last holder's reads visible now). Null when no memory.
    std::shared_ptr<std::vector<uint8_t>> acquire(size_t size, bool reuse = true,
                                                  const std::function<void()>& beforeReuse = {});

    size_t kept() const { return mOut.size(); }

  private:
    size_t mKeep;
    std::deque<std::shared_ptr<std::vector<uint8_t>>> mOut;  // handed out, oldest first
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_PACKETPOOL_H
