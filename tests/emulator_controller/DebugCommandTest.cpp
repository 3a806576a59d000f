/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Debug commands: what each answers, the access level each needs, and refusals.
 */

#include <cerrno>

#include <recordingformat/Layout.h>
#include <recordingformat/Packets.h>

#include "emulator/controller/DebugCommands.h"
#include "emulator/controller/LogMetadata.h"
#include "tests/emulator_controller/ControllerTestSupport.h"

namespace glintPad {
namespace emulator {
namespace {

// The STR_RESPONSE map the controller added to the command map.
SerializableMap answerIn(const SerializableMap& response) {
    SerializableMap answer;
    // EXPECT and not ASSERT, since ASSERT cannot return from a function that returns a value. A
    // missing key fails the test, and the caller goes on with the map as getValue left it.
    EXPECT_EQ(0, response.valueFor(CmdMessage::STR_RESPONSE).getValue(answer));
    return answer;
}

// The results lie two levels down, in the STR_RESPONSE map under STR_RESULTS. A refused command
// has no results, so call this after a success; for a refusal, read answerIn() instead.
SerializableMap resultsIn(const SerializableMap& response) {
    SerializableMap results;
    EXPECT_EQ(0, answerIn(response).valueFor(CmdMessage::STR_RESULTS).getValue(results));
    return results;
}

int64_t integer(const SerializableMap& map, const std::string& key) {
    // A start value that no test expects. With 0 here, a missing status would look like success to
    // the caller's own check.
    int64_t value = -12345;
    EXPECT_EQ(0, map.valueFor(key).getValue(value)) << key;
    return value;
}

std::string text(const SerializableMap& map, const std::string& key) {
    std::string value;
    // The key is printed on failure because the same helper serves many keys. The caller then
    // compares an empty string.
    EXPECT_EQ(0, map.valueFor(key).getValue(value)) << key;
    return value;
}

struct Command {
    const char* name;
    const char* text;
    // The lowest access level at which the command runs. The same number serves both suites: the
    // command must pass at this level and be refused at one less.
    unsigned int level;
};

class CommandLevelTest : public ControllerTest, public testing::WithParamInterface<Command> {};

TEST_P(CommandLevelTest, RunsAtItsLevel) {
    SerializableMap response;
    ASSERT_EQ(0, command(GetParam().text, GetParam().level, &response)) << response.serialize();
    const SerializableMap answer = answerIn(response);
    // Success is reported twice, by the return value of sendCommand and by the status in the
    // answer, and the two must agree.
    EXPECT_EQ(0, integer(answer, kKeyStatus));
    EXPECT_TRUE(answer.contains(CmdMessage::STR_RESULTS));
    EXPECT_FALSE(answer.contains(kKeyError));
    // The command map itself comes back as sent.
    EXPECT_TRUE(response.contains(CmdMessage::STR_ACTION));
}

// Each entry runs on its own new controller with the default configuration, so it must succeed
// without another command before it. An entry with a level above 0 also joins the refusal suite
// through restrictedCommands(), with no second list to keep in step.
const Command kCommands[] = {
        {"Info", R"({"action":"info"})", 0},
        {"ListParams", R"({"action":"listParams"})", 0},
        {"ReadParam", R"({"action":"readParam","parameters":{"name":"rows"}})", 0},
        {"SelfTest", R"({"action":"selfTest"})", 50},
        {"Calibrate", R"({"action":"calibrate"})", 100},
        {"WriteParam", R"({"action":"writeParam","parameters":{"name":"rows","value":24}})", 100},
        {"RestoreDefaults", R"({"action":"restoreDefaults"})", 200},
        {"SetDataKind", R"({"action":"setDataKind","parameters":{"kind":"delta"}})", 0},
        {"LoadConfig", R"({"action":"loadConfig","parameters":{"config":{"rows":24}}})", 100},
        {"CheckConfig", R"({"action":"checkConfig"})", 0},
};

std::vector<Command> restrictedCommands() {
    std::vector<Command> restricted;
    for (const Command& command : kCommands) {
        // Level 0 has no level below it: the test subtracts 1 from an unsigned number, and 0 - 1
        // would wrap to the highest level there is instead of a refused one.
        if (command.level > 0) restricted.push_back(command);
    }
    return restricted;
}

// Names the test after the entry, so a failure shows WriteParam and not an index. Both suites use
// it, which is possible because test names need to be unique only within a suite.
std::string commandName(const testing::TestParamInfo<Command>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandLevelTest, testing::ValuesIn(kCommands), commandName);

class RestrictedCommandTest : public ControllerTest, public testing::WithParamInterface<Command> {};

TEST_P(RestrictedCommandTest, IsRefusedOneLevelBelow) {
    const PanelConfig before = controller().config();
    // Taken before the command so that the counters can be compared afterwards.
    const ControllerState stateBefore = controller().state();
    SerializableMap response;
    // One below is the tightest case: selfTest is tried at 49, calibrate at 99 and restoreDefaults
    // at 199.
    EXPECT_EQ(-EPERM, command(GetParam().text, GetParam().level - 1, &response));
    const SerializableMap answer = answerIn(response);
    EXPECT_EQ(-EPERM, integer(answer, kKeyStatus));
    // The refusal tells the client which level would have been enough.
    EXPECT_EQ(GetParam().level, integer(answer, kKeyRequiredLevel));
    EXPECT_NE(std::string::npos, text(answer, kKeyError).find("access level"));
    EXPECT_FALSE(answer.contains(CmdMessage::STR_RESULTS));
    EXPECT_TRUE(controller().config() == before);
    // The configuration shows whether writeParam or loadConfig ran; calibrate and selfTest leave
    // their trace in these counters.
    EXPECT_EQ(stateBefore.calibrations, controller().state().calibrations);
    EXPECT_EQ(stateBefore.selfTests, controller().state().selfTests);
}

INSTANTIATE_TEST_SUITE_P(Commands, RestrictedCommandTest, testing::ValuesIn(restrictedCommands()),
                         commandName);

using DebugCommandTest = ControllerTest;

TEST_F(DebugCommandTest, DataKindShowsInInfoAndInTheLogMetadata) {
    // The element type has to follow the kind: delta values are declared signed, baseline and raw
    // values unsigned.
    struct Case {
        const char* kind;
        recordingformat::DataKind code;
        uint8_t elementType;
    } cases[] = {
            {"delta", recordingformat::DataKind::kDelta, recordingformat::kElementSigned},
            {"baseline", recordingformat::DataKind::kBaseline, recordingformat::kElementUnsigned},
            {"raw", recordingformat::DataKind::kRaw, recordingformat::kElementUnsigned},
    };
    // The cases share one controller, so each kind must replace the one set before it.
    for (const Case& c : cases) {
        SerializableMap response;
        const std::string set = std::string(R"({"action":"setDataKind","parameters":{"kind":")") +
                                c.kind + R"("}})";
        ASSERT_EQ(0, command(set, 0, &response)) << response.serialize();
        EXPECT_EQ(c.kind, text(resultsIn(response), kKeyKind));
        // The answer to setDataKind could merely echo its parameter. Asking info separately shows
        // that the kind was kept.
        ASSERT_EQ(0, command(R"({"action":"info"})", 0, &response));
        EXPECT_EQ(c.kind, text(resultsIn(response), kKeyDataKind));

