/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "tests/fake/FakeFramework.h"

#include <algorithm>

namespace glintPad {
namespace fake {

// Holds the one shared state behind the fake logger, controller and log: the script, the call
// journal, the logger records and the captured lines. One mutex that is not recursive guards it.
// The public queries take the lock and return copies, while members ending in Locked expect the
// caller to hold it already. A logger's id is its place in mLoggers plus one, and records stay
// there until reset(), so an id outlives its logger.
FakeFramework& FakeFramework::get() {
    static FakeFramework* instance = new FakeFramework();  // used until exit
    return *instance;
}

// Emptying mLoggers also restarts the numbering, so the next logger constructed gets id 1 again.
void FakeFramework::reset() {
    std::lock_guard<std::mutex> guard(mLock);
    mScript = Script();
    mCalls.clear();
    mLoggers.clear();
    mLiveLoggers.clear();
    mLog.clear();
}

void FakeFramework::update(const std::function<void(Script&)>& change) {
    std::lock_guard<std::mutex> guard(mLock);
    // Runs under the lock: a change that calls update() or a query such as calls() would wait for
    // itself.
    change(mScript);
}

std::vector<Call> FakeFramework::calls() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mCalls;
}

std::vector<std::string> FakeFramework::callNames() const {
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<std::string> names;
    for (const Call& call : mCalls) names.push_back(call.name);
    return names;
}

size_t FakeFramework::countCalls(const std::string& name) const {
    std::lock_guard<std::mutex> guard(mLock);
    return std::count_if(mCalls.begin(), mCalls.end(),
                         [&name](const Call& call) { return call.name == name; });
}

std::optional<LoggerRecord> FakeFramework::logger(int id) const {
    std::lock_guard<std::mutex> guard(mLock);
    // With two loggers constructed, ids 1 and 2 map to indexes 0 and 1, while 0 and 3 give
    // nullopt.
    if (id < 1 || static_cast<size_t>(id) > mLoggers.size()) return std::nullopt;
    return mLoggers[id - 1];
}

int FakeFramework::loggersConstructed() const {
    std::lock_guard<std::mutex> guard(mLock);
    return static_cast<int>(mLoggers.size());
}

int FakeFramework::loggersAlive() const {
    std::lock_guard<std::mutex> guard(mLock);
    return static_cast<int>(mLiveLoggers.size());
}

int FakeFramework::idOf(const DataLogger* logger) const {
    std::lock_guard<std::mutex> guard(mLock);
    return idOfLocked(logger);
}

std::vector<LogLine> FakeFramework::logLines() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mLog;
}

std::vector<std::string> FakeFramework::logTexts() const {
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<std::string> texts;
    for (const LogLine& line : mLog) texts.push_back(line.text);
    return texts;
}

void FakeFramework::clearLog() {
    std::lock_guard<std::mutex> guard(mLock);
    mLog.clear();
}

void FakeFramework::recordLocked(const std::string& name, int loggerId,
                                 const std::string& argument) {
    mCalls.push_back(Call{name, loggerId, argument});
    if (mScript.onCall) mScript.onCall(name);
}

void FakeFramework::logLocked(LogLine line) {
    mLog.push_back(std::move(line));
}

LoggerRecord& FakeFramework::loggerLocked(int id) {
    // Does no range check: id must come from newLoggerLocked since the last reset.
    return mLoggers[id - 1];
}

int FakeFramework::newLoggerLocked(const DataLogger* logger) {
    LoggerRecord record;
    // Taken before the push: with two records in the list the new one gets id 3.
    record.id = static_cast<int>(mLoggers.size()) + 1;
    mLoggers.push_back(record);
    mLiveLoggers.emplace_back(logger, record.id);
    return record.id;
}

void FakeFramework::forgetLoggerLocked(const DataLogger* logger) {
    auto it = std::find_if(mLiveLoggers.begin(), mLiveLoggers.end(),
                           [logger](const auto& entry) { return entry.first == logger; });
    // The address has to go, because a later logger may be built at the same place and idOfLocked
    // would then find the old id first.
    if (it != mLiveLoggers.end()) mLiveLoggers.erase(it);
}

int FakeFramework::idOfLocked(const DataLogger* logger) const {
    for (const auto& entry : mLiveLoggers) {
        if (entry.first == logger) return entry.second;
    }
    // No logger has id 0, so callers can use it to mean unknown or already destroyed.
    return 0;
}

}  // namespace fake
}  // namespace glintPad
