/*
 * Copyright 2026 The PanelSquire Authors
 *
 * param list | get NAME | set NAME VALUE: the controller's parameters, with their ranges,
 * defaults and current values, through its debug commands.
 */

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "cli/ClientSession.h"
#include "cli/Commands.h"
#include "cli/DebugCommand.h"

namespace panelsquire {
namespace cli {

using ::android::sp;

namespace {

// Registers the param subcommands and carries them out through two debug commands: listParams,
// which answers for all parameters at once, and writeParam. The parser fills one shared
// ParamOptions, where get and set bind NAME to the same field, and the chosen handler reads it. A
// handler reads answer.results only after runDebugCommand returned kExitOk; any other status goes
// straight back to the caller.
struct ParamOptions {
    std::string name;
    int64_t value = 0;
    int32_t level = -1;
};

// Replays the value into a Writer to get compact JSON text. The returned string copies the text,
// so it outlives the local buffer.
std::string jsonText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

int runList(const GlobalOptions& global) {
    Output output(global.json);
    DebugAnswer answer;
    int listed = runDebugCommand(global, "listParams", "", -1, &output, &answer);
    if (listed != kExitOk) return listed;
    if (global.json) {
        // The controller's object goes into the report as it came, with whatever fields it has;
        // the table below picks out four of them.
        output.addJsonText("params", jsonText(*answer.results));
        output.addFlag("ok", true);
        output.print();
        return kExitOk;
    }
    // The widths match the row format below: 22 columns for the name and 10 for each number. The
    // range comes last because its length varies.
    printf("%-22s %10s %10s  %s\n", "NAME", "VALUE", "DEFAULT", "RANGE");
    for (const auto& entry : answer.results->GetObject()) {
        const rapidjson::Value& info = entry.value;
        printf("%-22s %10" PRId64 " %10" PRId64 "  %" PRId64 "..%" PRId64 "\n",
               entry.name.GetString(), integerField(info, "value"), integerField(info, "default"),
               integerField(info, "min"), integerField(info, "max"));
    }
    return kExitOk;
}

int runGet(const GlobalOptions& global, const ParamOptions& options) {
    Output output(global.json);
    DebugAnswer answer;
    int listed = runDebugCommand(global, "listParams", "", -1, &output, &answer);
    if (listed != kExitOk) return listed;
    // One parameter is found by fetching the whole list and searching it; the name must match
    // exactly, case included.
    auto entry = answer.results->FindMember(options.name.c_str());
    // The end test has to come first, since the end iterator must not be dereferenced.
    if (entry == answer.results->MemberEnd() || !entry->value.IsObject()) {
        output.hint("panelsquire param list names them all");
        return output.refuse("param get", "the controller has no parameter " + options.name);
    }
    const rapidjson::Value& info = entry->value;
    output.add("name", options.name);
    output.add("value", integerField(info, "value"));
    output.add("default", integerField(info, "default"));
    output.add("min", integerField(info, "min"));
    output.add("max", integerField(info, "max"));
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

int runSet(const GlobalOptions& global, const ParamOptions& options) {
    Output output(global.json);
    // The writer does the escaping, so a quote in NAME still gives valid JSON. NAME rows with
    // VALUE 40 becomes {"name":"rows","value":40}.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("name");
    writer.String(options.name.c_str());
    writer.Key("value");
    writer.Int64(options.value);
    writer.EndObject();
    DebugAnswer answer;
    int written = runDebugCommand(global, "writeParam", buffer.GetString(), options.level, &output,
                                  &answer);
    if (written != kExitOk) return written;
    output.add("name", options.name);
    // This is the value asked for, not one read back from the controller.
    output.add("value", options.value);
    output.add("configChecksum", integerField(*answer.results, "configChecksum"));
    // An absent or non-boolean member counts as not waiting.
    auto waits = answer.results->FindMember("waitsForRecordings");
    bool waiting =
            waits != answer.results->MemberEnd() && waits->value.IsBool() && waits->value.GetBool();
    output.addFlag("waitsForRecordings", waiting);
    // Under --json the flag alone carries this.
    if (waiting && !global.json) {
        fprintf(stderr,
                "panelsquire: the new panel shape waits until the running recordings stop; "
                "they go on with the one they had\n");
    }
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

}  // namespace

// The handlers run after this function has returned, so they capture the shared_ptr by value; that
// keeps the fields the parser writes to alive.
void addParamCommands(CommandLine& line) {
    auto options = std::make_shared<ParamOptions>();
    CLI::App* param = line.addGroup(line.app(), "param", "the controller's parameters");
    line.addCommand(*param, "list", "every parameter: value, default and range",
                    [](const GlobalOptions& global) { return runList(global); });
    CLI::App* get = line.addCommand(
            *param, "get", "one parameter: value, default and range",
            [options](const GlobalOptions& global) { return runGet(global, *options); });
    get->add_option("NAME", options->name, "the parameter, as param list names it")->required();
    CLI::App* set = line.addCommand(
            *param, "set", "write one parameter",
            [options](const GlobalOptions& global) { return runSet(global, *options); });
    set->footer(
            "Writes the parameter (access level 100 or more). A new panel shape (rows,\n"
            "columns) waits until running recordings stop; set says so.");
    set->add_option("NAME", options->name, "the parameter")->required();
    addNumber(set, "VALUE", &options->value, "its new value")->required();
    // Without --level the field stays -1, a value the 0 to 255 range cannot produce.
    addNumber(set, "--level", &options->level, "access level (default 255)", 0, 255);
}

}  // namespace cli
}  // namespace panelsquire
