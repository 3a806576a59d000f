/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/ClientSession.h"

#include "cli/ServiceTransport.h"

namespace panelsquire {
namespace cli {

using ::android::sp;

sp<IPanelSquire> connectToService(const GlobalOptions& options, Output* output) {
    // The transport is set up before getService looks the service up. The text useTransport
    // returns ends the failure line below.
    const std::string where = useTransport(options);
    sp<IPanelSquire> service = IPanelSquire::getService(kServiceName);
    if (service == nullptr) {
        output->hint(noServiceHint());
        output->unreachable("connect", "no service answers " + where);
    }
    return service;
}

// False covers two cases: the call itself failed (isOk is false), or it went through and the
// service answered false. The cookie is 0 because serviceDied ignores it.
bool ServiceWatch::watch(const sp<IPanelSquire>& service) {
    ::android::hardware::Return<bool> linked = service->linkToDeath(this, 0);
    return linked.isOk() && linked;
}

void ServiceWatch::serviceDied(uint64_t /*cookie*/,
                               const ::android::wp<::android::hidl::base::V1_0::IBase>& /*who*/) {
    // Goes from false to true and never back. Being atomic, it can be set on one thread while a
    // waiting client polls died() on another.
    mDied.store(true);
}

// A nonzero code leaves dir empty, so a refusal and an unusable path both come back as "".
std::string recordingsDirectory(const sp<IPanelSquire>& service) {
    std::string dir;
    service->getConfigDataEx(kRecordingsDirectoryType,
                             [&](int32_t code, const ::android::hardware::hidl_vec<uint8_t>& data) {
                                 if (code == 0) dir.assign(data.begin(), data.end());
                             });
    // Only a path that names a directory here is one the client can read.
    if (dir.empty() || dir[0] != '/' || dir.find('\0') != std::string::npos) return "";
    return dir;
}

// Writes *exitStatus only on failure, so a caller's initial value survives a call that went
// through.
bool reached(const ::android::hardware::details::return_status& answer, const char* step,
             Output* output, int* exitStatus) {
    if (answer.isOk()) return true;
    // What the platform's Return tells of a failed call: dead or not, and its description.
    const std::string description = answer.description();
    *exitStatus = output->unreachable(
            step, answer.isDeadObject() ? "the service has gone (" + description + ")" : description);
    return false;
}

bool step(const char* name, const ::android::hardware::Return<int32_t>& answer, Output* output,
          int* exitStatus) {
    if (!reached(answer, name, output, exitStatus)) return false;
    // Must follow reached(): taking the value out of a Return whose transport failed aborts the
    // process.
    int32_t code = answer;
    if (code != 0) {
        *exitStatus = output->fail(name, code);
        return false;
    }
    return true;
}

// For a subcommand whose last call is its whole result. Unlike step(), it also prints the success,
// as result 0 and ok true.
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
