/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The service's own result codes. All have bit 30 set, so they never collide with the touch
 * framework's codes, which the service passes on unchanged.
 */

#ifndef PANELSQUIRE_SERVICE_RESULTCODES_H
#define PANELSQUIRE_SERVICE_RESULTCODES_H

#include <cstdint>

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

constexpr int32_t RESULT_SUCCESS = 0;
constexpr int32_t RESULT_FAILURE = 0x40000000;
constexpr int32_t RESULT_INVALID_COMMAND = 0x40000005;
constexpr int32_t RESULT_SYSTEM_ERROR = 0x4000000A;
constexpr int32_t RESULT_INVALID_STATE = 0x4000000B;
constexpr int32_t RESULT_OUT_OF_RANGE = 0x4000000D;
constexpr int32_t RESULT_INVALID_PARAMETER = 0x40000018;
constexpr int32_t RESULT_NO_RESOURCE = 0x40000019;

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_SERVICE_RESULTCODES_H
