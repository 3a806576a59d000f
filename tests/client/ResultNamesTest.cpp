/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/ErrnoNames.h"
#include "cli/ResultNames.h"

namespace panelsquire {
namespace cli {
namespace {

// The client's own table against the host C library's names: every errno this one names is
// named the same, apart from the aliases, which the table names by what they stand for.
TEST(ErrnoNamesTest, AgreesWithTheHostLibrary) {
    int named = 0;
    for (int value = 1; value < 4096; ++value) {
        const char* host = strerrorname_np(value);
        const char* ours = errnoName(value);
        if (host == nullptr) {
            EXPECT_EQ(nullptr, ours) << value;
            continue;
        }
        ++named;
        ASSERT_NE(nullptr, ours) << "no name for " << host;
        EXPECT_STREQ(host, ours);
    }
    EXPECT_GT(named, 100);
}

TEST(ResultNamesTest, NamesEveryKindOfCode) {
    struct Case {
        int32_t code;
        std::string name;
    } cases[] = {
            {0, "RESULT_SUCCESS (0)"},
            {0x40000019, "RESULT_NO_RESOURCE (0x40000019)"},
            {-ENOENT, "ENOENT (-2): " + std::string(strerror(ENOENT))},
            {-EAGAIN, "EAGAIN (-11): " + std::string(strerror(EAGAIN))},
            {-4095, "0xFFFFF001"},
            {-4096, "0xFFFFF000"},
            {0x12345678, "0x12345678"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.name, resultName(c.code)) << c.code;
}

}  // namespace
}  // namespace cli
}  // namespace panelsquire
