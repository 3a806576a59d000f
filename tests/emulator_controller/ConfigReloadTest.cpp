/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Reloading the configuration from files in the configuration directory, and refusing every
 * path that would leave it without opening what lies outside.
 */

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>

#include "emulator/controller/ConfigFile.h"
#include "emulator/controller/ConfigMap.h"
#include "emulator/message/MapText.h"
#include "emulator/recording/UniqueFd.h"
#include "tests/emulator_controller/ControllerTestSupport.h"

namespace glintPad {
namespace emulator {
namespace {

// One changed parameter is enough to tell which configuration is in force. The value must not be
// below the default release threshold, because that pair is refused, as the Contradiction case of
// BadFileTest shows.
PanelConfig withThreshold(uint32_t touch) {
    PanelConfig config = PanelConfig::defaults();
    config[kTouchThreshold] = touch;
    return config;
}

// EXPECT_EQ is used here because a fatal ASSERT returns without a value, which a function
// returning a string cannot do.
std::string textOf(const PanelConfig& config) {
    SerializableMap map;
    EXPECT_EQ(0, configToMap(config, map));
    return map.serialize();
}

// The controller takes a pointer to the path, with null meaning the default file. This helper
// always passes a real string, even an empty one, so the tests of the null path call reloadConfig
// directly.
int reload(EmulatedTouchController& controller, const std::string& path) {
    std::string copy = path;
    return controller.reloadConfig(&copy);
}

// Sees whether anything opens a file.
class OpenWatch {
  public:
    // IN_NONBLOCK makes the read in opened() return at once when nothing is queued; without it, a
    // test expecting no open would hang. The watch is on the file itself, so an open that arrives
    // through a symbolic link counts too.
    explicit OpenWatch(const std::string& path) : mFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (mFd.valid()) mWatch = inotify_add_watch(mFd.get(), path.c_str(), IN_OPEN);
    }
    // Tests must check this first, as a watch that failed to start would look just like a file
    // nobody opened.
    bool watching() const { return mFd.valid() && mWatch >= 0; }
    // Events are queued when the open happens, so none can be late.
    bool opened() {
        // Reading takes the queued events away, so a later call reports the opens since this one.
        // An empty queue makes read return -1, which counts as not opened.
        char events[4096];
        return read(mFd.get(), events, sizeof(events)) > 0;
    }

