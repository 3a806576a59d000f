/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The touch controller: one object, created by the framework library before any client can
 * use it, reached through mInst. Results are 0 or a framework error code (a negative errno
 * value), which the service passes on unchanged.
 */

#ifndef GLINTPAD_FRAMEWORK_TOUCHCONTROLLER_H
#define GLINTPAD_FRAMEWORK_TOUCHCONTROLLER_H

#include <glintpad/DataLogger.h>
#include <glintpad/SerializableMap.h>

#include <string>

namespace glintPad {

class TouchController {
  public:
    static TouchController* mInst;

    virtual ~TouchController() = default;

    // Size in bytes of one recorded frame packet.
    virtual unsigned long getPacketSize() = 0;

    // With (nullptr, 0): the size of the parameter block. With a buffer: fills it with at
    // most size bytes and answers how many are valid.
    virtual unsigned long getConfigParams(void* buffer, unsigned long size) = 0;
    // Fills an empty map with the configuration as key/value pairs.
    virtual int getConfigParams(SerializableMap& config) = 0;
    virtual int setConfigParams(const void* data, unsigned long size) = 0;
    // On success *data is a malloc block of size bytes that the caller frees.
    virtual int getConfigDataEx(std::string type, void*& data, unsigned long& size) = 0;
    // Null: reload the default configuration.
    virtual int reloadConfig(std::string* path) = 0;

    virtual int sendCommand(SerializableMap& request, SerializableMap& response,
                            unsigned int level) = 0;
    virtual int sendEvent(int first, int second) = 0;

    virtual int startRecord(DataLogger* logger) = 0;
    // Returns once no further frame will be written through logger.
    virtual int stopRecord(DataLogger* logger) = 0;
};

}  // namespace glintPad

#endif  // GLINTPAD_FRAMEWORK_TOUCHCONTROLLER_H
