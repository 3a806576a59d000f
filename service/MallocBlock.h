/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Ownership of memory that malloc gave out: the framework hands such blocks over, and the
 * service allocates its own buffers the same way so that either kind is freed alike.
 */

#ifndef PANELSQUIRE_SERVICE_MALLOCBLOCK_H
#define PANELSQUIRE_SERVICE_MALLOCBLOCK_H

#include <cstdlib>
#include <memory>

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

struct FreeDeleter {
    void operator()(void* block) const { free(block); }
};

// A block that free() releases, freed with the pointer.
using MallocBlock = std::unique_ptr<void, FreeDeleter>;

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_SERVICE_MALLOCBLOCK_H