        void* data = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(0, controller().getConfigDataEx(kLogMetadataType, data, size));
        recordingformat::LogMetadata metadata;
        const bool decoded =
                recordingformat::decodeLogMetadata(static_cast<uint8_t*>(data), size, &metadata);
        // Freed before the ASSERT, because a failing ASSERT leaves the test at once and the buffer
        // would leak.
        free(data);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(c.code, metadata.kind) << c.kind;
        EXPECT_EQ(c.elementType, metadata.elementType) << c.kind;
    }
    EXPECT_TRUE(controller().config() == PanelConfig::defaults()) << "no configuration change";
}

TEST_F(DebugCommandTest, InfoDescribesThePanel) {
    SerializableMap response;
    ASSERT_EQ(0, command(R"({"action":"info"})", 0, &response));
    const SerializableMap results = resultsIn(response);
    // The built-in defaults: 32 rows, 18 columns and 120 Hz.
    EXPECT_EQ(32, integer(results, "rows"));
    EXPECT_EQ(18, integer(results, "columns"));
    EXPECT_EQ(120, integer(results, "reportRateHz"));
    EXPECT_EQ(configChecksum(controller().config()), integer(results, kKeyConfigChecksum));
    // The model is free text, so the test asks for no more than that there is some.
    EXPECT_FALSE(text(results, "model").empty());
}

TEST_F(DebugCommandTest, WrittenParameterReadsBack) {
    SerializableMap response;
    // Level 255 is well above the 100 this command needs, so access plays no part here.
    ASSERT_EQ(0, command(R"({"action":"writeParam",
                             "parameters":{"name":"touchThreshold","value":350}})",
                         255, &response));
    EXPECT_EQ(350, integer(resultsIn(response), kKeyValue));
    // The checksum in the answer must be that of the configuration after the write. One taken
    // before it would still describe the old threshold.
    EXPECT_EQ(configChecksum(controller().config()),
              integer(resultsIn(response), kKeyConfigChecksum));
    EXPECT_EQ(350u, controller().config()[kTouchThreshold]);

    // Reading needs no access level. The response can be reused because command() clears it before
    // filling it again.
    ASSERT_EQ(0, command(R"({"action":"readParam","parameters":{"name":"touchThreshold"}})", 0,
                         &response));
    EXPECT_EQ("touchThreshold", text(resultsIn(response), kKeyName));
    EXPECT_EQ(350, integer(resultsIn(response), kKeyValue));
}

