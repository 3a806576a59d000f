/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Writing the configuration packet at the head of a recording.
 */

#include <cstring>

#include "recording/ConfigPacketBuilder.h"
#include "service/MallocBlock.h"
#include "service/PanelSquire.h"
#include "service/ServiceLog.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

namespace {

constexpr const char* kLogMetadataKey = "configuration:runtime:algologmeta";

}  // namespace

int32_t PanelSquire::writeConfigPacket(glintPad::DataLogger* logger) {
    void* rawMetadata = nullptr;
    unsigned long metadataSize = 0;
    int metadataResult = mController->getConfigDataEx(kLogMetadataKey, rawMetadata, metadataSize);
    // Whatever the controller handed back is ours to free, on every path.
    MallocBlock metadata(rawMetadata);
    if (metadataResult != 0) {
        PS_LOG(LOG_INFO, "configuration:runtime:algologmeta is not supported");
        metadata.reset();
        metadataSize = 0;
    } else {
        PS_LOG(LOG_INFO, "configuration:runtime:algometa is supported. size = %u",
               static_cast<unsigned>(metadataSize));
    }

    unsigned long configSize = mController->getConfigParams(nullptr, 0);
    PS_LOG(LOG_INFO, "config size = %u, padded Config Size = %u", static_cast<unsigned>(configSize),
           static_cast<unsigned>(ConfigPacket::paddedSize(configSize)));

    ConfigPacket packet = ConfigPacket::create(configSize, metadataSize);
    if (packet.empty()) {
        PS_LOG(LOG_ERROR, "fail to allocate memory for config");
        return RESULT_SYSTEM_ERROR;
    }
    mController->getConfigParams(packet.parameters(), configSize);
    if (metadata != nullptr && metadataSize != 0) {
        PS_LOG(LOG_INFO, "logMetaData exists, append it to the packet");
        memcpy(packet.metadata(), metadata.get(), metadataSize);
    }
    metadata.reset();

    // The packet is freed as soon as the logger has consumed it.
    return logger->writeFile(packet.data(), packet.size());
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
