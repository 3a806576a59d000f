/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the client says when it refuses or fails: each answer names the thing, the reason
 * and, where there is one, the next step. One table of command lines against the real
 * service (or a directory where none answers), then the cases that need a store spoiled or
 * an output that cannot take what is written.
 */

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/CliFixture.h"

namespace panelsquire_test {
namespace {

// The refusals under test may reach the user on stdout or stderr, so the tests look in both at
// once through runSaying. Plain run serves for the setup commands, where the exit status is all
// that counts.
class MessagesTest : public CliTest {
  protected:
    // The client's stderr and stdout together, and its exit status.
    CliRun runSaying(const std::vector<std::string>& args) {
        // run takes a path for the client's stderr; its text is appended after stdout, so the
        // order in which the two streams were written is not kept.
        const std::string errors = mScratch.file("stderr");
        CliRun result = run(args, errors);
        result.output += readTextFile(errors);
        // Removed so that a later call cannot pick up what this one left behind.
        unlink(errors.c_str());
        return result;
    }
    std::string recording(const std::string& name) const {
        return mService.recordingsDir() + "/" + name;
    }
};

// Packs a position the way event 4 takes it: the column above bit 16, the row in the low 16 bits.
// touchAt(4, 10) is 4 * 65536 + 10, passed as the text "262154". A row outside 0..65535 would
// spill into the column.
std::string touchAt(int column, int row) {
    return std::to_string(column << 16 | row);
}

TEST_F(MessagesTest, EveryRefusalSaysWhatAndWhy) {
    // Recorded once before the table runs, because the inspect row reads roll.rec and expects its
    // segments to be counted.
    ASSERT_EQ(0, run({"record", "--output", "2", "--file", "roll.rec", "--rolling-size", "65536",
                      "--frames", "200"})
                         .exitStatus);
    // A directory no service listens in: the client meets no service there.
    const std::string nowhere = mScratch.file("no-service");
    ASSERT_EQ(0, mkdir(nowhere.c_str(), 0700));
    using Line = std::vector<std::string>;
    // Takes the line by value, so the insert changes a copy. The option goes in front of the
    // subcommand, as in --socket-dir DIR param list.
    auto withoutService = [&](Line line) {
        line.insert(line.begin(), {"--socket-dir", nowhere});
        return line;
    };
    // The rows share one service, so a row that changes its state must undo that in after. Row
    // order matters too: the config diff row expects 200 as the threshold in a.rec, which holds
    // because the earlier attempt to write "300" is refused.
    struct Row {
        std::vector<Line> before;  // run first against the service, each must succeed
        Line args;
        // In this table 2 goes with command lines the client cannot accept, 3 with no service
        // answering, and 1 with well-formed requests that fail. config diff also ends with 1 when
        // the recordings differ, and does so without a service.
        int exitStatus;
        std::vector<std::string> said;  // each is in what the client says
        // Brings the service back to where the row found it: screen on again after event 1 0,
        // threshold back to 200 after 321.
        std::vector<Line> after;
    } rows[] = {
            {{}, {"parm", "list"}, 2, {"no subcommand parm; did you mean param?"}, {}},
            {{}, {"command", "{debugCommand:info}"}, 2,
             {"not JSON: Missing a name for object member, at byte 1"}, {}},
            {{},
             {"command", R"({"debugCommand":{"action":"writeParam","parameters":)"
                         R"({"name":"touchThreshold","value":"300"}}})"},
             1, {"parameters.value is a string, not an integer"}, {}},
            {{}, {"event", "4", touchAt(40, 10)}, 1,
             {"column 40, row 10 is outside the panel of 32 rows x 18 columns"}, {}},
            {{}, {"event", "9", "0"}, 1,
             {"no event 9", "the events are 1 screen (0 off, 1 on), 2 charger"}, {}},
            {{{"event", "1", "0"}}, {"event", "4", touchAt(4, 10)}, 1,
             {"the screen is off, and takes no touches (EBUSY (-16)",
              "turn it on with: panelsquire event 1 1"},
             {{"event", "1", "1"}}},
            {{}, {"record", "--output", "0", "--file", "../escape.rec", "--seconds", "1"}, 2,
             {"--file ../escape.rec is not a file name in the recordings directory"}, {}},
            {{}, {"config", "ex", "runtime:params"}, 1,
             {"no configuration data of type runtime:params",
              "the types are configuration:runtime:algologmeta, configuration:runtime:params"},
             {}},
            {{}, {"config", "reload", "nosuch.json"}, 1,
             {"nosuch.json not read from " + mService.configDir() + ": No such file"}, {}},
            {{}, withoutService({"param", "list"}), 3,
             {"no service answers in " + nowhere, "panelsquire-service --socket-dir",
              "source scripts/env.sh", "PANELSQUIRE_SOCKET_DIR"},
             {}},
            {{}, {"inspect", recording("roll.rec")}, 0, {" segments)\n  panel:"}, {}},
            {{{"record", "--output", "0", "--file", "a.rec", "--frames", "5"},
              {"param", "set", "touchThreshold", "321"},
              {"record", "--output", "0", "--file", "b.rec", "--frames", "5"}},
             withoutService({"config", "diff", recording("a.rec"), recording("b.rec")}),
             1,  // they differ
             {"touchThreshold: 200 in " + recording("a.rec") + ", 321 in " + recording("b.rec"),
              "1 parameter differs"},
             {{"param", "set", "touchThreshold", "200"}}},
            {{}, {"help", "event"}, 0,
             {"4 inject touch: B is (column << 16) | row", "raw, baseline, delta",
              "configuration:host:recordings"},
             {}},
    };
    for (const Row& row : rows) {
        // The joined words name the command in failures from before and after as well, since the
        // trace lasts until the end of the iteration.
        std::string trace;
        for (const std::string& word : row.args) trace += word + " ";
        SCOPED_TRACE(trace);
        // A failed setup step ends the whole test, because the rows that follow would run against
        // a state nobody knows.
        for (const Line& line : row.before) {
            ASSERT_EQ(0, run(line).exitStatus);
        }
        CliRun said = runSaying(row.args);
        EXPECT_EQ(row.exitStatus, said.exitStatus) << said.output;
        // Each part is searched for on its own, so neither the order of the parts nor the text
        // between them matters.
        for (const std::string& part : row.said) {
            EXPECT_NE(std::string::npos, said.output.find(part)) << said.output;
        }
        // Reached even when the expectations above fail, as those are not fatal; a wrong message
        // in one row therefore doesn't leave the screen off for the next.
        for (const Line& line : row.after) {
            ASSERT_EQ(0, run(line).exitStatus);
        }
    }
}

TEST_F(MessagesTest, ASavedSessionThatCannotBeRememberedFailsTheRecord) {
    // The brackets are left open, so the store exists but cannot be parsed. The temporary stream
    // closes at the end of the statement, which puts the text on disk before the client starts.
    std::ofstream(mState.file("sessions.json")) << "{\"version\":1,\"sessions\":[[[";
    CliRun saved = runSaying({"record", "--output", "2", "--save"});
    // The session itself was saved by the service; the status is still 1 because this user's list
    // could not take it up.
    EXPECT_EQ(1, saved.exitStatus) << saved.output;
    EXPECT_NE(std::string::npos, saved.output.find("is saved but not remembered")) << saved.output;
    EXPECT_NE(std::string::npos, saved.output.find("is no store of saved sessions"))
            << saved.output;
}

TEST_F(MessagesTest, ExportThatCannotWriteItsOutputFails) {
    ASSERT_EQ(0, run({"record", "--output", "0", "--file", "e.rec", "--frames", "5"}).exitStatus);
    const std::string fifo = mScratch.file("picture.png");
    // Nothing reads from this fifo. Opening one for writing normally blocks until a reader comes,
    // so the client has to look at the file type first, or this test would hang.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));

    CliRun toFifo = runSaying({"export", recording("e.rec"), "--png", fifo});
    EXPECT_EQ(1, toFifo.exitStatus) << toFifo.output;
    EXPECT_NE(std::string::npos, toFifo.output.find(fifo + " is not a regular file (a fifo)"))
            << toFifo.output;

    // stdout on a full device: every byte of the CSV is lost, and the client must say so.
    ChildProcess full;
    const std::string errors = mScratch.file("full.stderr");
    // sh takes the word after the script as $0, so "$0" is the client and "$@" its arguments. exec
    // replaces the shell, which makes the exit status and stderr the client's own. Writes to
    // /dev/full fail with ENOSPC, the error text looked for below.
    ASSERT_TRUE(full.start({"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full", PANELSQUIRE_CLI_PATH,
                            "export", recording("e.rec"), "--csv"},
                           errors));
    full.readAll();
    EXPECT_EQ(1, full.waitForExit());
    EXPECT_NE(std::string::npos, readTextFile(errors).find("No space left on device"))
            << readTextFile(errors);
}

}  // namespace
}  // namespace panelsquire_test
