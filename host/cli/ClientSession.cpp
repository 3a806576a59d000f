/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/ClientSession.h"

#include "cli/ServiceTransport.h"

namespace panelsquire {
namespace cli {

using ::android::sp;

sp<IPanelSquire> connectToService(const GlobalOptions& options, Output* output) {
    const std::string where = useTransport(options);
    sp<IPanelSquire> service = IPanelSquire::getService(kServiceName);
    if (service == nullptr) output->unreachable("connect", "no service answers " + where);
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

int reportResult(const char* name, const ::android::hardware::Return<int32_t>& answer,
                 Output* output) {
    int exitStatus = kExitOk;
    if (!reached(answer, name, output, &exitStatus)) return exitStatus;
    int32_t code = answer;
    if (code != 0) return output->fail(name, code);
    output->addResult("result", code);
    output->addFlag("ok", true);
    output->print();
    return kExitOk;
}

}  // namespace cli
}  // namespace panelsquire
