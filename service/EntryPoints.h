/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The two symbols the impl library exports. Everything else of ours is hidden.
 */

#ifndef PANELSQUIRE_SERVICE_ENTRYPOINTS_H
#define PANELSQUIRE_SERVICE_ENTRYPOINTS_H

#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#define PANELSQUIRE_EXPORT __attribute__((visibility("default")))

// The passthrough factory: a new, independent service object; the name is ignored. The caller
// takes ownership by putting it into a strong reference.
extern "C" PANELSQUIRE_EXPORT ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire*
HIDL_FETCH_IPanelSquire(const char* name);

namespace glintPad {

// Creates a service object and registers it as "PanelSquireService". 0 once it is registered,
// -1 when it could not be created or registered. When the process exits, every recording still
// running in it is stopped, so that its file ends with its end packet.
PANELSQUIRE_EXPORT int startPanelSquireService();

}  // namespace glintPad

#endif  // PANELSQUIRE_SERVICE_ENTRYPOINTS_H
