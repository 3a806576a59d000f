/*
 * Copyright 2026 The PanelSquire Authors
 *
 * touch tap|hold|swipe|palm|clear, scenario quiet|glide|FILE.json and mark TEXT: what the
 * emulated panel feels, and markers in the running recordings, through debug commands.
 */

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cinttypes>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/DebugCommand.h"
#include "cli/LocalFile.h"

namespace panelsquire {
namespace cli {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// A script a client sends is read whole; the controller takes no more strokes than fit.
constexpr size_t kMaxScriptBytes = 1 << 20;
// Counted in bytes, not characters, so text with accented letters reaches the limit sooner.
// runMark checks it before anything is sent.
constexpr size_t kMaxMarkerBytes = 256;

// One instance serves tap, hold, swipe and palm, and each command binds options only to the fields
// it uses. A field left at its default of -1 is not sent at all, which works because the options'
// ranges admit no negative value.
struct TouchOptions {
    double x = 0;
    double y = 0;
    double toX = 0;
    double toY = 0;
    double strength = -1;  // negative: the controller's default for the stroke
    double ms = -1;
    double size = -1;
    bool weak = false;
};

// what is either a built-in name or the path of a script; runScenario decides which.
struct ScenarioOptions {
    std::string what;
    bool drift = false;
};

// Builds the one-stroke script that runStroke sends. A tap at 3 4 with --ms 50 becomes
// {"type":"tap","x":3.0,"y":4.0,"ms":50.0}: strength, size and kind are absent, so the controller
// applies its own defaults for them.
std::string strokeText(const char* type, const TouchOptions& o) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("type");
    w.String(type);
    w.Key("x");
    w.Double(o.x);
    w.Key("y");
    w.Double(o.y);
    // Wrapped in a std::string because comparing two char pointers would compare addresses, not
    // text.
    if (std::string(type) == "swipe") {
        w.Key("toX");
        w.Double(o.toX);
        w.Key("toY");
        w.Double(o.toY);
    }
    if (o.strength >= 0) {
        w.Key("strength");
        w.Double(o.strength);
    }
    // Zero counts as given: palm accepts --ms 0, to rest until touch clear, and that must reach
    // the controller rather than fall back to the default.
    if (o.ms >= 0) {
        w.Key("ms");
        w.Double(o.ms);
    }
    if (o.size >= 0) {
        w.Key("size");
        w.Double(o.size);
    }
    if (o.weak) {
        w.Key("kind");
        w.String("weak");
    }
    w.EndObject();
    return buffer.GetString();
}

// {"name": value} or {"name": value, "drift": drift}, the value a string.
std::string parametersText(const char* name, const std::string& value, const char* flag = nullptr,
                           bool flagValue = false) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key(name);
    // The length is passed explicitly, so a zero byte inside a script file does not cut the value
    // short. The writer escapes quotes and control characters.
    w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    // Without a flag name the second member is left out altogether, not written as false.
    if (flag != nullptr) {
        w.Key(flag);
        w.Bool(flagValue);
    }
    w.EndObject();
    return buffer.GetString();
}

