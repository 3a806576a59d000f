/*
 * Copyright 2026 The PanelSquire Authors
 *
 * selftest [--limits FILE] [--png OUT] [--csv OUT]: the controller's panel self-test, its
 * failing nodes, a pass/fail map and a table of every node. Exits 1 when a node failed.
 */

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/Commands.h"
#include "cli/DebugCommand.h"
#include "cli/LocalFile.h"
#include "cli/SelfTestPicture.h"

namespace panelsquire {
namespace cli {

using ::android::sp;

namespace {

// 65536 bytes. The same bound goes to the read and to the text of its failure, so the two agree.
constexpr size_t kMaxLimitsBytes = 64 << 10;

// Filled by the command line parser before runSelfTest sees it; an empty path means that the
// option was not given.
struct SelfTestOptions {
    std::string limits;
    std::string png;
    std::string csv;
    bool force = false;
};

// Compact JSON. The writer escapes control characters, a NUL included, so taking the buffer as a C
// string cuts nothing off.
std::string jsonText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// The parameters text with the limits of the file, or why not.
bool readLimits(const std::string& path, std::string* parameters, std::string* why) {
    std::vector<uint8_t> data;
    const int read = readRegularFile(path, kMaxLimitsBytes, &data);
    if (read != 0) {
        *why = fileProblem(path, read, kMaxLimitsBytes);
        return false;
    }
    rapidjson::Document limits;
    // The length is passed because the bytes read from the file carry no terminating NUL.
    limits.Parse(reinterpret_cast<const char*>(data.data()), data.size());
    if (limits.HasParseError()) {
        *why = path + " is no JSON: " + rapidjson::GetParseError_En(limits.GetParseError()) +
               " at byte " + std::to_string(limits.GetErrorOffset());
        return false;
    }
    if (!limits.IsObject()) {
        *why = path + " is no JSON object of limits";
        return false;
    }
    for (const auto& entry : limits.GetObject()) {
        // Refuses 1.5, but also 3.0, which RapidJSON parses as a double, and integers beyond 64
        // signed bits. The names are not checked here, so a misspelt limit still goes to the
        // controller.
        if (!entry.value.IsInt64()) {
            *why = std::string("limit ") + entry.name.GetString() + " in " + path +
                   " is not a whole number";
            return false;
        }
    }
    *parameters = "{\"limits\":" + jsonText(limits) + "}";
    return true;
}

// What the report and the CSV say about one failed node; runSelfTest keeps these in a map keyed by
// row and column.
struct NodeRow {
    std::string reason;
    int64_t offset = 0;
    int64_t sigma = 0;
};

// Walks the whole grid row by row and takes any node missing from failed as passed, with its last
// two fields blank: "0,0,passed,,". A failed one reads "3,7,open,12,4". A failure outside rows by
// columns gets no line.
std::string csvTable(int64_t rows, int64_t columns, const std::map<std::pair<int64_t, int64_t>, NodeRow>& failed) {
    std::string csv = "row,column,result,offset,sigma\n";
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < columns; ++c) {
            auto it = failed.find({r, c});
            csv += std::to_string(r) + "," + std::to_string(c) + ",";
            if (it == failed.end()) {
                csv += "passed,,\n";
            } else {
                csv += it->second.reason + "," + std::to_string(it->second.offset) + "," +
                       std::to_string(it->second.sigma) + "\n";
            }
        }
    }
    return csv;
}

// Answers kExitOk or the exit status of the refusal, which the caller returns unchanged. The hint
// about --force is given only when an existing file was the obstacle, as it would not help with
// other errors.
int writeOut(Output* output, const std::string& path, const std::string& data, bool force) {
    const int written = writeNewFile(path, data, force);
    if (written == 0) return kExitOk;
    if (written == -EEXIST) output->hint("--force replaces it");
    return output->refuse("selftest", fileProblem(path, written));
}

// Reads the limits first, so a bad file is refused before any connection is made. Then it asks the
// controller, writes the requested files, and reports last. A failed node still leads to a full
// report; only the exit status differs.
int runSelfTest(const GlobalOptions& global, const SelfTestOptions& options) {
    Output output(global.json);
    std::string parameters;
    // Without --limits the parameters stay empty, and selfTest is sent with no limits of the
    // client's own.
    if (!options.limits.empty()) {
        std::string why;
        if (!readLimits(options.limits, &parameters, &why)) return output.refuse("selftest", why);
    }
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    int exitStatus = kExitOk;
    DebugAnswer info;
    DebugAnswer answer;
    // The chain stops at the first step that fails, and exitStatus is returned as that step left
    // it. The info command comes along because the panel's rows and columns are taken from its
    // answer, not from the self-test's.
    if (!openRecord(service, -1, &output, &exitStatus) ||
        !askController(service, "info", "", &output, &exitStatus, &info) ||
        !askController(service, "selfTest", parameters, &output, &exitStatus, &answer)) {
        return exitStatus;
    }
    // Refers into answer, which has to outlive every use of results below.
    const rapidjson::Value& results = *answer.results;
    const int64_t rows = integerField(*info.results, "rows");
    const int64_t columns = integerField(*info.results, "columns");
    const bool passed = flagField(results, "passed");

    // The same failures in two shapes: marks keeps the answer's order and any repeats, for the
    // picture and the failure count, while failed finds a node by row and column. If a node is
    // listed twice, its last entry wins in failed.
    std::vector<FailedNode> marks;
    std::map<std::pair<int64_t, int64_t>, NodeRow> failed;
    auto failures = results.FindMember("failures");
    // An absent failures list, or one that is no array, leaves both containers empty. The verdict
    // does not depend on them: it comes from the passed flag alone.
    if (failures != results.MemberEnd() && failures->value.IsArray()) {
        for (const auto& node : failures->value.GetArray()) {
            if (!node.IsObject()) continue;
            auto reason = node.FindMember("reason");
            NodeRow row{reason != node.MemberEnd() && reason->value.IsString()
                                ? reason->value.GetString()
                                : "unknown",
                        integerField(node, "offset"), integerField(node, "sigma")};
            const int64_t r = integerField(node, "row");
            const int64_t c = integerField(node, "column");
            marks.push_back(FailedNode{static_cast<uint16_t>(r), static_cast<uint16_t>(c),
                                       row.reason});
            failed[{r, c}] = row;
        }
    }

    // The files come before the report, so one that cannot be written ends the command with its
    // refusal and no result is printed. A PNG already written stays when the CSV then fails.
    if (!options.png.empty()) {
        const std::string png = drawSelfTestMap(static_cast<uint16_t>(rows),
                                                static_cast<uint16_t>(columns), marks);
        if (png.empty()) {
            return output.refuse("selftest",
                                 "the pass/fail map could not be drawn (a device client draws none)");
        }
        const int written = writeOut(&output, options.png, png, options.force);
        if (written != kExitOk) return written;
    }
    if (!options.csv.empty()) {
        const int written =
                writeOut(&output, options.csv, csvTable(rows, columns, failed), options.force);
        if (written != kExitOk) return written;
    }

    // Passes the controller's results on whole rather than rebuilding them from the rows read
    // above, so fields this client does not know are kept.
    if (global.json) {
        output.addJsonText("selfTest", jsonText(results));
        output.addFlag("ok", passed);
        output.print();
        return passed ? kExitOk : kExitFailed;
    }
    // The first number counts the entries read from failures; the others are the controller's own
    // totals, so the kinds need not add up to it.
    printf("self-test: %s, %" PRId64 " of %" PRId64 " nodes failed (%" PRId64 " open, %" PRId64
           " shorted, %" PRId64 " noisy, %" PRId64 " offset)\n",
           passed ? "passed" : "FAILED", int64_t(marks.size()), integerField(results, "nodesTested"),
           integerField(results, "openNodes"), integerField(results, "shortedNodes"),
           integerField(results, "noisyNodes"), integerField(results, "offsetNodes"));
    auto limits = results.FindMember("limits");
    if (limits != results.MemberEnd() && limits->value.IsObject()) {
        const rapidjson::Value& l = limits->value;
        printf("limits: offset %" PRId64 "..%" PRId64 ", noise sigma at most %" PRId64
               ", open at most %" PRId64 " counts, %" PRId64 " frames\n",
               integerField(l, "offsetMin"), integerField(l, "offsetMax"),
               integerField(l, "noiseSigmaMax"), integerField(l, "openCountsMax"),
               integerField(l, "frames"));
    }
    if (failures != results.MemberEnd() && failures->value.IsArray()) {
        for (const auto& node : failures->value.GetArray()) {
            if (!node.IsObject()) continue;
            // The first loop stored this key under the same object test, so the lookup finds an
            // existing row and does not insert an empty one.
            const auto& row = failed[{integerField(node, "row"), integerField(node, "column")}];
            printf("  row %3" PRId64 " column %3" PRId64 ": %-10s offset %" PRId64 ", sigma %" PRId64,
                   integerField(node, "row"), integerField(node, "column"), row.reason.c_str(),
                   row.offset, row.sigma);
            // Only an entry that carries shortRow gets this addition, naming the other node that
            // it reads as.
            if (node.HasMember("shortRow")) {
                printf(", reads as row %" PRId64 " column %" PRId64, integerField(node, "shortRow"),
                       integerField(node, "shortColumn"));
            }
            printf("\n");
        }
    }
    fflush(stdout);
    return passed ? kExitOk : kExitFailed;
}

}  // namespace

void addSelfTestCommand(CommandLine& line) {
    // Shared because parsing happens after this function returns: add_option and add_flag bind
    // these members by reference, and the callback's copy of the pointer keeps them alive until
    // then.
    auto options = std::make_shared<SelfTestOptions>();
    CLI::App* selftest = line.addCommand(
            line.app(), "selftest", "test every node of the panel; exit 1 when one fails",
            [options](const GlobalOptions& global) { return runSelfTest(global, *options); });
    selftest->footer(
            "Needs access level 50. --limits takes a JSON object of whole numbers: offsetMin,\n"
            "offsetMax, noiseSigmaMax, openCountsMax, frames (docs/controller.md).");
    selftest->add_option("--limits", options->limits, "a JSON file of limits");
    selftest->add_option("--png", options->png, "draw the pass/fail map as a PNG file");
    selftest->add_option("--csv", options->csv, "write every node's result as CSV");
    // One flag covers both outputs; without it an existing PNG or CSV file is refused.
    selftest->add_flag("--force", options->force, "replace existing output files");
}

}  // namespace cli
}  // namespace panelsquire
