/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The shared ring this client hands its data logger: the logger copies every frame it
 * records into it (docs/recording-format.md), and record's progress and the live heatmap
 * read it.
 */

#ifndef PANELSQUIRE_HOST_CLI_LIVERING_H
#define PANELSQUIRE_HOST_CLI_LIVERING_H

#include <android/hidl/memory/1.0/IMemory.h>

#include <cstdint>

#include "cli/ClientSession.h"

namespace panelsquire {
namespace cli {

class LiveRing {
  public:
    // Room for some 30 frames of the largest panel, 64 x 64 nodes.
    static constexpr uint64_t kSize = 256 * 1024;

    // Hands a fresh ring to the caller's logger. False when none could be made.
    bool handTo(const ::android::sp<IPanelSquire>& service);

    // The mapped region, null before handTo succeeded.
    const void* region() const { return mRegion; }
    // Frames the logger has published so far.
    uint64_t frames() const;

  private:
    ::android::sp<::android::hidl::memory::V1_0::IMemory> mMapped;
    void* mRegion = nullptr;
};

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_LIVERING_H
