/*
 * Copyright 2026 The PanelSquire Authors
 *
 * config, command, event and packet-size: the calls that need no record.
 */

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/Commands.h"

namespace panelsquire {
namespace cli {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

namespace {

void printConfigUsage(FILE* out) {
    fprintf(out,
            "usage: panelsquire [--socket-dir DIR] [--json] config SUBCOMMAND\n"
            "  show                   the configuration as key/value pairs\n"
            "  get [--out FILE]       the parameter block (to FILE, else as hex)\n"
            "  set FILE               write the parameter block from FILE\n"
            "  reload [PATH]          reload from PATH in the service's configuration\n"
            "                         directory, or the default configuration\n"
            "  ex TYPE [--out FILE]   the configuration block of type TYPE\n");
}

bool wantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

// Takes "--out FILE" out of the arguments; false for a --out without a file.
bool takeOutFile(std::vector<char*>* arguments, std::string* file) {
    for (size_t i = 0; i < arguments->size(); ++i) {
        if (strcmp((*arguments)[i], "--out") != 0) continue;
        if (i + 1 >= arguments->size()) return false;
        *file = (*arguments)[i + 1];
        arguments->erase(arguments->begin() + i, arguments->begin() + i + 2);
        return true;
    }
    return true;
}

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

// The one result of a call that answers a result code.
int reportResult(const char* name, const Return<int32_t>& answer, Output* output) {
    int exitStatus = kExitOk;
    if (!reached(answer, name, output, &exitStatus)) return exitStatus;
    int32_t code = answer;
    if (code != 0) return output->fail(name, code);
    output->addResult("result", code);
    output->addFlag("ok", true);
    output->print();
    return kExitOk;
}

}  // namespace

int runConfig(const GlobalOptions& global, int argc, char** argv) {
    if (argc < 2 || wantsHelp(argc, argv)) {
        printConfigUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitUsage : kExitOk;
    }
    std::string action = argv[1];
    std::vector<char*> arguments(argv + 2, argv + argc);
    std::string outFile;
    if (!takeOutFile(&arguments, &outFile)) {
        printConfigUsage(stderr);
        return kExitUsage;
    }
    bool known = (action == "show" && arguments.empty()) ||
                 (action == "get" && arguments.empty()) ||
                 (action == "set" && arguments.size() == 1) ||
                 (action == "reload" && arguments.size() <= 1) ||
                 (action == "ex" && arguments.size() == 1);
    if (!known || (!outFile.empty() && action != "get" && action != "ex")) {
        printConfigUsage(stderr);
        return kExitUsage;
    }

    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    int exitStatus = kExitOk;

    if (action == "show") {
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
    if (action == "get") {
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
        return reportBlock(&output, outFile, data.data(), valid);
    }
    if (action == "set") {
        std::vector<uint8_t> data;
        if (!readFile(arguments[0], &data)) {
            fprintf(stderr, "panelsquire: cannot read %s: %s\n", arguments[0], strerror(errno));
            return kExitFailed;
        }
        output.add("bytes", static_cast<int64_t>(data.size()));
        return reportResult("setConfigData", service->setConfigData(data), &output);
    }
    if (action == "reload") {
        std::string path = arguments.empty() ? "NULL" : arguments[0];
        output.add("path", path);
        return reportResult("reloadConfig", service->reloadConfig(path), &output);
    }
    // ex TYPE
    int32_t result = 0;
    std::vector<uint8_t> data;
    Return<void> answer = service->getConfigDataEx(
            arguments[0], [&](int32_t code, const hidl_vec<uint8_t>& block) {
                result = code;
                data = block;
            });
    if (!reached(answer, "getConfigDataEx", &output, &exitStatus)) return exitStatus;
    if (result != 0) return output.fail("getConfigDataEx", result);
    output.add("type", std::string(arguments[0]));
    return reportBlock(&output, outFile, data.data(), data.size());
}

int runCommand(const GlobalOptions& global, int argc, char** argv) {
    const bool levelGiven = argc == 4 && strcmp(argv[1], "--level") == 0;
    int32_t level = 255;
    const bool wellFormed = argc == 2 || (levelGiven && parseInt32(argv[2], &level));
    if (!wellFormed || wantsHelp(argc, argv)) {
        fprintf(wellFormed ? stdout : stderr,
                "usage: panelsquire [--socket-dir DIR] [--json] command [--level L] JSON\n"
                "Sends a serialised command (a debug or a property command) and prints the\n"
                "result code and the response. A debug command runs at access level L\n"
                "(0 to 255, default 255).\n");
        return wellFormed ? kExitOk : kExitUsage;
    }
    const char* request = argv[argc - 1];
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    int exitStatus = kExitOk;
    // A command runs for this process's own record, at its access level; the token's death
    // removes the record once this process ends.
    if (!step("open", service->open(), &output, &exitStatus)) return exitStatus;
    sp<ClientToken> token = new ClientToken();
    if (!step("registerCallback", service->registerCallback(token), &output, &exitStatus)) {
        return exitStatus;
    }
    std::string auth = "token=" + std::to_string(level);
    if (levelGiven && !step("setAuth", service->setAuth(auth), &output, &exitStatus)) {
        return exitStatus;
    }
    int32_t result = 0;
    std::string response;
    Return<void> answer = service->sendCommand(request, [&](int32_t code, const hidl_string& text) {
        result = code;
        response = text;
    });
    if (!reached(answer, "sendCommand", &output, &exitStatus)) return exitStatus;
    output.addJsonText("response", response);
    if (result != 0) return output.fail("sendCommand", result);
    output.addResult("result", result);
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

int runEvent(const GlobalOptions& global, int argc, char** argv) {
    int32_t first = 0;
    int32_t second = 0;
    if (argc != 3 || !parseInt32(argv[1], &first) || !parseInt32(argv[2], &second)) {
        bool help = wantsHelp(argc, argv);
        fprintf(help ? stdout : stderr,
                "usage: panelsquire [--socket-dir DIR] [--json] event A B\n"
                "Sends the event (A, B) to the touch controller.\n");
        return help ? kExitOk : kExitUsage;
    }
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    return reportResult("sendEvent", service->sendEvent(first, second), &output);
}

int runPacketSize(const GlobalOptions& global, int argc, char** argv) {
    if (argc != 1) {
        bool help = wantsHelp(argc, argv);
        fprintf(help ? stdout : stderr,
                "usage: panelsquire [--socket-dir DIR] [--json] packet-size\n"
                "Prints the size in bytes of one recorded data packet.\n");
        return help ? kExitOk : kExitUsage;
    }
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    int exitStatus = kExitOk;
    Return<uint32_t> size = service->getRecordPacketSize();
    if (!reached(size, "getRecordPacketSize", &output, &exitStatus)) return exitStatus;
    output.add("packetSize", static_cast<int64_t>(static_cast<uint32_t>(size)));
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

}  // namespace cli
}  // namespace panelsquire
