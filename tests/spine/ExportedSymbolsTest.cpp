/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The built impl library, loaded as a host loads it.
 */

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <hidl/HostServiceRegistry.h>
#include <hidl/ServiceManagement.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

using ::android::sp;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;

TEST(ImplLibraryTest, ExportsBothEntryPointsAndTheyWork) {
    void* library = dlopen(PANELSQUIRE_IMPL_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();

    using Fetch = IPanelSquire* (*)(const char*);
    auto fetch = reinterpret_cast<Fetch>(dlsym(library, "HIDL_FETCH_IPanelSquire"));
    ASSERT_NE(fetch, nullptr);
    using Start = int (*)();
    auto start = reinterpret_cast<Start>(dlsym(library, "_ZN8glintPad23startPanelSquireServiceEv"));
    ASSERT_NE(start, nullptr);

    sp<IPanelSquire> fetched = fetch("default");
    ASSERT_NE(fetched, nullptr);
    EXPECT_TRUE(fetched->sendEvent(0, 0).isOk());

    EXPECT_EQ(start(), 0);
    sp<IPanelSquire> registered = IPanelSquire::getService("PanelSquireService");
    EXPECT_NE(registered, nullptr);
    EXPECT_NE(registered, fetched);

    registered.clear();
    fetched.clear();
    ::android::hardware::host::clearServiceRegistry();
    // The library stays loaded: the framework it pulled in lives as long as the process.
}

TEST(ImplLibraryTest, ExportsNothingElseOfOurs) {
    std::string command =
            std::string("nm -D --defined-only --format=posix ") + PANELSQUIRE_IMPL_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> ours;
    char line[4096];
    while (fgets(line, sizeof(line), pipe) != nullptr) {
        std::string name(line, strcspn(line, " "));
        // Instantiations of the standard library's templates (their functions, vtables and
        // typeinfo) keep its default visibility.
        bool standardLibrary = false;
        for (const char* prefix : {"_ZNSt", "_ZSt", "_ZNKSt", "_ZN9__gnu_cxx", "_ZTISt", "_ZTSSt",
                                   "_ZTVSt", "_ZTIN9__gnu_cxx", "_ZTSN9__gnu_cxx"}) {
            standardLibrary = standardLibrary || name.rfind(prefix, 0) == 0;
        }
        // What instrumented builds add: typeinfo of function types (clang's function
        // sanitizer) and the bounds of the coverage sections (the fuzzers' instrumentation).
        bool instrumentation = false;
        for (const char* prefix : {"_ZTIF", "_ZTSF", "__start___sancov", "__stop___sancov"}) {
            instrumentation = instrumentation || name.rfind(prefix, 0) == 0;
        }
        if (standardLibrary || instrumentation) continue;
        ours.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(ours, (std::set<std::string>{"HIDL_FETCH_IPanelSquire",
                                           "_ZN8glintPad23startPanelSquireServiceEv"}));
}

}  // namespace
