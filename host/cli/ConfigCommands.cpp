/*
 * Copyright 2026 The PanelSquire Authors
 *
 * config: the controller's configuration as a map, a block, or a file of the client's, and
 * comparisons between any of them and the running controller.
 */

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cli/ClientSession.h"
#include "cli/Commands.h"
#include "cli/Configuration.h"
#include "cli/ControllerTerms.h"
#include "cli/DebugCommand.h"
#include "cli/JsonText.h"
#include "cli/LocalFile.h"

namespace panelsquire {
namespace cli {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

namespace {

// Each byte becomes two digits, high half first: 0xa7 gives "a7" and 0x05 gives "05". The text is
// therefore exactly twice as long as the data, and leading zeros are kept.
std::string hex(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 0xf]);
    }
    return text;
}

// Opening with "wb" empties a file that already exists. The result is false when the open, the
// write or the close fails, and the caller reads errno for the reason.
bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // An empty block skips fwrite, since the data pointer of an empty vector may be null. The file
    // is still created, with no content.
    bool written = size == 0 || fwrite(data, 1, size, file) == size;
    // fclose stands first in the condition so that the file is closed even after a short write.
    // Its result counts too: buffered bytes may reach the disk only here, so a full disk can first
    // show up at this point.
    return fclose(file) == 0 && written;
}

// Reports a block of bytes: to a file when one is given, else as hex.
int reportBlock(Output* output, const std::string& outFile, const uint8_t* data, size_t size) {
    output->add("bytes", static_cast<int64_t>(size));
    if (!outFile.empty()) {
        // A failed write returns before print, so the "bytes" field added above is not shown as if
        // the block had been delivered.
        if (!writeFile(outFile, data, size)) {
            fprintf(stderr, "panelsquire: cannot write %s: %s\n", outFile.c_str(), strerror(errno));
            return kExitFailed;
        }
        output->add("file", outFile);
    } else {
        // Without a file the block itself becomes a field of the output: a 60-byte block gives 120
        // hex digits.
        output->add("data", hex(data, size));
    }
    output->addFlag("ok", true);
    output->print();
    return kExitOk;
}

// The largest block the interface carries to setConfigData.
constexpr size_t kMaxConfigBlockBytes = 16 * 1024 * 1024;

// One object serves all the subcommands that take options: addConfigCommands binds the command
// line's arguments to these fields, and the run functions read them. Several subcommands bind the
// same field, so its meaning depends on which of them runs.
struct ConfigOptions {
    std::string file;     // set, save, load, verify
    std::string outFile;  // get, ex
    std::string path;     // reload; empty for the default configuration
    std::string type;     // ex
    std::string other;    // diff's second file; empty for the running controller
    // Passed on to writeNewFile by runSave. While it is false, an existing file makes the save end
    // with -EEXIST.
    bool force = false;   // save over an existing file
    // -1 lies outside the 0 to 255 registered for --level, so it marks a level that was not given.
    // The other commands pass the same -1 to openService.
    int32_t level = -1;   // load
};

// Pads to eight digits so that checksums line up and compare by eye: 0x1a2b is shown as
// 0x00001a2b. The text takes ten characters and a terminator, which fits the buffer of 16.
std::string checksumText(uint32_t checksum) {
    char text[16];
    snprintf(text, sizeof(text), "0x%08x", checksum);
    return text;
}

// The running controller's parameter table and configuration, for a record already open.
bool readRunning(const sp<IPanelSquire>& service, Output* output, int* exitStatus,
                 ParameterTable* table, Configuration* running) {
    // Needs a service on which openRecord has succeeded. On false, *exitStatus holds what the
    // command should return, and table and running may be partly filled, so callers drop them.
    DebugAnswer listed;
    if (!askController(service, "listParams", "", output, exitStatus, &listed)) return false;
    running->source = "the running controller";
    // The answer is an object keyed by parameter name. One pass fills both results, so the table
    // and the running configuration hold the same names.
    for (const auto& entry : listed.results->GetObject()) {
        ParameterInfo info;
        info.index = static_cast<uint32_t>(integerField(entry.value, "index"));
        info.min = integerField(entry.value, "min");
        info.max = integerField(entry.value, "max");
        // Kept beside the current value because a configuration map that leaves a parameter out is
        // completed with this default, not with the running value.
        info.defaultValue = integerField(entry.value, "default");
        info.value = integerField(entry.value, "value");
        (*table)[entry.name.GetString()] = info;
        running->parameters[entry.name.GetString()] = info.value;
    }
    DebugAnswer info;
    // listParams supplies the values but no checksum is taken from it, so a second question to the
    // controller fetches configChecksum.
    if (!askController(service, "info", "", output, exitStatus, &info)) return false;
    running->hasChecksum = true;
    running->checksum = static_cast<uint32_t>(integerField(*info.results, "configChecksum"));
    return true;
}

