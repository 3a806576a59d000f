/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "service/TimerTokens.h"

#include <utils/KeyedVector.h>

#include <mutex>

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

namespace {

// One mutex guards the counter and the map, so each function below holds it for its whole body.
// The map keeps weak references only: an entry keeps no handler alive, and it stays, and is
// counted, until withdraw removes it, even when its handler is already gone.
struct Registry {
    std::mutex lock;
    uint64_t lastToken = 0;
    ::android::KeyedVector<uint64_t, wp<TimerTokens::Handler>> handlers;
};

Registry& registry() {
    static Registry* instance = new Registry();  // timer threads may use it until exit
    return *instance;
}

}  // namespace

uint64_t TimerTokens::add(const wp<Handler>& handler) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Counting up before use makes the first token 1, which leaves 0 free to mean failure.
    uint64_t token = ++r.lastToken;
    if (r.handlers.add(token, handler) < 0) return 0;
    return token;
}

sp<TimerTokens::Handler> TimerTokens::promote(uint64_t token) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    ssize_t index = r.handlers.indexOfKey(token);
    if (index < 0) return nullptr;
    // Promoted under the lock, so withdraw cannot take the entry away between the lookup and its
    // use.
    return r.handlers.valueAt(index).promote();
}

void TimerTokens::withdraw(uint64_t token) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.handlers.removeItem(token);
}

size_t TimerTokens::count() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.handlers.size();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
