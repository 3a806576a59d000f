/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The method numbers of IPanelSquire on the host transport, in the interface's order, and how
 * a reply begins.
 */

#ifndef PANELSQUIRE_PLATFORM_INTERFACE_PANELSQUIRETRANSACTIONS_H
#define PANELSQUIRE_PLATFORM_INTERFACE_PANELSQUIRETRANSACTIONS_H

#include <cstdint>

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {

enum PanelSquireTransaction : uint32_t {
    kOpen = 1,
    kClose,
    kPrepareRecord,
    kStartRecord,
    kStopRecord,
    kSetRecordOutput,
    kSetRecordFile,
    kGetRecordPacketSize,
    kSendEvent,
    kReloadConfig,
    kGetConfigData,
    kSetConfigData,
    kGetConfig,
    kSetConfig,
    kSendCommand,
    kSaveSession,
    kRestoreSession,
    kSetAuth,
    kSetSharedMemory,
    kRegisterCallback,
    kUnregisterCallback,
    kGetConfigDataEx,
    // IBase's ping: a call that does nothing but reach the service.
    kPing = 0x100,
};

// The largest block setConfigData carries.
constexpr uint32_t kMaxConfigDataBytes = 16 * 1024 * 1024;
// The largest text sendCommand and setConfig carry: a message map's text.
constexpr uint32_t kMaxTextBytes = 1024 * 1024;
// The largest path, token or type name (setRecordFile, reloadConfig, setAuth, getConfigDataEx).
constexpr uint32_t kMaxNameBytes = 4096;

// Every reply starts with the call's transport exception code (Status::EX_NONE when the call
// was made); the results follow only then. Results a method hands to its callback follow a
// flag that says whether it called the callback.

}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_PLATFORM_INTERFACE_PANELSQUIRETRANSACTIONS_H
