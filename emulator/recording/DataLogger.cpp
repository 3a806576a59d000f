/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Placeholder data logger until the recording format lands: it keeps its state and writes
 * nothing.
 */

#include <glintpad/DataLogger.h>

#include <cerrno>

namespace glintPad {

struct DataLogger::Impl {
    int state = STATE_IDLE;
    int output = -1;
};

DataLogger::DataLogger() : mImpl(new Impl()) {}

DataLogger::~DataLogger() = default;

int DataLogger::init() {
    mImpl->state = STATE_INITIALIZED;
    return 0;
}

int DataLogger::setOutput(int output) {
    mImpl->output = output;
    return 0;
}

int DataLogger::getOutput() {
    return mImpl->output;
}

int DataLogger::setRollingLogSize(unsigned long) {
    return 0;
}

int DataLogger::setDumpFilePath(const std::string&) {
    return 0;
}

int DataLogger::setPacketSize(unsigned long) {
    return 0;
}

int DataLogger::setBuffer(void*) {
    return 0;
}

int DataLogger::prepare() {
    mImpl->state = STATE_PREPARED;
    return 0;
}

int DataLogger::writeFile(void*, unsigned long) {
    return 0;
}

int DataLogger::getState() {
    return mImpl->state;
}

int DataLogger::setStateRecording() {
    mImpl->state = STATE_RECORDING;
    return 0;
}

int DataLogger::release() {
    mImpl->state = STATE_INITIALIZED;
    return 0;
}

}  // namespace glintPad
