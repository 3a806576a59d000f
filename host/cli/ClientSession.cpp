/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/ClientSession.h"

#include <hidl/HostTransport.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace panelsquire {
namespace cli {

using ::android::sp;

sp<IPanelSquire> connectToService(const GlobalOptions& options, Output* output) {
    ::android::hardware::host::connectToSocketDir(options.socketDir);
    sp<IPanelSquire> service = IPanelSquire::getService(kServiceName);
    if (service == nullptr) {
        output->unreachable("connect", "no service answers in " + options.socketDir);
    }
    return service;
}

bool reached(const ::android::hardware::details::return_status& answer, const char* step,
             Output* output, int* exitStatus) {
    if (answer.isOk()) return true;
    *exitStatus =
            output->unreachable(step, answer.isDeadObject() ? std::string("the service has gone")
                                                            : answer.description());
    return false;
}

bool step(const char* name, const ::android::hardware::Return<int32_t>& answer, Output* output,
          int* exitStatus) {
    if (!reached(answer, name, output, exitStatus)) return false;
    int32_t code = answer;
    if (code != 0) {
        *exitStatus = output->fail(name, code);
        return false;
    }
    return true;
}

bool parseInt32(const char* text, int32_t* value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    long number = strtol(text, &end, 0);
    if (errno != 0 || *end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
    *value = static_cast<int32_t>(number);
    return true;
}

bool parseUint64(const char* text, uint64_t* value) {
    // strtoull skips blanks and takes a minus after them: " -1" would read as a huge number.
    if (text == nullptr || !isdigit(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long number = strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0') return false;
    *value = number;
    return true;
}

}  // namespace cli
}  // namespace panelsquire
