/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A scriptable touch framework for unit tests, linked in place of the emulator. It records
 * every call into TouchController and DataLogger, in order, and answers what the test chose.
 * Every log line is captured as (level, tag, module, line, text).
 */

#ifndef PANELSQUIRE_TESTS_FAKE_FAKEFRAMEWORK_H
#define PANELSQUIRE_TESTS_FAKE_FAKEFRAMEWORK_H

#include <glintpad/DataLogger.h>
#include <glintpad/SerializableMap.h>
#include <glintpad/TouchController.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace glintPad {
namespace fake {

struct LogLine {
    int level;
    std::string tag;
    std::string module;
    int line;
    std::string text;
};

// One call into the framework. loggerId is the logger's number (1, 2, ... in order of
// construction) for DataLogger calls and for the controller calls that take a logger, else 0.
struct Call {
    std::string name;
    int loggerId;
    std::string argument;  // the call's argument in text form, empty when it has none
};

// What the fake answers. Change it only through FakeFramework::script() while no other
// thread can be inside the framework, or through FakeFramework::update() otherwise.
struct Script {
    // TouchController
    int sendEventResult = 0;
    int startRecordResult = 0;
    int stopRecordResult = 0;
    int setConfigParamsResult = 0;
    int reloadConfigResult = 0;
    int getConfigMapResult = 0;
    int sendCommandResult = 0;
    unsigned long packetSize = 1024;
    // The parameter block; getConfigParams(nullptr, 0) answers its size unless
    // reportedConfigSize is set, and a fill answers filledCount when set.
    std::vector<uint8_t> configBlock = {1, 2, 3, 4, 5, 6};
    std::optional<unsigned long> reportedConfigSize;
    std::optional<unsigned long> filledCount;
    SerializableMap configMap;
    // getConfigDataEx: for "configuration:runtime:algologmeta" and any other type.
    int configDataExResult = 0;
    std::optional<std::vector<uint8_t>> configDataEx;       // absent: the call fails with -ENOENT
    std::optional<unsigned long> reportedConfigDataExSize;  // size claimed instead of the real
    // Called by sendCommand when set; else the controller answers sendCommandResult.
    std::function<int(SerializableMap& request, SerializableMap& response, unsigned int level)>
            onSendCommand;
    // Called by sendEvent when set; else the controller answers sendEventResult.
    std::function<int(int first, int second)> onSendEvent;

    // DataLogger
    int initResult = 0;
    int setOutputResult = 0;
    int setRollingLogSizeResult = 0;
    int setDumpFilePathResult = 0;
    int prepareResult = 0;
    int writeFileResult = 0;
    int setStateRecordingResult = 0;
    int releaseResult = 0;
    std::optional<int> stateOverride;   // getState answers this instead of the real state
    std::optional<int> outputOverride;  // getOutput answers this instead of the last output
    // Called by setBuffer, outside the fake's lock, before the buffer is recorded.
    std::function<void(void* buffer)> onSetBuffer;
    // What setBuffer answers for a buffer when set, else 0. A refused buffer leaves the logger
    // without one, as a logger that detaches its former buffer first does.
    std::function<int(void* buffer)> setBufferAnswer;
    // Called by the logger's destructor, outside the fake's lock.
    std::function<void(int loggerId)> onLoggerDestroyed;
    // getConfigDataEx answers configDataExResult with no block at all (and the size
    // reportedConfigDataExSize claims, else 0) instead of consulting configDataEx.
    bool configDataExWithoutBlock = false;

    // Every call, with the fake's lock held: it must not call into the fake.
    std::function<void(const std::string& name)> onCall;
};

// What a logger was given, kept after it is destroyed.
struct LoggerRecord {
    int id = 0;
    bool alive = true;
    bool recording = false;  // between a successful startRecord and stopRecord/destruction
    bool destroyedWhileRecording = false;
    int state = DataLogger::STATE_IDLE;
    int output = -1;
    unsigned long rollingLogSize = 0;
    std::string dumpFilePath;
    unsigned long packetSize = 0;
    void* buffer = nullptr;
    std::vector<std::vector<uint8_t>> written;  // every writeFile, in order
    int releases = 0;
};

class FakeFramework {
  public:
    static FakeFramework& get();

    // Back to the default script, an empty journal, no loggers and no log lines.
    void reset();

    Script& script() { return mScript; }
    void update(const std::function<void(Script&)>& change);

    std::vector<Call> calls() const;
    // The names of the calls, in order.
    std::vector<std::string> callNames() const;
    size_t countCalls(const std::string& name) const;

    // The logger with this id (1 for the first one constructed since reset).
    std::optional<LoggerRecord> logger(int id) const;
    int loggersConstructed() const;
    int loggersAlive() const;
    // The id of a live logger, 0 when it is not one of ours.
    int idOf(const DataLogger* logger) const;

    std::vector<LogLine> logLines() const;
    std::vector<std::string> logTexts() const;
    void clearLog();

    // For the fake's own implementation.
    std::mutex& lock() const { return mLock; }
    void recordLocked(const std::string& name, int loggerId, const std::string& argument);
    void logLocked(LogLine line);
    LoggerRecord& loggerLocked(int id);
    int newLoggerLocked(const DataLogger* logger);
    void forgetLoggerLocked(const DataLogger* logger);
    int idOfLocked(const DataLogger* logger) const;
    Script& scriptLocked() { return mScript; }

  private:
    FakeFramework() = default;

    mutable std::mutex mLock;
    Script mScript;
    std::vector<Call> mCalls;
    std::vector<LoggerRecord> mLoggers;
    std::vector<std::pair<const DataLogger*, int>> mLiveLoggers;
    std::vector<LogLine> mLog;
};

}  // namespace fake
}  // namespace glintPad

#endif  // PANELSQUIRE_TESTS_FAKE_FAKEFRAMEWORK_H
