/*
 * Copyright 2026 The PanelSquire Authors
 *
 * config, command, event and packet-size: the calls that need no record.
 */

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/ClientSession.h"
#include "cli/Commands.h"

namespace panelsquire {
namespace cli {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

namespace {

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

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = size == 0 || fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && written;
}

bool readFile(const std::string& path, std::vector<uint8_t>* data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Reports a block of bytes: to a file when one is given, else as hex.
int reportBlock(Output* output, const std::string& outFile, const uint8_t* data, size_t size) {
    output->add("bytes", static_cast<int64_t>(size));
    if (!outFile.empty()) {
        if (!writeFile(outFile, data, size)) {
            fprintf(stderr, "panelsquire: cannot write %s: %s\n", outFile.c_str(), strerror(errno));
            return kExitFailed;
        }
        output->add("file", outFile);
    } else {
        output->add("data", hex(data, size));
    }
    output->addFlag("ok", true);
    output->print();
    return kExitOk;
}

struct ConfigOptions {
    std::string file;     // set
    std::string outFile;  // get, ex
    std::string path;     // reload; empty for the default configuration
    std::string type;     // ex
};

int runShow(const GlobalOptions& global) {
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    int exitStatus = kExitOk;
    int32_t result = 0;
    std::string config;
    Return<void> answer = service->getConfig([&](int32_t code, const hidl_string& text) {
        result = code;
        config = text;
    });
    if (!reached(answer, "getConfig", &output, &exitStatus)) return exitStatus;
    if (result != 0) return output.fail("getConfig", result);
    output.addJsonText("config", config);
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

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

int runSet(const GlobalOptions& global, const ConfigOptions& options) {
    Output output(global.json);
    std::vector<uint8_t> data;
    if (!readFile(options.file, &data)) {
        fprintf(stderr, "panelsquire: cannot read %s: %s\n", options.file.c_str(), strerror(errno));
        return kExitFailed;
    }
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    output.add("bytes", static_cast<int64_t>(data.size()));
    return reportResult("setConfigData", service->setConfigData(data), &output);
}

int runReload(const GlobalOptions& global, const ConfigOptions& options) {
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    std::string path = options.path.empty() ? "NULL" : options.path;
    output.add("path", path);
    return reportResult("reloadConfig", service->reloadConfig(path), &output);
}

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
    if (result != 0) return output.fail("getConfigDataEx", result);
    output.add("type", options.type);
    return reportBlock(&output, options.outFile, data.data(), data.size());
}

}  // namespace

void addConfigCommands(CommandLine& line) {
    auto options = std::make_shared<ConfigOptions>();
    CLI::App* config = line.addGroup(line.app(), "config", "read and write the configuration");
    line.addCommand(*config, "show", "the configuration as key/value pairs",
                    [](const GlobalOptions& global) { return runShow(global); });
    CLI::App* get = line.addCommand(
            *config, "get", "the parameter block (to FILE, else as hex)",
            [options](const GlobalOptions& global) { return runGet(global, *options); });
    get->add_option("--out", options->outFile, "write the block to FILE");
    CLI::App* set = line.addCommand(
            *config, "set", "write the parameter block from FILE",
            [options](const GlobalOptions& global) { return runSet(global, *options); });
    set->add_option("FILE", options->file, "a parameter block, as config get --out writes it")
            ->required();
    CLI::App* reload = line.addCommand(
            *config, "reload",
            "reload from PATH in the service's configuration directory, or the default "
            "configuration",
            [options](const GlobalOptions& global) { return runReload(global, *options); });
    reload->add_option("PATH", options->path, "relative to the configuration directory");
    CLI::App* ex = line.addCommand(
            *config, "ex", "the configuration block of type TYPE",
            [options](const GlobalOptions& global) { return runEx(global, *options); });
    ex->add_option("TYPE", options->type, "for example configuration:runtime:params")->required();
    ex->add_option("--out", options->outFile, "write the block to FILE");
}

}  // namespace cli
}  // namespace panelsquire
