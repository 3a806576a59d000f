/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The service object, its entry points and its lock, against the fake framework.
 */

#include <gtest/gtest.h>
#include <hidl/HostServiceRegistry.h>
#include <hidl/ServiceManagement.h>

#include <atomic>
#include <thread>
#include <vector>

#include "service/ClientExitWatch.h"
#include "service/EntryPoints.h"
#include "tests/support/ServiceTest.h"

namespace panelsquire_test {
namespace {

using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;

// Adds to the base fixture the state that outlives a single test: the process-wide exit watch and
// the host service registry.
class SpineTest : public ServiceTest {
  protected:
    void SetUp() override {
        // The process's exit watch says once how it watches; made before the test so that
        // the log holds only what the test's own calls write.
        ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::ClientExitWatch::
                processWatch();
        ServiceTest::SetUp();
    }

    // gtest runs this even after a fatal assertion, so a simulated registration failure or a
    // registered service cannot leak into the next test.
    void TearDown() override {
        ::android::hardware::host::setRegistrationFailure(false);
        ::android::hardware::host::clearServiceRegistry();
        ServiceTest::TearDown();
    }
};

// Pid 4000 never opens the service, yet its call must reach the controller. Positive, zero and
// negative results must all come back as they are, with no log line.
TEST_F(SpineTest, SendEventReachesControllerUnchangedForAnyCaller) {
    struct Case {
        int controllerResult;
    } cases[] = {{7}, {0}, {-22}, {0x40000019}};
    for (const Case& c : cases) {
        // Drops the previous case's call, so that exactly one is expected each time round.
        fake().reset();
        fake().script().sendEventResult = c.controllerResult;
        int32_t result = as(4000, [&] { return int32_t(service->sendEvent(3, -9)); });
        EXPECT_EQ(result, c.controllerResult);
        std::vector<glintPad::fake::Call> calls = fake().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, "sendEvent");
        EXPECT_EQ(calls[0].argument, "3,-9");
        EXPECT_TRUE(logTexts().empty());
    }
}

TEST_F(SpineTest, FetchGivesNewIndependentObjects) {
    const char* names[] = {nullptr, "", "PanelSquireService"};
    std::vector<sp<IPanelSquire>> fetched;
    for (const char* name : names) {
        sp<IPanelSquire> object = HIDL_FETCH_IPanelSquire(name);
        ASSERT_NE(object, nullptr);
        EXPECT_FALSE(object->isRemote());
        for (const sp<IPanelSquire>& earlier : fetched) EXPECT_NE(earlier, object);
        // Holding every earlier object keeps its address in use; a freed one could be reused and
        // make a new object compare equal.
        fetched.push_back(object);
    }
    // Fetching registers nothing and logs nothing.
    EXPECT_EQ(IPanelSquire::tryGetService("PanelSquireService"), nullptr);
    EXPECT_TRUE(logTexts().empty());
}

TEST_F(SpineTest, StartRegistersUnderTheInstanceName) {
    EXPECT_EQ(glintPad::startPanelSquireService(), 0);
    sp<IPanelSquire> registered = IPanelSquire::getService("PanelSquireService");
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(logTexts(), std::vector<std::string>{"start PanelSquireService"});

    // The scripted 5 can only come back if the registered object forwards to the fake controller.
    fake().script().sendEventResult = 5;
    EXPECT_EQ(int32_t(registered->sendEvent(1, 2)), 5);

    // A second start makes a new object and replaces the registration.
    EXPECT_EQ(glintPad::startPanelSquireService(), 0);
    // registered still holds the first object, so a different pointer means a different object.
    EXPECT_NE(IPanelSquire::getService("PanelSquireService"), registered);
}

TEST_F(SpineTest, StartReportsAFailedRegistration) {
    ::android::hardware::host::setRegistrationFailure(true);
    EXPECT_EQ(glintPad::startPanelSquireService(), -1);
    EXPECT_EQ(IPanelSquire::tryGetService("PanelSquireService"), nullptr);
    std::vector<glintPad::fake::LogLine> lines = logLines();
    // Fatal on a mismatch, because the lines below index both entries.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "start PanelSquireService");
    EXPECT_EQ(lines[1].level, 4);
    EXPECT_EQ(lines[1].text, "fail to register PanelSquireService");
    EXPECT_EQ(lines[1].tag, "glintPad");
    EXPECT_EQ(lines[1].module, "PanelSquire-Service");
}

TEST_F(SpineTest, MethodNestedOnTheSameThreadDoesNotBlock) {
    std::atomic<int> depth{0};
    // Each positive first calls the service again from inside the controller call: 2 leads to 1,
    // then 0, which answers 42. depth is raised twice and 42 passes back through both outer calls.
    // If the thread blocked on a lock it already holds, the test would hang rather than fail.
    fake().script().onSendEvent = [&](int first, int) {
        if (first > 0) {
            ++depth;
            return int(service->sendEvent(first - 1, 0));
        }
        return 42;
    };
    EXPECT_EQ(int32_t(service->sendEvent(2, 0)), 42);
    EXPECT_EQ(depth.load(), 2);
}

TEST_F(SpineTest, CallsFromSeveralThreadsAreServedOneAfterTheOther) {
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    fake().script().onSendEvent = [&](int, int) {
        int now = ++inside;
        int seen = mostInside.load();
        // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
        // another thread has stored a value at least as large. Two overlapping calls would leave 2
        // here.
        while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
        }
        // Gives other threads a chance to enter while this call is still counted, making an
        // overlap likelier to show.
        std::this_thread::yield();
        --inside;
        return 0;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop changes it while the threads run.
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) as(100 + t, [&] { return service->sendEvent(t, i); });
        });
    }
    // The hook and the threads use this test's locals by reference, so every thread must end
    // before the results are read and the locals go away.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_EQ(fake().countCalls("sendEvent"), 8u * 200u);
}

}  // namespace
}  // namespace panelsquire_test
