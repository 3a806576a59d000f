/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <cstdio>

#include "tests/fake/FakeFramework.h"

namespace glintPad {

using fake::FakeFramework;
using fake::LoggerRecord;

// Stands in for DataLogger by turning its calls into entries in the shared FakeFramework. A logger
// itself holds only a number; its state, output, buffer and written bytes sit in the LoggerRecord
// under that number, so a test can still read them after the logger is gone. The constructor draws
// the number, the destructor marks the record dead, and the methods between them go through
// loggerCall, which journals the call and lets a lambda apply the scripted answer. Destroy loggers
// before FakeFramework::reset(), because their numbers index the list it empties.
struct DataLogger::Impl {
    // Stays 0 only until the constructor registers the logger; real numbers start at 1.
    int id = 0;
};

namespace {

// Records the call and hands the logger's record to change, under the fake's lock.
template <typename Change>
int loggerCall(const DataLogger* logger, const char* name, const std::string& argument,
               Change change) {
    FakeFramework& f = FakeFramework::get();
    std::lock_guard<std::mutex> guard(f.lock());
    int id = logger->impl()->id;
    // Journaled before change runs, so a call that the script refuses still shows up in the
    // journal.
    f.recordLocked(name, id, argument);
    // The record reference is good only under the lock: constructing another logger may move the
    // records in memory.
    return change(f.loggerLocked(id), f.scriptLocked());
}

}  // namespace

DataLogger::DataLogger() : mImpl(new Impl()) {
    FakeFramework& f = FakeFramework::get();
    std::lock_guard<std::mutex> guard(f.lock());
    // The number must be drawn first, since the journal entry below carries it.
    mImpl->id = f.newLoggerLocked(this);
    f.recordLocked("DataLogger", mImpl->id, "");
}

DataLogger::~DataLogger() {
    FakeFramework& f = FakeFramework::get();
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> guard(f.lock());
        f.recordLocked("~DataLogger", mImpl->id, "");
        LoggerRecord& record = f.loggerLocked(mImpl->id);
        // As the real framework does, the logger detaches itself from a running recording.
        record.destroyedWhileRecording = record.recording;
        // Cleared only after its value was saved in destroyedWhileRecording above.
        record.recording = false;
        record.alive = false;
        f.forgetLoggerLocked(this);
        hook = f.scriptLocked().onLoggerDestroyed;
    }
    // Runs after the lock is dropped, so the hook may query the fake. By then idOf() answers 0 for
    // this logger, while logger(id) still returns its record with alive false.
    if (hook) hook(mImpl->id);
}

int DataLogger::init() {
    return loggerCall(this, "init", "", [](LoggerRecord& r, const fake::Script& s) {
        // A refused call leaves the former state in place; the setters below keep their old value
        // in the same way.
        if (s.initResult == 0) r.state = STATE_INITIALIZED;
        return s.initResult;
    });
}

int DataLogger::setOutput(int output) {
    return loggerCall(this, "setOutput", std::to_string(output),
                      [output](LoggerRecord& r, const fake::Script& s) {
                          if (s.setOutputResult == 0) r.output = output;
                          return s.setOutputResult;
                      });
}

int DataLogger::getOutput() {
    return loggerCall(this, "getOutput", "", [](LoggerRecord& r, const fake::Script& s) {
        // The override changes the answer only: with output 2 recorded and an override of 5 the
        // caller gets 5, and the record keeps 2.
        return s.outputOverride.value_or(r.output);
    });
}

int DataLogger::setRollingLogSize(unsigned long size) {
    return loggerCall(this, "setRollingLogSize", std::to_string(size),
                      [size](LoggerRecord& r, const fake::Script& s) {
                          if (s.setRollingLogSizeResult == 0) r.rollingLogSize = size;
                          return s.setRollingLogSizeResult;
                      });
}

int DataLogger::setDumpFilePath(const std::string& path) {
    return loggerCall(this, "setDumpFilePath", path,
                      [&path](LoggerRecord& r, const fake::Script& s) {
                          if (s.setDumpFilePathResult == 0) r.dumpFilePath = path;
                          return s.setDumpFilePathResult;
                      });
}

int DataLogger::setPacketSize(unsigned long size) {
    // The script has no result for this call, so it succeeds whatever the size.
    return loggerCall(this, "setPacketSize", std::to_string(size),
                      [size](LoggerRecord& r, const fake::Script&) {
                          r.packetSize = size;
                          return 0;
                      });
}

int DataLogger::setBuffer(void* buffer) {
    std::function<void(void*)> hook;
    {
        FakeFramework& f = FakeFramework::get();
        std::lock_guard<std::mutex> guard(f.lock());
        hook = f.scriptLocked().onSetBuffer;
    }
    // Called before the journal entry is made, so framework calls made by the hook come ahead of
    // "setBuffer" in the journal.
    if (hook) hook(buffer);
    char text[32];
    snprintf(text, sizeof(text), "%p", buffer);
    return loggerCall(this, "setBuffer", text, [buffer](LoggerRecord& r, const fake::Script& s) {
        // Unlike onSetBuffer, this function runs with the lock held and must not call into the
        // fake.
        const int answer = s.setBufferAnswer ? s.setBufferAnswer(buffer) : 0;
        r.buffer = answer == 0 ? buffer : nullptr;
        return answer;
    });
}

int DataLogger::prepare() {
    return loggerCall(this, "prepare", "", [](LoggerRecord& r, const fake::Script& s) {
        if (s.prepareResult == 0) r.state = STATE_PREPARED;
        return s.prepareResult;
    });
}

int DataLogger::writeFile(void* data, unsigned long length) {
    return loggerCall(this, "writeFile", std::to_string(length),
                      [data, length](LoggerRecord& r, const fake::Script& s) {
                          const uint8_t* bytes = static_cast<const uint8_t*>(data);
                          // Copies the bytes, so the caller may reuse its memory. They are kept
                          // even when writeFileResult reports a failure.
                          r.written.emplace_back(bytes, bytes + length);
                          return s.writeFileResult;
                      });
}

int DataLogger::getState() {
    return loggerCall(this, "getState", "", [](LoggerRecord& r, const fake::Script& s) {
        return s.stateOverride.value_or(r.state);
    });
}

int DataLogger::setStateRecording() {
    return loggerCall(this, "setStateRecording", "", [](LoggerRecord& r, const fake::Script& s) {
        // Touches state alone; the record's recording flag belongs to startRecord and stopRecord.
        if (s.setStateRecordingResult == 0) r.state = STATE_RECORDING;
        return s.setStateRecordingResult;
    });
}

int DataLogger::release() {
    return loggerCall(this, "release", "", [](LoggerRecord& r, const fake::Script& s) {
        // Counts attempts, so a refused release is included.
        ++r.releases;
        if (s.releaseResult == 0) r.state = STATE_INITIALIZED;
        return s.releaseResult;
    });
}

}  // namespace glintPad