TEST_F(DebugCommandTest, ListParamsGivesRangesAndValues) {
    SerializableMap response;
    ASSERT_EQ(0, command(R"({"action":"listParams"})", 0, &response));
    const SerializableMap results = resultsIn(response);
    // The results hold one entry per parameter, keyed by its name, and each entry is a map of its
    // own.
    ASSERT_EQ(kParameterCount, results.size());
    SerializableMap rows;
    ASSERT_EQ(0, results.valueFor("rows").getValue(rows));
    EXPECT_EQ(4, integer(rows, "min"));
    EXPECT_EQ(64, integer(rows, "max"));
    EXPECT_EQ(32, integer(rows, "default"));
    EXPECT_EQ(32, integer(rows, kKeyValue));
    // Its place in the configuration block, so a tool can name a block's values.
    EXPECT_EQ(kRows, integer(rows, "index"));
    SerializableMap seed;
    ASSERT_EQ(0, results.valueFor("noiseSeed").getValue(seed));
    // A second parameter guards against an index that is right for rows by chance.
    EXPECT_EQ(kNoiseSeed, integer(seed, "index"));
}

TEST_F(DebugCommandTest, LoadConfigAppliesAMapAsAFileWould) {
    SerializableMap response;
    ASSERT_EQ(0,
              command(R"({"action":"loadConfig","parameters":{"config":{"touchThreshold":300}}})",
                      100, &response))
            << response.serialize();
    // One key is given, so the parameters the map leaves out must end at their defaults.
    PanelConfig expected = PanelConfig::defaults();
    expected[kTouchThreshold] = 300;
    EXPECT_TRUE(controller().config() == expected);
    const SerializableMap results = resultsIn(response);
    // Integers in a map have 64 bits; the cast brings the value back to the width of the checksum.
    EXPECT_EQ(configChecksum(expected),
              static_cast<uint32_t>(integer(results, kKeyConfigChecksum)));
    // Starts as the opposite of the expected answer, so a value that was never written would fail.
    bool waits = true;
    EXPECT_EQ(0, results.valueFor(kKeyWaitsForRecordings).getValue(waits));
    EXPECT_FALSE(waits);  // nothing records
}

TEST_F(DebugCommandTest, CheckConfigSaysWhyAFileWouldBeRefusedAndLoadsNothing) {
    // 9999 lies outside 20..4000, while 24 rows lies within 4..64. The commands name the files
    // without a directory, and they are looked up in the configuration directory.
    writeFile(inConfig("bad.json"), R"({"touchThreshold":9999})");
    writeFile(inConfig("good.json"), R"({"rows":24})");
    SerializableMap response;
    // Level 0 is enough to check a configuration, whereas loadConfig needs 100.
    EXPECT_EQ(-ERANGE, command(R"({"action":"checkConfig","parameters":{"path":"bad.json"}})", 0,
                               &response));
    // The text names the file, the key, the value and the range, which is what someone needs to
    // correct the file.
    EXPECT_NE(std::string::npos, text(answerIn(response), kKeyError)
                                         .find("bad.json: touchThreshold 9999 is outside 20..4000"))
            << response.serialize();
    // A file that does not exist has its own code, distinct from one with bad content.
    EXPECT_EQ(-ENOENT, command(R"({"action":"checkConfig","parameters":{"path":"none.json"}})", 0,
                               &response));

    ASSERT_EQ(0, command(R"({"action":"checkConfig","parameters":{"path":"good.json"}})", 0,
                         &response));
    PanelConfig good = PanelConfig::defaults();
    good[kRows] = 24;
    // The checksum belongs to the configuration the file would give, the defaults with 24 rows,
    // and not to the one in use.
    EXPECT_EQ(configChecksum(good),
              static_cast<uint32_t>(integer(resultsIn(response), kKeyConfigChecksum)));
    EXPECT_TRUE(controller().config() == PanelConfig::defaults());
}

TEST_F(DebugCommandTest, CalibrateAndSelfTestChangeTheState) {
    SerializableMap response;
    ASSERT_EQ(0, command(R"({"action":"calibrate"})", 100, &response));
    EXPECT_TRUE(controller().state().calibrated);
    // A new controller has not been calibrated, so the first run counts as 1.
    EXPECT_EQ(1, integer(resultsIn(response), "calibrations"));
    ASSERT_EQ(0, command(R"({"action":"selfTest"})", 50, &response));
    // The self test covers each node of the default panel: 32 * 18 = 576.
    EXPECT_EQ(32 * 18, integer(resultsIn(response), "nodesTested"));
    EXPECT_EQ(1u, controller().state().selfTests);
}