// The service with a record of this process's, or null with *exitStatus set.
sp<IPanelSquire> openService(const GlobalOptions& global, int32_t level, Output* output,
                             int* exitStatus) {
    // A connection is enough for the plain interface calls such as getConfig. The questions asked
    // through askController come after openRecord, which is why save, load, verify and diff start
    // here and not with connectToService.
    sp<IPanelSquire> service = connectToService(global, output);
    if (service == nullptr) {
        *exitStatus = kExitUnreachable;
        return nullptr;
    }
    if (!openRecord(service, level, output, exitStatus)) return nullptr;
    return service;
}

// Prints in two ways: with global.json the configuration is one field of a result object,
// otherwise it stands alone on standard output without any status fields.
int runShow(const GlobalOptions& global) {
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    int exitStatus = kExitOk;
    int32_t result = 0;
    std::string config;
    // The call is synchronous: the callback has run by the time getConfig returns, so capturing
    // locals by reference works. The text is copied into config because it has to outlast the
    // callback.
    Return<void> answer = service->getConfig([&](int32_t code, const hidl_string& text) {
        result = code;
        config = text;
    });
    // The transport is checked before the result code. If the call did not get through, the
    // callback did not run and result is still 0, which would read as success.
    if (!reached(answer, "getConfig", &output, &exitStatus)) return exitStatus;
    if (result != 0) return output.fail("getConfig", result);
    if (global.json) {
        output.addJsonText("config", config);
        output.addFlag("ok", true);
        output.print();
        return kExitOk;
    }
    // The map alone, so that "config show > mine.json" is a configuration file.
    rapidjson::Document map;
    // Text that does not parse is printed just as the service gave it, and the command still
    // succeeds: the parse serves the indentation alone.
    if (!parseJson(config, &map)) {
        printf("%s\n", config.c_str());
        return kExitOk;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    map.Accept(writer);
    printf("%s\n", buffer.GetString());
    return kExitOk;
}

// Connects without opening a record, takes the block from getConfigData and hands it to
// reportBlock, which chooses between the file and hex.
int runGet(const GlobalOptions& global, const ConfigOptions& options) {
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    int exitStatus = kExitOk;
    int32_t count = 0;
    std::vector<uint8_t> data;
    Return<void> answer =
            service->getConfigData([&](int32_t valid, const hidl_vec<uint8_t>& block) {
                count = valid;
                data = block;
            });
    if (!reached(answer, "getConfigData", &output, &exitStatus)) return exitStatus;
    // The count is how many bytes are valid, not a result code.
    size_t valid = count < 0 ? 0 : std::min(data.size(), static_cast<size_t>(count));
    return reportBlock(&output, options.outFile, data.data(), valid);
}

// Sends the file's bytes to setConfigData unchanged. Nothing is decoded on the client; the checks
// here catch an unreadable file and one that holds JSON, and the controller judges the rest.
int runSet(const GlobalOptions& global, const ConfigOptions& options) {
    Output output(global.json);
    std::vector<uint8_t> data;
    // Reading comes before connecting, so a missing or oversized file is refused without needing
    // the service.
    int read = readRegularFile(options.file, kMaxConfigBlockBytes, &data);
    if (read != 0) {
        return output.refuse("config set", fileProblem(options.file, read, kMaxConfigBlockBytes));
    }
    // Looks past leading white space for an opening brace, so a file that begins with a newline
    // and then "{" is still recognised as JSON. An empty or blank file runs to the end and passes
    // this check.
    size_t first = 0;
    while (first < data.size() && isspace(data[first])) ++first;
    if (first < data.size() && data[first] == '{') {
        output.hint("config load " + options.file + " loads a configuration written as JSON");
        return output.refuse("config set", options.file + " holds JSON, not a parameter block");
    }
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    output.add("bytes", static_cast<int64_t>(data.size()));
    Return<int32_t> set = service->setConfigData(data);
    // isOk has to come first, since the value of a Return may be taken only when the call got
    // through. Other codes and transport failures go on to reportResult below.
    if (set.isOk() && int32_t(set) == -EMSGSIZE) {
        // The controller takes only a block of its own size: say which.
        size_t expected = 0;
        // getConfigData is called here for its count, the size of the controller's own block; the
        // content is ignored. The refusal can then name both sizes, for example a file of 56 bytes
        // against a block of 60.
        service->getConfigData([&](int32_t valid, const hidl_vec<uint8_t>& /*block*/) {
            expected = valid < 0 ? 0 : static_cast<size_t>(valid);
        });
        output.hint("config get --out FILE writes a block of the controller's");
        return output.refuse("config set", options.file + " holds " + std::to_string(data.size()) +
                                                   " bytes; the controller's parameter block has " +
                                                   std::to_string(expected));
    }
    return reportResult("setConfigData", set, &output);
}

// Has the service read a file from its own configuration directory; no file of the client's is
// opened. When the reload is refused, a second question looks for the reason, but the result
// reported is still that of reloadConfig.
int runReload(const GlobalOptions& global, const ConfigOptions& options) {
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    // An empty path goes out as the text "NULL", the form in which the default configuration is
    // requested, and the output shows the same text.
    std::string path = options.path.empty() ? "NULL" : options.path;
    output.add("path", path);
    Return<int32_t> reloaded = service->reloadConfig(path);
    // A transport failure counts as 0 here so that the search for a reason is skipped: with no
    // connection there is nobody to ask. reportResult still sees the failed Return and reports it.
    const int32_t code = reloaded.isOk() ? int32_t(reloaded) : 0;
    if (code != 0) {
        // reloadConfig answers a code alone: the controller's checkConfig of the same file
        // says why, and where it looked for it.
        int ignored = kExitOk;
        // The follow-up writes to an Output of its own, which is not printed here, and to a
        // separate exit status. Its own failures therefore cannot replace or mix with the failure
        // of reloadConfig.
        Output quiet(true);
        DebugAnswer check;
        std::string parameters;
        // The path is written through a JSON writer so that quotes and backslashes in it are
        // escaped. For the default configuration the parameters stay empty, and no path is sent.
        if (!options.path.empty()) {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            writer.StartObject();
            writer.Key("path");
            writer.String(options.path.c_str());
            writer.EndObject();
            parameters = buffer.GetString();
        }
        // The order matters, as checkConfig is sent only after a record is open. The reason is
        // used only if checkConfig ends with the same code as the reload; a different code would
        // explain some other problem.
        if (openRecord(service, -1, &quiet, &ignored) &&
            sendCommandText(service, debugCommandText("checkConfig", parameters), &quiet, &ignored,
                            &check) &&
            check.code == code) {
            output.reason(check.reason);
        }
    }
    return reportResult("reloadConfig", reloaded, &output);
}

// Works like runGet for a block chosen by type, with one difference: the callback's number is a
// result code here and not a count of bytes.
int runEx(const GlobalOptions& global, const ConfigOptions& options) {
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    int exitStatus = kExitOk;
    int32_t result = 0;
    std::vector<uint8_t> data;
    Return<void> answer = service->getConfigDataEx(
            options.type, [&](int32_t code, const hidl_vec<uint8_t>& block) {
                result = code;
                data = block;
            });
    if (!reached(answer, "getConfigDataEx", &output, &exitStatus)) return exitStatus;
    // Adds the reason and the list of types, then falls through: the code is not 0, so output.fail
    // just below reports it together with them.
    if (result == -EOPNOTSUPP) {
        output.reason("the controller has no configuration data of type " + options.type);
        output.hint("the types are " + configurationTypeList());
    }
    if (result != 0) return output.fail("getConfigDataEx", result);
    output.add("type", options.type);
    // The whole vector is the block. No separate count of valid bytes comes with this call, so
    // there is nothing to clamp.
    return reportBlock(&output, options.outFile, data.data(), data.size());
}

// Writes what the controller holds now, read through readRunning, with the checksum that verify,
// diff and load later compare against.
int runSave(const GlobalOptions& global, const ConfigOptions& options) {
    Output output(global.json);
    int exitStatus = kExitOk;
    sp<IPanelSquire> service = openService(global, -1, &output, &exitStatus);
    if (service == nullptr) return exitStatus;
    // readRunning fills this in any case; save has no use for it.
    ParameterTable table;
    Configuration running;
    if (!readRunning(service, &output, &exitStatus, &table, &running)) return exitStatus;
    // The file is written only after both questions to the controller have been answered, so a
    // failed read leaves no file behind and replaces none.
    int written = writeNewFile(options.file, formatConfigurationFile(running, utcTimestamp()),
                               options.force);
    if (written != 0) {
        // The hint is given for an existing file alone, because --force would not help with other
        // problems such as a missing directory.
        if (written == -EEXIST) output.hint("--force replaces it");
        return output.refuse("config save", fileProblem(options.file, written));
    }
    output.add("file", options.file);
    output.add("configChecksum", static_cast<int64_t>(running.checksum));
    output.add("parameters", static_cast<int64_t>(running.parameters.size()));
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

// Goes through four stages: open a record at the requested level, read the running parameter
// table, turn the file into parameters with its help, and send these as one loadConfig command.
int runLoad(const GlobalOptions& global, const ConfigOptions& options) {
    Output output(global.json);
    int exitStatus = kExitOk;
    sp<IPanelSquire> service = openService(global, options.level, &output, &exitStatus);
    if (service == nullptr) return exitStatus;
    ParameterTable table;
    Configuration running;
    // Has to come before the file is read: the table names the values of a parameter block and
    // supplies the defaults a map leaves out. The running values themselves are not used.
    if (!readRunning(service, &output, &exitStatus, &table, &running)) return exitStatus;
    Configuration loaded;
    std::string why;
    // A file that cannot be read or decoded ends the command here, before loadConfig is sent, so
    // the controller keeps its configuration.
    if (!readConfiguration(options.file, &table, &loaded, &why)) {
        return output.refuse("config load", why);
    }
    // Wraps the parameters for the command: a file that holds just rows gives
    // {"config":{"rows":24}}. parametersAsJson leaves out the file's checksum, which is compared
    // on this side further down.
    std::string parameters = "{\"config\":" + parametersAsJson(loaded) + "}";
    DebugAnswer answer;
    if (!askController(service, "loadConfig", parameters, &output, &exitStatus, &answer)) {
        return exitStatus;
    }
    // This checksum comes from the answer to loadConfig, not from readRunning above, whose value
    // describes the configuration before the load.
    const uint32_t now = static_cast<uint32_t>(integerField(*answer.results, "configChecksum"));
    output.add("file", options.file);
    output.add("configChecksum", static_cast<int64_t>(now));
    // The field is optional: when it is absent or not a boolean, the load counts as not waiting.
    auto waits = answer.results->FindMember("waitsForRecordings");
    bool waiting =
            waits != answer.results->MemberEnd() && waits->value.IsBool() && waits->value.GetBool();
    output.addFlag("waitsForRecordings", waiting);
    // Left out when the file carries no checksum, as with a plain map, so that a reader of the
    // output can tell "not compared" from "different".
    if (loaded.hasChecksum) output.addFlag("checksumMatches", loaded.checksum == now);
    // With JSON output the two flags already say this. Otherwise the notes go to standard error,
    // apart from the result on standard output.
    if (!global.json) {
        if (waiting) {
            fprintf(stderr,
                    "panelsquire: the new panel shape waits until the running "
                    "recordings stop\n");
        }
        // A mismatch is a note and not a failure: the parameters have been accepted, and the
        // command still ends with kExitOk.
        if (loaded.hasChecksum && loaded.checksum != now) {
            fprintf(stderr,
                    "panelsquire: %s says checksum %s, its parameters make %s: edited since "
                    "it was saved\n",
                    options.file.c_str(), checksumText(loaded.checksum).c_str(),
                    checksumText(now).c_str());
        }
    }
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

// Prints how a and b differ; kExitOk when they are the same, kExitFailed otherwise.
int reportComparison(const Configuration& a, const Configuration& b, Output* output, bool json) {
    // Holds one entry for each parameter that differs or is missing on one side; an empty list
    // means that names and values agree.
    std::vector<Difference> differences = compareConfigurations(a, b);
    // Checksums count only when both sides have one. A map without a checksum can therefore be the
    // same as the running controller if its parameters agree.
    bool checksumsDiffer = a.hasChecksum && b.hasChecksum && a.checksum != b.checksum;
    bool same = differences.empty() && !checksumsDiffer;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    for (const Difference& d : differences) {
        writer.StartObject();
        writer.Key("name");
        writer.String(d.name.c_str());
        // A side that lacks the parameter gets no key at all, so a missing value cannot be
        // mistaken for 0. The text form shows "(none)" instead.
        if (d.inA) {
            writer.Key("a");
            writer.Int64(d.a);
        }
        if (d.inB) {
            writer.Key("b");
            writer.Int64(d.b);
        }
        writer.EndObject();
        // The text lines are printed while the JSON array is being built, so both forms come from
        // one pass in the same order.
        if (!json) {
            std::string aText = d.inA ? std::to_string(d.a) : std::string("(none)");
            std::string bText = d.inB ? std::to_string(d.b) : std::string("(none)");
            printf("%s: %s in %s, %s in %s\n", d.name.c_str(), aText.c_str(), a.source.c_str(),
                   bText.c_str(), b.source.c_str());
        }
    }
    writer.EndArray();
    output->add("a", a.source);
    output->add("b", b.source);
    if (a.hasChecksum) output->add("aConfigChecksum", static_cast<int64_t>(a.checksum));
    if (b.hasChecksum) output->add("bConfigChecksum", static_cast<int64_t>(b.checksum));
    // Only the JSON form prints the collected fields. "ok" repeats "same", in line with the exit
    // status: a difference counts as a failure, which lets a script test the result.
    if (json) {
        output->addJsonText("differences", buffer.GetString());
        output->addFlag("same", same);
        output->addFlag("ok", same);
        output->print();
    } else if (same) {
        printf("same: %s and %s\n", a.source.c_str(), b.source.c_str());
    } else if (differences.empty()) {
        printf("checksums differ: %s in %s, %s in %s\n", checksumText(a.checksum).c_str(),
               a.source.c_str(), checksumText(b.checksum).c_str(), b.source.c_str());
    } else {
        // The two endings are opposites: 1 gives "1 parameter differs" and 3 gives "3 parameters
        // differ".
        fprintf(stderr, "panelsquire: %zu parameter%s differ%s\n", differences.size(),
                differences.size() == 1 ? "" : "s", differences.size() == 1 ? "s" : "");
    }
    return same ? kExitOk : kExitFailed;
}

// verify FILE, diff A: against the running controller.
int runCompareWithRunning(const GlobalOptions& global, const std::string& file) {
    Output output(global.json);
    int exitStatus = kExitOk;
    sp<IPanelSquire> service = openService(global, -1, &output, &exitStatus);
    if (service == nullptr) return exitStatus;
    ParameterTable table;
    Configuration running;
    // As in runLoad, the table has to be there before the file is decoded. Here the running values
    // are needed as well, as the other side of the comparison.
    if (!readRunning(service, &output, &exitStatus, &table, &running)) return exitStatus;
    Configuration other;
    std::string why;
    if (!readConfiguration(file, &table, &other, &why)) return output.refuse("config", why);
    // The file is side a and the controller side b, so a line reads like "rows: 24 in mine.json,
    // 32 in the running controller".
    return reportComparison(other, running, &output, global.json);
}

// With one file this is the same as verify. With two, the controller's values play no part; at
// most its parameter table is borrowed to decode them, so many pairs of files compare without a
// service.
int runDiff(const GlobalOptions& global, const ConfigOptions& options) {
    if (options.other.empty()) return runCompareWithRunning(global, options.file);
    Output output(global.json);
    // The controller is asked only when a file needs its parameter table.
    ParameterTable table;
    bool haveTable = false;
    sp<IPanelSquire> service;
    // One file that needs the table is enough to fetch it, and then both files are read with it.
    if (needsParameterTable(options.file) || needsParameterTable(options.other)) {
        int exitStatus = kExitOk;
        service = openService(global, -1, &output, &exitStatus);
        if (service == nullptr) return exitStatus;
        // Filled because readRunning delivers it along with the table, and dropped at the end of
        // this block.
        Configuration running;
        if (!readRunning(service, &output, &exitStatus, &table, &running)) return exitStatus;
        haveTable = true;
    }
    Configuration a;
    Configuration b;
    std::string why;
    // Without a table, nullptr makes a parameter block decode by the layout built into the client.
    // Reading stops at the first file that fails, so why describes that file.
    if (!readConfiguration(options.file, haveTable ? &table : nullptr, &a, &why) ||
        !readConfiguration(options.other, haveTable ? &table : nullptr, &b, &why)) {
        return output.refuse("config diff", why);
    }
    return reportComparison(a, b, &output, global.json);
}

}  // namespace

// Ties each subcommand to its run function. Options are bound to fields of one ConfigOptions now
// and read later, when the chosen command's callback runs.
void addConfigCommands(CommandLine& line) {
    // Shared because the bound fields must outlive this function: each callback that reads them
    // holds its own copy of the pointer. A local object would be gone before the arguments are
    // parsed.
    auto options = std::make_shared<ConfigOptions>();
    CLI::App* config = line.addGroup(line.app(), "config", "read and write the configuration");
    config->footer(
            "save, load, verify and diff read and write files on the client's side: a\n"
            "configuration file (config save; versioned JSON with the checksum), a\n"
            "configuration map (config show), a parameter block (config get --out) or a\n"
            "recording (its configuration packet). reload reads the service's own\n"
            "configuration directory.");
    // Captures nothing, as show takes no options of its own.
    line.addCommand(*config, "show", "the configuration as a JSON map, alone",
                    [](const GlobalOptions& global) { return runShow(global); });
    CLI::App* get = line.addCommand(
            *config, "get", "the parameter block (to FILE, else as hex)",
            [options](const GlobalOptions& global) { return runGet(global, *options); });
    get->add_option("--out", options->outFile, "write the block to FILE");
    CLI::App* set = line.addCommand(
            *config, "set", "write the parameter block from FILE",
            [options](const GlobalOptions& global) { return runSet(global, *options); });
    set->add_option("FILE", options->file,
                    "a parameter block, as config get --out writes it (a regular file)")
            ->required();
    CLI::App* reload = line.addCommand(
            *config, "reload",
            "reload from PATH in the service's configuration directory, or the default "
            "configuration",
            [options](const GlobalOptions& global) { return runReload(global, *options); });
    // Not required: a missing PATH leaves the field empty, which runReload takes as the default
    // configuration.
    reload->add_option("PATH", options->path, "relative to the configuration directory");
    CLI::App* ex = line.addCommand(
            *config, "ex", "the configuration block of type TYPE",
            [options](const GlobalOptions& global) { return runEx(global, *options); });
    ex->add_option("TYPE", options->type, "for example configuration:runtime:params")->required();
    ex->add_option("--out", options->outFile, "write the block to FILE");

    CLI::App* save = line.addCommand(
            *config, "save", "save the running configuration as a JSON file",
            [options](const GlobalOptions& global) { return runSave(global, *options); });
    save->add_option("FILE", options->file, "the file to write")->required();
    save->add_flag("--force", options->force, "replace an existing file");
    CLI::App* load = line.addCommand(
            *config, "load", "load a configuration from a file of this machine",
            [options](const GlobalOptions& global) { return runLoad(global, *options); });
    load->add_option("FILE", options->file, "a configuration file, map, block or recording")
            ->required();
    // Has to keep -1 outside its bounds, since runLoad passes the untouched default on as "no
    // level given".
    addNumber(load, "--level", &options->level, "access level (default 255)", 0, 255);
    CLI::App* verify = line.addCommand(
            *config, "verify", "compare a file with the running controller (exit 1 if they differ)",
            [options](const GlobalOptions& global) {
                return runCompareWithRunning(global, options->file);
            });
    verify->add_option("FILE", options->file, "a configuration file, map, block or recording")
            ->required();
    CLI::App* diff = line.addCommand(
            *config, "diff", "compare two configurations (B: the running controller)",
            [options](const GlobalOptions& global) { return runDiff(global, *options); });
    diff->add_option("A", options->file, "a configuration file, map, block or recording")
            ->required();
    // Not required: when it is left out, other stays empty and runDiff compares A with the running
    // controller.
    diff->add_option("B", options->other, "another; the running controller when left out");
}

}  // namespace cli
}  // namespace panelsquire
