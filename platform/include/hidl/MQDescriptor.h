/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Included by every generated interface header. The service uses no message queue, so the
 * host stand-in declares nothing here.
 */

#ifndef PANELSQUIRE_PLATFORM_HIDL_MQDESCRIPTOR_H
#define PANELSQUIRE_PLATFORM_HIDL_MQDESCRIPTOR_H

#include <hidl/HidlSupport.h>

#endif  // PANELSQUIRE_PLATFORM_HIDL_MQDESCRIPTOR_H
