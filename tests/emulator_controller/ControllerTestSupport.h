/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A fresh emulated controller over a private configuration directory, and helpers to write
 * files there and to talk to the controller in its own message forms.
 */

#ifndef PANELSQUIRE_TESTS_EMULATOR_CONTROLLER_CONTROLLERTESTSUPPORT_H
#define PANELSQUIRE_TESTS_EMULATOR_CONTROLLER_CONTROLLERTESTSUPPORT_H

#include <glintpad/CmdMessage.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "emulator/controller/ConfigBlock.h"
#include "emulator/controller/EmulatedTouchController.h"
#include "emulator/settings/Settings.h"

namespace glintPad {
namespace emulator {

// A directory that is removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/panelsquire-controller-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made != nullptr) mPath = made;
    }
    ~TempDir() {
        if (!mPath.empty()) {
            const std::string command = "rm -rf '" + mPath + "'";
            if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << mPath;
        }
    }
    const std::string& path() const { return mPath; }

  private:
    std::string mPath;
};

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

inline std::vector<uint8_t> blockOf(const PanelConfig& config) {
    std::vector<uint8_t> block(kConfigBlockSize);
    encodeConfigBlock(config, block.data());
    return block;
}

// The root holds the configuration directory "config" and room for files outside it.
class ControllerTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(mRoot.path().empty());
        mConfigDir = mRoot.path() + "/config";
        ASSERT_EQ(0, mkdir(mConfigDir.c_str(), 0700));
        Settings::setConfigDir(mConfigDir);
    }

    EmulatedTouchController& controller() {
        if (mController == nullptr) mController.reset(new EmulatedTouchController());
        return *mController;
    }

    std::string inConfig(const std::string& name) const { return mConfigDir + "/" + name; }
    std::string outside(const std::string& name) const { return mRoot.path() + "/" + name; }

    // Runs the debug command whose map is commandText; response gets the command map.
    int command(const std::string& commandText, unsigned int level, SerializableMap* response) {
        SerializableMap request;
        EXPECT_EQ(0, request.unserialize("{\"" + CmdMessage::STR_DEBUG_COMMAND +
                                         "\":" + commandText + "}"));
        response->clear();
        EXPECT_EQ(0, request.valueFor(CmdMessage::STR_DEBUG_COMMAND).getValue(*response));
        return controller().sendCommand(request, *response, level);
    }

    TempDir mRoot;
    std::string mConfigDir;
    std::unique_ptr<EmulatedTouchController> mController;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // PANELSQUIRE_TESTS_EMULATOR_CONTROLLER_CONTROLLERTESTSUPPORT_H
