/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Every service log line goes through printTLog with the service's tag and module and the
 * source line of the call.
 */

#ifndef PANELSQUIRE_SERVICE_SERVICELOG_H
#define PANELSQUIRE_SERVICE_SERVICELOG_H

#include <glintpad/TLog.h>

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

constexpr const char* kLogTag = "glintPad";
constexpr const char* kLogModule = "PanelSquire-Service";

// Log levels as the service uses them.
constexpr int LOG_RELOAD = 0;
constexpr int LOG_INFO = 1;
constexpr int LOG_DEATH_LINK = 3;
// A caller refused what belongs to another user; the caller is told nothing more.
constexpr int LOG_REFUSED = 3;
constexpr int LOG_ERROR = 4;

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#define PS_LOG(level, ...)                                                                    \
    ::glintPad::printTLog(                                                                    \
            (level),                                                                          \
            ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::kLogTag,    \
            ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::kLogModule, \
            __LINE__, __VA_ARGS__)

#endif  // PANELSQUIRE_SERVICE_SERVICELOG_H
