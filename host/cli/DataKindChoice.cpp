/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/DataKindChoice.h"

#include <glintpad/CmdMessage.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>

namespace panelsquire {
namespace cli {

// Asks the controller for raw, baseline or delta data by sending a setDataKind debug command. The
// request is nested JSON: the debug command holds an action and its parameters, and these hold the
// kind's name. The response text is ignored, so the result code alone decides.
const std::vector<std::string>& dataKindNames() {
    static const std::vector<std::string> names = {"raw", "baseline", "delta"};
    return names;
}

bool chooseDataKind(const ::android::sp<IPanelSquire>& service, recordingformat::DataKind kind,
                    Output* output, int* exitStatus) {
    using glintPad::CmdMessage;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key(CmdMessage::STR_DEBUG_COMMAND.c_str());
    writer.StartObject();
    writer.Key(CmdMessage::STR_ACTION.c_str());
    writer.String("setDataKind");
    writer.Key(CmdMessage::STR_PARAMETERS.c_str());
    writer.StartObject();
    writer.Key("kind");
    writer.String(recordingformat::dataKindName(kind));
    writer.EndObject();
    writer.EndObject();
    writer.EndObject();

    int32_t result = 0;
    ::android::hardware::Return<void> sent = service->sendCommand(
            buffer.GetString(),
            [&](int32_t code, const ::android::hardware::hidl_string& /*response*/) {
                // A HIDL callback of this form runs before sendCommand returns, so capturing the
                // local by reference works.
                result = code;
            });
    // Checked before result, which is still 0 and would read as success if the call never got
    // through.
    if (!reached(sent, "setDataKind", output, exitStatus)) return false;
    // A controller without data kinds records raw counts: asking it for them is no failure.
    if (result == -EOPNOTSUPP && kind == recordingformat::DataKind::kRaw) return true;
    if (result != 0) {
        *exitStatus = output->fail("setDataKind", result);
        return false;
    }
    // The raw fallback above returns before this, so the output names a kind only when the
    // controller accepted it.
    output->add("dataKind", recordingformat::dataKindName(kind));
    return true;
}

}  // namespace cli
}  // namespace panelsquire
