/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A client's data logger: receives the frames of a recording and writes them to its output.
 * Every operation answers 0 or a framework error code (a negative errno value).
 */

#ifndef GLINTPAD_FRAMEWORK_DATALOGGER_H
#define GLINTPAD_FRAMEWORK_DATALOGGER_H

#include <memory>
#include <string>

namespace glintPad {

class DataLogger {
  public:
    // Logger states as getState() answers them.
    static constexpr int STATE_IDLE = 0;
    static constexpr int STATE_INITIALIZED = 1;
    static constexpr int STATE_PREPARED = 2;
    static constexpr int STATE_RECORDING = 3;

    // Record outputs.
    static constexpr int OUTPUT_DUMP_FILE = 0;
    static constexpr int OUTPUT_LIVE = 1;
    static constexpr int OUTPUT_ROLLING_LOG = 2;

    DataLogger();
    // Detaches the logger from any recording the controller still holds, then frees it.
    ~DataLogger();

    DataLogger(const DataLogger&) = delete;
    DataLogger& operator=(const DataLogger&) = delete;

    int init();

    int setOutput(int output);
    // The output last given to setOutput, -1 before.
    int getOutput();
    int setRollingLogSize(unsigned long size);
    int setDumpFilePath(const std::string& path);
    int setPacketSize(unsigned long size);
    int setBuffer(void* buffer);

    // Opens the output; then getState() is STATE_PREPARED.
    int prepare();
    // Writes a packet at the head of the recording.
    int writeFile(void* data, unsigned long length);
    int getState();
    // After the controller started recording into this logger; then STATE_RECORDING.
    int setStateRecording();
    // Flushes and closes the output, frees the buffers; the logger can be prepared again.
    int release();

    // The implementation's own state, for the framework's use only.
    struct Impl;
    Impl* impl() const { return mImpl.get(); }

  private:
    std::unique_ptr<Impl> mImpl;
};

}  // namespace glintPad

#endif  // GLINTPAD_FRAMEWORK_DATALOGGER_H
