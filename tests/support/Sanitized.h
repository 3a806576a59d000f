/*
 * Copyright 2026 The PanelSquire Authors
 *
 * PANELSQUIRE_SANITIZED is defined in a build with ASan or TSan: g++ says so by a macro,
 * clang by a feature.
 */

#ifndef PANELSQUIRE_TESTS_SUPPORT_SANITIZED_H
#define PANELSQUIRE_TESTS_SUPPORT_SANITIZED_H

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PANELSQUIRE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PANELSQUIRE_SANITIZED 1
#endif
#endif

#endif  // PANELSQUIRE_TESTS_SUPPORT_SANITIZED_H