  private:
    UniqueFd mFd;
    int mWatch = -1;
};

using ConfigReloadTest = ControllerTest;

TEST_F(ConfigReloadTest, DumpedConfigurationReloadsFromAFile) {
    ASSERT_EQ(0,
              controller().setConfigParams(blockOf(withThreshold(321)).data(), kConfigBlockSize));
    SerializableMap dumped;
    ASSERT_EQ(0, controller().getConfigParams(dumped));
    writeFile(inConfig("tuned.json"), dumped.serialize());

    // The defaults are put back so that 321 can only return through the file.
    ASSERT_EQ(0, controller().setConfigParams(blockOf(PanelConfig::defaults()).data(),
                                              kConfigBlockSize));
    EXPECT_EQ(0, reload(controller(), "tuned.json"));
    EXPECT_TRUE(controller().config() == withThreshold(321));
}

TEST_F(ConfigReloadTest, FileNamesBelowTheDirectory) {
    ASSERT_EQ(0, mkdir(inConfig("panels").c_str(), 0700));
    writeFile(inConfig("panels/a.json"), textOf(withThreshold(400)));
    EXPECT_EQ(0, reload(controller(), "panels/a.json"));
    EXPECT_EQ(400u, controller().config()[kTouchThreshold]);

    writeFile(inConfig("b.json"), textOf(withThreshold(500)));
    // ".." is refused even where it would stay inside.
    EXPECT_EQ(-EACCES, reload(controller(), "panels/../b.json"));
    // The refused file held 500, so still seeing 400 shows that nothing of it was applied.
    EXPECT_EQ(400u, controller().config()[kTouchThreshold]);
    // An absolute path is accepted as long as it lies below the configuration directory.
    EXPECT_EQ(0, reload(controller(), inConfig("b.json")));
    EXPECT_EQ(500u, controller().config()[kTouchThreshold]);
}

TEST_F(ConfigReloadTest, ParametersAFileLeavesOutTakeTheirDefaults) {
    ASSERT_EQ(0,
              controller().setConfigParams(blockOf(withThreshold(321)).data(), kConfigBlockSize));
    // The file names only the rows while 321 is running. A reload that merged into the running
    // configuration would keep 321 and fail the comparison below.
    writeFile(inConfig("partial.json"), "{\"rows\": 24}");
    ASSERT_EQ(0, reload(controller(), "partial.json"));
    PanelConfig expected = PanelConfig::defaults();
    expected[kRows] = 24;
    EXPECT_TRUE(controller().config() == expected);
}

TEST_F(ConfigReloadTest, NullPathReloadsTheDefaultFile) {
    writeFile(inConfig(kDefaultConfigFileName), textOf(withThreshold(640)));
    EXPECT_EQ(0, controller().reloadConfig(nullptr));
    EXPECT_EQ(640u, controller().config()[kTouchThreshold]);
}

TEST_F(ConfigReloadTest, NullPathWithoutADefaultFileRestoresTheBuiltInDefaults) {
    ASSERT_EQ(0,
              controller().setConfigParams(blockOf(withThreshold(321)).data(), kConfigBlockSize));
    // This test writes no default file, so null falls back to the built-in values and still
    // answers 0.
    EXPECT_EQ(0, controller().reloadConfig(nullptr));
    EXPECT_TRUE(controller().config() == PanelConfig::defaults());
}

TEST_F(ConfigReloadTest, ControllerStartsFromTheDefaultFile) {
    // The file must be written before the first call of controller(), since the test expects the
    // controller to have read it when it starts.
    writeFile(inConfig(kDefaultConfigFileName), textOf(withThreshold(777)));
    EXPECT_EQ(777u, controller().config()[kTouchThreshold]);
}

TEST_F(ConfigReloadTest, UnsoundDefaultFileLeavesTheBuiltInDefaults) {
    writeFile(inConfig(kDefaultConfigFileName), "{\"rows\": 1000}");
    EXPECT_TRUE(controller().config() == PanelConfig::defaults());
    // Starting up puts up with the bad file, but an explicit reload of the same file reports its
    // error.
    EXPECT_EQ(-ERANGE, controller().reloadConfig(nullptr));
}

// One path that must be refused. The name becomes part of the test's name, so it must be unique
// and made of letters and digits.
struct Escape {
    const char* name;
    const char* path;  // "@" stands for the configuration directory
    int code;
};

class EscapingPathTest : public ControllerTest, public testing::WithParamInterface<Escape> {};

// Every way out is refused, and the file outside is never opened.
TEST_P(EscapingPathTest, IsRefusedWithoutOpeningTheFileOutside) {
    const std::string target = outside("outside.json");
    writeFile(target, textOf(withThreshold(999)));
    ASSERT_EQ(0, symlink(target.c_str(), inConfig("link.json").c_str()));
    // The link "up" leads to the directory that holds the target, so up/outside.json names the
    // target through a linked directory, where link.json is itself the link.
    ASSERT_EQ(0, symlink(mRoot.path().c_str(), inConfig("up").c_str()));
    // The controller is brought up before the watch begins, so the reload is the only work it does
    // while being watched.
    controller();

    // Created after writeFile, whose own open of the target would otherwise be counted.
    OpenWatch watch(target);
    ASSERT_TRUE(watch.watching());
    std::string path = GetParam().path;
    // The directory is known only while the test runs, so the table uses a placeholder:
    // "@/../outside.json" becomes the configuration directory followed by "/../outside.json".
    if (path[0] == '@') path = mConfigDir + path.substr(1);

    EXPECT_EQ(GetParam().code, reload(controller(), path));
    EXPECT_FALSE(watch.opened());
    EXPECT_TRUE(controller().config() == PanelConfig::defaults());

    // The watch does see an open.
    UniqueFd opened(open(target.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(watch.opened());
}

// Paths containing ".." answer -EACCES, and symbolic links answer -ELOOP. The directory "sub" is
// never created, yet its case expects -EACCES and not -ENOENT: the ".." has to be refused before a
// missing directory is noticed.
INSTANTIATE_TEST_SUITE_P(
        Paths, EscapingPathTest,
        testing::Values(Escape{"ParentOfTheDirectory", "../outside.json", -EACCES},
                        Escape{"ParentInTheMiddle", "sub/../../outside.json", -EACCES},
                        Escape{"AbsolutePathElsewhere", "/tmp/../outside.json", -EACCES},
                        Escape{"AbsoluteThroughTheDirectory", "@/../outside.json", -EACCES},
                        Escape{"SymlinkedFile", "link.json", -ELOOP},
                        Escape{"SymlinkedDirectory", "up/outside.json", -ELOOP}),
        [](const testing::TestParamInfo<Escape>& info) { return info.param.name; });

// Unlike the paths in the table above, this one has no ".." and no link of the test's making, so
// the refusal has to come from where the path leads.
TEST_F(ConfigReloadTest, AbsolutePathOutsideTheDirectoryIsRefused) {
    const std::string target = outside("elsewhere.json");
    writeFile(target, textOf(withThreshold(999)));
    controller();
    OpenWatch watch(target);
    ASSERT_TRUE(watch.watching());
    EXPECT_EQ(-EACCES, reload(controller(), target));
    EXPECT_FALSE(watch.opened());
    EXPECT_TRUE(controller().config() == PanelConfig::defaults());
}

struct BadFile {
    const char* name;
    // A std::string, because the TooLarge content is put together at run time and has to be owned
    // by the parameter.
    std::string content;
    int code;
};

class BadFileTest : public ControllerTest, public testing::WithParamInterface<BadFile> {};

// The running configuration is 321 and not the defaults, so a failed reload that fell back to the
// defaults would be noticed.
TEST_P(BadFileTest, KeepsTheRunningConfiguration) {
    ASSERT_EQ(0,
              controller().setConfigParams(blockOf(withThreshold(321)).data(), kConfigBlockSize));
    writeFile(inConfig("bad.json"), GetParam().content);
    EXPECT_EQ(GetParam().code, reload(controller(), "bad.json"));
    EXPECT_TRUE(controller().config() == withThreshold(321));
}

// The codes tell the stages apart: -EBADMSG for text that does not parse, -EINVAL for unknown
// names, wrong types or values that contradict each other, -ERANGE for a value outside its limits.
// TooLarge is valid JSON padded with spaces to kMaxConfigFileBytes + 12 bytes, so only its size
// can get it refused.
INSTANTIATE_TEST_SUITE_P(
        Files, BadFileTest,
        testing::Values(BadFile{"NotJson", "rows = 12", -EBADMSG},
                        BadFile{"Truncated", "{\"rows\": 12", -EBADMSG},
                        BadFile{"UnknownParameter", "{\"rowz\": 12}", -EINVAL},
                        BadFile{"NotAnInteger", "{\"rows\": \"12\"}", -EINVAL},
                        BadFile{"OutOfRange", "{\"rows\": 65}", -ERANGE},
                        BadFile{"Negative", "{\"noiseLevel\": -1}", -ERANGE},
                        BadFile{"Contradiction",
                                "{\"touchThreshold\": 100, \"releaseThreshold\": 101}", -EINVAL},
                        BadFile{"TooLarge",
                                "{\"rows\": 12" + std::string(kMaxConfigFileBytes, ' ') + "}",
                                -EFBIG}),
        [](const testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST_F(ConfigReloadTest, PathsThatNameNoFile) {
    ASSERT_EQ(0, mkdir(inConfig("dir").c_str(), 0700));
    // Opening a FIFO for reading normally blocks until a writer appears, and this one never gets a
    // writer.
    ASSERT_EQ(0, mkfifo(inConfig("fifo").c_str(), 0600));
    EXPECT_EQ(-EINVAL, reload(controller(), ""));
    // With the trailing slash, the path names the configuration directory itself and leaves no
    // file name to open.
    EXPECT_EQ(-EINVAL, reload(controller(), mConfigDir + "/"));
    EXPECT_EQ(-ENOENT, reload(controller(), "missing.json"));
    EXPECT_EQ(-EINVAL, reload(controller(), "dir"));
    // A FIFO must not hang the controller.
    EXPECT_EQ(-EINVAL, reload(controller(), "fifo"));
    // One character over the limit, in a name that is otherwise ordinary, so the length alone
    // decides the answer.
    EXPECT_EQ(-ENAMETOOLONG, reload(controller(), std::string(kMaxConfigPathLength + 1, 'a')));
    // Checked once at the end, which covers all the refusals above: had one of them changed the
    // configuration, it would show here.
    EXPECT_TRUE(controller().config() == PanelConfig::defaults());
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
