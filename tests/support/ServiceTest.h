/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Fixture for service unit tests against the fake framework: a fresh service, a fresh fake,
 * helpers to call as a chosen pid and to read the captured log, and a bounded wait.
 */

#ifndef PANELSQUIRE_TESTS_SUPPORT_SERVICETEST_H
#define PANELSQUIRE_TESTS_SUPPORT_SERVICETEST_H

#include <gtest/gtest.h>
#include <hwbinder/CallingIdentityScope.h>
#include <hwbinder/IPCThreadState.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/PanelSquire.h"
#include "tests/fake/FakeFramework.h"
#include "tests/support/ManualExitWatch.h"
#include "tests/support/PanelSquireTestPeer.h"

namespace panelsquire_test {

using ::android::sp;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::PanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::PanelSquireTestPeer;
using Handler = PanelSquire::ClientResourceHandler;

// Polls condition until it holds or ten seconds have passed.
inline bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake().reset();
        service = newService();
    }

    // A service whose clients' processes exit when a test says so.
    sp<PanelSquire> newService() {
        exitWatch = std::make_shared<ManualExitWatch>();
        return new PanelSquire(exitWatch);
    }

    void TearDown() override {
        service.clear();
        fake().reset();
    }

    static glintPad::fake::FakeFramework& fake() { return glintPad::fake::FakeFramework::get(); }

    // Runs fn as a call from pid.
    template <typename Fn>
    static auto as(pid_t pid, Fn fn) {
        ::android::hardware::CallingIdentityScope scope(pid);
        return fn();
    }

    int32_t openAs(int32_t pid) {
        return as(pid, [&] { return int32_t(service->open()); });
    }

    sp<Handler> handler(int32_t pid) { return PanelSquireTestPeer::handler(*service, pid); }

    // Runs fn with the service's lock held, as the service's own threads see the handlers.
    template <typename Fn>
    auto underLock(Fn fn) {
        return PanelSquireTestPeer::underLock(*service, fn);
    }
    std::vector<int32_t> pids() { return PanelSquireTestPeer::pids(*service); }
    // A saved session whose client has exited, or null; and the ids of all those.
    sp<Handler> unownedSession(int32_t id) {
        return PanelSquireTestPeer::savedSession(*service, id);
    }
    std::vector<int32_t> unownedSessionIds() {
        return PanelSquireTestPeer::savedSessionIds(*service);
    }

    static std::vector<std::string> logTexts() { return fake().logTexts(); }
    static std::vector<glintPad::fake::LogLine> logLines() { return fake().logLines(); }

    // True when expected appears in the log in this order (other lines may come between).
    static bool logContainsInOrder(const std::vector<std::string>& expected) {
        std::vector<std::string> texts = logTexts();
        size_t next = 0;
        for (const std::string& text : texts) {
            if (next < expected.size() && text == expected[next]) ++next;
        }
        return next == expected.size();
    }

    static size_t logCount(const std::string& text) {
        size_t count = 0;
        for (const std::string& line : logTexts()) count += line == text ? 1 : 0;
        return count;
    }

    std::shared_ptr<ManualExitWatch> exitWatch;
    sp<PanelSquire> service;
};

}  // namespace panelsquire_test

#endif  // PANELSQUIRE_TESTS_SUPPORT_SERVICETEST_H
