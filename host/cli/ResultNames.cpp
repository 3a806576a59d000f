/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/ResultNames.h"

#include <cstdio>
#include <cstring>

#include "cli/ErrnoNames.h"

namespace panelsquire {
namespace cli {

namespace {

struct NamedCode {
    int32_t code;
    const char* name;
};

// The service's own codes, as the interface defines them.
constexpr NamedCode kServiceCodes[] = {
        {0x40000000, "RESULT_FAILURE"},      {0x40000005, "RESULT_INVALID_COMMAND"},
        {0x4000000A, "RESULT_SYSTEM_ERROR"}, {0x4000000B, "RESULT_INVALID_STATE"},
        {0x4000000D, "RESULT_OUT_OF_RANGE"}, {0x40000018, "RESULT_INVALID_PARAMETER"},
        {0x40000019, "RESULT_NO_RESOURCE"},
};

}  // namespace

// Tries success, then the service's codes, then errno names, and falls back to plain hex, so every
// code gets some text.
std::string resultName(int32_t code) {
    char text[128];
    if (code == 0) return "RESULT_SUCCESS (0)";
    for (const NamedCode& known : kServiceCodes) {
        if (known.code == code) {
            snprintf(text, sizeof(text), "%s (0x%08X)", known.name, static_cast<unsigned>(code));
            return text;
        }
    }
    // Linux keeps errno values within 1 to 4095. The lower bound also keeps the negation in range,
    // since -INT32_MIN would overflow.
    if (code < 0 && code > -4096) {
        const char* name = errnoName(-code);
        if (name != nullptr) {
            snprintf(text, sizeof(text), "%s (%d): %s", name, code, strerror(-code));
            return text;
        }
    }
    // The cast prints a negative code as its 32-bit pattern: -5000, below the errno range, becomes
    // 0xFFFFEC78. A code in the range without a known name ends here too.
    snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(code));
    return text;
}

}  // namespace cli
}  // namespace panelsquire
