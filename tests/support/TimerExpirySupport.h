/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Delivering recording timer expiries by hand, as the C library's notification threads do,
 * and whether real expiries can run in this build.
 */

#ifndef PANELSQUIRE_TESTS_SUPPORT_TIMEREXPIRYSUPPORT_H
#define PANELSQUIRE_TESTS_SUPPORT_TIMEREXPIRYSUPPORT_H

#include <signal.h>

#include <cstdint>
#include <thread>

#include "service/PanelSquire.h"

namespace panelsquire_test {

// glibc starts the threads that deliver SIGEV_THREAD notifications from inside the C library,
// out of ThreadSanitizer's sight, and its runtime crashes in them. Under ThreadSanitizer the
// tests deliver expiries themselves, as those threads do: a new thread calls timerCallback
// with the timer's notification value.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRealTimerExpiries = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kRealTimerExpiries = false;
#else
constexpr bool kRealTimerExpiries = true;
#endif
#else
constexpr bool kRealTimerExpiries = true;
#endif

// The notification value of the timer whose handler holds token.
inline sigval expiryValue(uint64_t token) {
    sigval value{};
    value.sival_ptr = reinterpret_cast<void*>(static_cast<uintptr_t>(token));
    return value;
}

// One expiry of the timer whose notification carries token, delivered on a new thread as the
// C library would.
inline std::thread deliverExpiry(uint64_t token) {
    const sigval value = expiryValue(token);
    return std::thread([value] {
        ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::PanelSquire::
                ClientResourceHandler::timerCallback(value);
    });
}

}  // namespace panelsquire_test

#endif  // PANELSQUIRE_TESTS_SUPPORT_TIMEREXPIRYSUPPORT_H
