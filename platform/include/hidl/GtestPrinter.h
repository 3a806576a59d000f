/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host stand-in: names for the tests of a parameterised suite over HAL instance names. A
 * test's name may hold only letters, digits and underscores.
 */

#ifndef PANELSQUIRE_PLATFORM_HIDL_GTESTPRINTER_H
#define PANELSQUIRE_PLATFORM_HIDL_GTESTPRINTER_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace android {
namespace hardware {

// The instance name with every other character replaced by '_'.
inline std::string PrintInstanceNameToString(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_HIDL_GTESTPRINTER_H
