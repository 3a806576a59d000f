/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The panelsquire client run against a real service of its own, with a private state
 * directory (where it keeps saved sessions) and a scratch directory.
 */

#ifndef PANELSQUIRE_TESTS_E2E_CLIFIXTURE_H
#define PANELSQUIRE_TESTS_E2E_CLIFIXTURE_H

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "tests/e2e/ServiceProcess.h"

namespace panelsquire_test {

struct CliRun {
    int exitStatus = -1;
    std::string output;
};

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(mService.start()) << mService.log(); }
    void TearDown() override {
        if (mService.process().running()) {
            EXPECT_EQ(0, mService.stop()) << mService.log();
        }
    }

    // The client's command line with this service's socket dir and the private state.
    bool startCli(ChildProcess* cli, const std::vector<std::string>& args,
                  const std::string& stderrFile = "") {
        return cli->start(mService.cli(args), stderrFile,
                          {"PANELSQUIRE_STATE_DIR=" + mState.path()});
    }

    CliRun run(const std::vector<std::string>& args, const std::string& stderrFile = "") {
        ChildProcess cli;
        CliRun result;
        if (!startCli(&cli, args, stderrFile)) return result;
        result.output = cli.readAll();
        result.exitStatus = cli.waitForExit();
        return result;
    }

    static rapidjson::Document parse(const std::string& text) {
        rapidjson::Document document;
        document.Parse(text.c_str());
        return document;
    }

    ServiceProcess mService;
    TempDir mScratch;
    TempDir mState{"panelsquire-state"};
};

}  // namespace panelsquire_test

#endif  // PANELSQUIRE_TESTS_E2E_CLIFIXTURE_H