TEST_F(DebugCommandTest, RestoreDefaultsUndoesWrites) {
    SerializableMap response;
    // 40 rows differs from the default 32, so there is something to undo.
    ASSERT_EQ(0, command(R"({"action":"writeParam","parameters":{"name":"rows","value":40}})", 100,
                         &response));
    ASSERT_EQ(0, command(R"({"action":"restoreDefaults"})", 200, &response));
    EXPECT_TRUE(controller().config() == PanelConfig::defaults());
}

struct Refusal {
    const char* name;
    const char* text;
    // Expected both as the return value of the command and as the status in the answer.
    int code;
    // A fragment the error text must contain, such as the offending key, so that the wording
    // around it stays free.
    const char* errorPart;
};

class CommandRefusalTest : public ControllerTest, public testing::WithParamInterface<Refusal> {};

TEST_P(CommandRefusalTest, AnswersAnErrorAndChangesNothing) {
    SerializableMap response;
    // Runs at level 255 so that a refusal comes from the command's content and cannot be a matter
    // of access.
    EXPECT_EQ(GetParam().code, command(GetParam().text, 255, &response));
    const SerializableMap answer = answerIn(response);
    EXPECT_EQ(GetParam().code, integer(answer, kKeyStatus));
    EXPECT_NE(std::string::npos, text(answer, kKeyError).find(GetParam().errorPart))
            << text(answer, kKeyError);
    // Holds because each case has a new controller: a write that slipped through would differ from
    // the defaults.
    EXPECT_TRUE(controller().config() == PanelConfig::defaults());
}

// Names and kinds are compared with case. Text is not converted, so the value "40" is refused like
// a missing one, while -1 is an integer and fails on range instead. Release threshold 201 is
// acceptable alone but contradicts the default touch threshold, hence -EINVAL and not -ERANGE.
INSTANTIATE_TEST_SUITE_P(
        Commands, CommandRefusalTest,
        testing::Values(
                Refusal{"UnknownCommand", R"({"action":"reboot"})", -EOPNOTSUPP, "reboot"},
                Refusal{"CaseMatters", R"({"action":"Info"})", -EOPNOTSUPP, "Info"},
                Refusal{"NoAction", R"({"command":"info"})", -EINVAL, "action"},
                Refusal{"ActionNotAString", R"({"action":7})", -EINVAL, "action"},
                Refusal{"ParametersNotAMap", R"({"action":"readParam","parameters":[1]})", -EINVAL,
                        "parameters"},
                Refusal{"NoParameterName", R"({"action":"readParam"})", -EINVAL, "name"},
                Refusal{"NoDataKind", R"({"action":"setDataKind"})", -EINVAL, "kind"},
                Refusal{"UnknownDataKind",
                        R"({"action":"setDataKind","parameters":{"kind":"Delta"}})", -EINVAL,
                        "Delta"},
                Refusal{"UnknownParameter",
                        R"({"action":"readParam","parameters":{"name":"rowz"}})", -EINVAL, "rowz"},
                Refusal{"NoValue", R"({"action":"writeParam","parameters":{"name":"rows"}})",
                        -EINVAL, "value"},
                Refusal{"ValueNotAnInteger",
                        R"({"action":"writeParam","parameters":{"name":"rows","value":"40"}})",
                        -EINVAL, "value"},
                Refusal{"ValueAboveRange",
                        R"({"action":"writeParam","parameters":{"name":"rows","value":65}})",
                        -ERANGE, "rows"},
                Refusal{"NegativeValue",
                        R"({"action":"writeParam","parameters":{"name":"rows","value":-1}})",
                        -ERANGE, "rows"},
                Refusal{"LoadConfigWithoutConfig", R"({"action":"loadConfig"})", -EINVAL, "config"},
                Refusal{"LoadConfigOutOfRange",
                        R"({"action":"loadConfig","parameters":{"config":{"rows":65}}})", -ERANGE,
                        "rows 65 is outside 4..64"},
                Refusal{"LoadConfigUnknownKey",
                        R"({"action":"loadConfig","parameters":{"config":{"rowz":5}}})", -EINVAL,
                        "rowz"},
                Refusal{"Contradiction",
                        R"({"action":"writeParam",
                            "parameters":{"name":"releaseThreshold","value":201}})",
                        -EINVAL, "releaseThreshold"}),
        [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

}  // namespace
}  // namespace emulator
}  // namespace glintPad
