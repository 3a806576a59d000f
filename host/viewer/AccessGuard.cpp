/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/AccessGuard.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace panelsquire {
namespace viewer {

// Makes the viewer's access token and checks what a request offers against it and against the
// viewer's port. The token has to be set, by generate() or setToken(), before tokenMatches() can
// say yes, and setPort() has to run before hostAllowed() can accept the real port. A generate()
// that fails leaves the former token in place.
bool AccessGuard::generate() {
    uint8_t bytes[kTokenBytes];
    size_t filled = 0;
    while (filled < sizeof(bytes)) {
        // getrandom may deliver fewer bytes than asked for, so the loop goes on behind those
        // already filled.
        ssize_t got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    static const char kHex[] = "0123456789abcdef";
    mToken.clear();
    for (uint8_t byte : bytes) {
        mToken.push_back(kHex[byte >> 4]);
        mToken.push_back(kHex[byte & 0x0F]);
    }
    return true;
}

bool AccessGuard::tokenMatches(const std::string& offered) const {
    // Without this test an empty offer would match a token never set: equal sizes, and no byte to
    // differ.
    if (mToken.empty()) return false;
    // The length is no secret (every token has the same); the bytes are.
    if (offered.size() != mToken.size()) return false;
    uint8_t difference = 0;
    for (size_t i = 0; i < mToken.size(); ++i) {
        difference |= static_cast<uint8_t>(offered[i] ^ mToken[i]);
    }
    return difference == 0;
}

bool AccessGuard::hostAllowed(const std::string& host) const {
    const std::string port = ":" + std::to_string(mPort);
    return host == "127.0.0.1" + port || host == "localhost" + port;
}

}  // namespace viewer
}  // namespace panelsquire
