/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The device's client draws no pass/fail map: Cairo is not on the vendor image. The host's
 * client has SelfTestPictureHost.cpp in this file's place.
 */

#include "cli/SelfTestPicture.h"

namespace panelsquire {
namespace cli {

std::string drawSelfTestMap(uint16_t, uint16_t, const std::vector<FailedNode>&) {
    return "";
}

}  // namespace cli
}  // namespace panelsquire