// The stroke travels as JSON inside JSON: strokeText's object becomes the string value of
// "script", with its quotes escaped by parametersText. That gives a single stroke the same form as
// a script file sent by runScenario.
int runStroke(const GlobalOptions& global, const char* type, const TouchOptions& options) {
    Output output(global.json);
    DebugAnswer answer;
    const int sent = runDebugCommand(global, "touch",
                                     parametersText("script", strokeText(type, options)), -1,
                                     &output, &answer);
    // answer.results is dereferenced only past this check, so the early return has to stay ahead
    // of the fields read below.
    if (sent != kExitOk) return sent;
    output.add("touch", type);
    output.add("startsAtFrame", integerField(*answer.results, "startsAtFrame"));
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

// Uses the same debug command as the strokes; the "clear" member in place of "script" is what
// makes it lift them.
int runClear(const GlobalOptions& global) {
    Output output(global.json);
    DebugAnswer answer;
    const int sent = runDebugCommand(global, "touch", R"({"clear":true})", -1, &output, &answer);
    if (sent != kExitOk) return sent;
    output.add("touch", "clear");
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

// Sends either a built-in scenario by "name" or a file's content by "script". Both carry the drift
// flag, so leaving out --drift sends an explicit false.
int runScenario(const GlobalOptions& global, const ScenarioOptions& options) {
    Output output(global.json);
    std::string parameters;
    // The built-in names win over files of the same name. A script stored in a file called quiet
    // is reached as ./quiet, which no longer matches the word.
    if (options.what == "quiet" || options.what == "glide") {
        parameters = parametersText("name", options.what, "drift", options.drift);
    } else {
        std::vector<uint8_t> data;
        // The file is read on the client's side, so a relative path is resolved here and the
        // service gets only the text. The limit of 1 << 20 is 1048576 bytes.
        const int read = readRegularFile(options.what, kMaxScriptBytes, &data);
        if (read != 0) {
            output.hint("give quiet, glide or a script file (docs/controller.md, Scripts)");
            return output.refuse("scenario", fileProblem(options.what, read, kMaxScriptBytes));
        }
        const std::string text(data.begin(), data.end());
        rapidjson::Document document;
        // Parsed only to report a syntax error with its byte position before contacting the
        // service. The document is not used further, and JSON that is well formed but no valid
        // script still passes this point.
        document.Parse(text.c_str(), text.size());
        if (document.HasParseError()) {
            return output.refuse("scenario",
                                 options.what + " is no JSON: " +
                                         rapidjson::GetParseError_En(document.GetParseError()) +
                                         " at byte " + std::to_string(document.GetErrorOffset()));
        }
        // The text goes out as it was read, not written anew from the parsed document, so its
        // numbers and layout stay untouched.
        parameters = parametersText("script", text, "drift", options.drift);
    }
    DebugAnswer answer;
    const int sent = runDebugCommand(global, "setScenario", parameters, -1, &output, &answer);
    if (sent != kExitOk) return sent;
    // A missing or non-string name gives an empty field instead of failing, as the scenario has
    // already been accepted by then.
    auto name = answer.results->FindMember("scenario");
    output.add("scenario", name != answer.results->MemberEnd() && name->value.IsString()
                                   ? name->value.GetString()
                                   : "");
    output.add("strokes", integerField(*answer.results, "strokes"));
    output.addFlag("drift", flagField(*answer.results, "drift"));
    output.add("startsAtFrame", integerField(*answer.results, "startsAtFrame"));
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

// One marker goes to the running recordings, and the answer's count of them is reported back to
// the user.
int runMark(const GlobalOptions& global, const std::string& text) {
    Output output(global.json);
    // A text of 256 bytes passes and one of 257 is refused. The empty case matters because a
    // required argument can still be given as "".
    if (text.empty() || text.size() > kMaxMarkerBytes) {
        return output.usage("a marker's text holds 1 to " + std::to_string(kMaxMarkerBytes) +
                            " bytes, this one " + std::to_string(text.size()));
    }
    DebugAnswer answer;
    const int sent = runDebugCommand(global, "mark", parametersText("text", text), -1, &output,
                                     &answer);
    if (sent != kExitOk) return sent;
    output.add("text", text);
    output.add("recordings", integerField(*answer.results, "recordings"));
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

// The options keep references into *o and write there when the command line is parsed, after this
// function has returned. The object must therefore outlive the parsing; addTouchCommands sees to
// that with a shared pointer.
void addPosition(CLI::App* command, TouchOptions* o, const char* x, const char* y) {
    command->add_option(x, o->x, "column, in nodes (fractions allowed)")->required();
    command->add_option(y, o->y, "row, in nodes")->required();
}

// Both ranges exclude negative numbers, which keeps a typed value distinct from the -1 that means
// unset.
void addLook(CLI::App* command, TouchOptions* o) {
    command->add_option("--strength", o->strength, "peak signal in counts")
            ->check(CLI::Range(0.0, 65535.0));
    command->add_option("--size", o->size, "the blob's sigma in nodes")
            ->check(CLI::Range(0.1, 32.0));
}

}  // namespace

// The option objects are held by shared pointers that the callbacks capture by value. Plain locals
// would be gone by the time the parser stores the arguments and a callback reads them.
void addTouchCommands(CommandLine& line) {
    auto o = std::make_shared<TouchOptions>();
    CLI::App* touch = line.addGroup(line.app(), "touch", "touch the emulated panel");
    touch->footer(
            "Strokes go on top of the scenario and start at the next frame; x is the column\n"
            "and y the row, in nodes. touch clear lifts them and the touches events held.");

    CLI::App* tap = line.addCommand(*touch, "tap", "a short touch at X Y",
                                    [o](const GlobalOptions& g) { return runStroke(g, "tap", *o); });
    addPosition(tap, o.get(), "X", "Y");
    addLook(tap, o.get());
    tap->add_option("--ms", o->ms, "how long it lasts (default 100)")->check(CLI::Range(1.0, 8.64e7));
    tap->add_flag("--weak", o->weak, "a light or hovering finger");

    // There is no --ms here, so ms stays at -1 and strokeText sends no duration: the hold lasts
    // until it is cleared.
    CLI::App* hold = line.addCommand(*touch, "hold", "a touch at X Y until touch clear",
                                     [o](const GlobalOptions& g) { return runStroke(g, "hold", *o); });
    addPosition(hold, o.get(), "X", "Y");
    addLook(hold, o.get());
    hold->add_flag("--weak", o->weak, "a light or hovering finger");

    CLI::App* swipe = line.addCommand(*touch, "swipe", "a finger from X1 Y1 to X2 Y2",
                                      [o](const GlobalOptions& g) { return runStroke(g, "swipe", *o); });
    addPosition(swipe, o.get(), "X1", "Y1");
    // The end point is stored for swipe alone, and strokeText writes toX and toY for that type
    // only.
    swipe->add_option("X2", o->toX, "column it ends at")->required();
    swipe->add_option("Y2", o->toY, "row it ends at")->required();
    addLook(swipe, o.get());
    swipe->add_option("--ms", o->ms, "how long it takes (default 300)")->check(CLI::Range(1.0, 8.64e7));

    CLI::App* palm = line.addCommand(*touch, "palm", "a palm resting at X Y",
                                     [o](const GlobalOptions& g) { return runStroke(g, "palm", *o); });
    addPosition(palm, o.get(), "X", "Y");
    addLook(palm, o.get());
    // The range starts at 0 here, while tap and swipe start at 1, because zero has a meaning of
    // its own for a palm.
    palm->add_option("--ms", o->ms, "how long it rests (default 500, 0 until touch clear)")
            ->check(CLI::Range(0.0, 8.64e7));

    line.addCommand(*touch, "clear", "lift every added stroke and held touch",
                    [](const GlobalOptions& g) { return runClear(g); });

    auto s = std::make_shared<ScenarioOptions>();
    CLI::App* scenario = line.addCommand(line.app(), "scenario", "choose what the panel feels",
                                         [s](const GlobalOptions& g) { return runScenario(g, *s); });
    scenario->footer(
            "quiet: nothing touches the panel; glide: two gliding fingers (the default);\n"
            "FILE.json: a script of timed strokes, laid out in docs/controller.md.");
    scenario->add_option("WHAT", s->what, "quiet, glide or a script file")->required();
    scenario->add_flag("--drift", s->drift, "let the panel's offsets drift slowly");

    auto text = std::make_shared<std::string>();
    CLI::App* mark = line.addCommand(line.app(), "mark", "put a marker into the running recordings",
                                     [text](const GlobalOptions& g) { return runMark(g, *text); });
    mark->footer("The marker goes before the next frame of every recording to a file;\n"
                 "inspect lists markers with their frame numbers.");
    mark->add_option("TEXT", *text, "what the marker says (up to 256 bytes)")->required();
}

}  // namespace cli
}  // namespace panelsquire
