/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/fake/FakeFramework.h"

namespace glintPad {
namespace fake {
namespace {

// Answers controller calls from the script and journals each one, keeping no state of its own. The
// plain calls do both under the fake's lock. sendCommand and sendEvent copy their handler under
// the lock and run it after unlocking. startRecord and stopRecord look up the logger's id and flip
// the recording flag in its record, which the logger's destructor later reads.
class FakeTouchController : public TouchController {
  public:
    unsigned long getPacketSize() override {
        FakeFramework& f = FakeFramework::get();
        std::lock_guard<std::mutex> guard(f.lock());
        f.recordLocked("getPacketSize", 0, "");
        return f.scriptLocked().packetSize;
    }

    unsigned long getConfigParams(void* buffer, unsigned long size) override {
        FakeFramework& f = FakeFramework::get();
        std::lock_guard<std::mutex> guard(f.lock());
        const Script& s = f.scriptLocked();
        if (buffer == nullptr) {
            f.recordLocked("getConfigParams", 0, "size");
            // Only the claimed size changes here; the block keeps its real length, so a test can
            // make the two disagree.
            return s.reportedConfigSize.value_or(s.configBlock.size());
        }
        f.recordLocked("getConfigParams", 0, std::to_string(size));
        // Never copies more than the block holds. With the default 6 bytes, a size of 4 copies and
        // answers 4, and a size of 10 copies and answers 6. A filledCount of 9 changes the answer
        // to 9 but not the bytes copied.
        unsigned long copied = std::min<unsigned long>(size, s.configBlock.size());
        memcpy(buffer, s.configBlock.data(), copied);
        return s.filledCount.value_or(copied);
    }

    int getConfigParams(SerializableMap& config) override {
        FakeFramework& f = FakeFramework::get();
        std::lock_guard<std::mutex> guard(f.lock());
        // Has its own name in the journal, so countCalls can tell this overload from the one that
        // fills a buffer.
        f.recordLocked("getConfigParamsMap", 0, "");
        // The map is handed over even when the scripted result is a failure.
        config = f.scriptLocked().configMap;
        return f.scriptLocked().getConfigMapResult;
    }

    int setConfigParams(const void* data, unsigned long size) override {
        FakeFramework& f = FakeFramework::get();
        std::lock_guard<std::mutex> guard(f.lock());
        f.recordLocked("setConfigParams", 0, std::to_string(size));
        Script& s = f.scriptLocked();
        if (s.setConfigParamsResult == 0) {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            // Written into the script itself, so later reads see it: after 3 bytes are set, a size
            // query answers 3 unless reportedConfigSize is set. A refused call keeps the old
            // block.
            s.configBlock.assign(bytes, bytes + size);
        }
        return s.setConfigParamsResult;
    }

    int getConfigDataEx(std::string type, void*& data, unsigned long& size) override {
        FakeFramework& f = FakeFramework::get();
        std::lock_guard<std::mutex> guard(f.lock());
        f.recordLocked("getConfigDataEx", 0, type);
        const Script& s = f.scriptLocked();
        if (s.configDataExWithoutBlock) {
            data = nullptr;
            size = s.reportedConfigDataExSize.value_or(0);
            return s.configDataExResult;
        }
        // Leaves data and size as the caller had them.
        if (!s.configDataEx.has_value()) return -ENOENT;
        const std::vector<uint8_t>& block = *s.configDataEx;
        // The caller gets its own malloc'ed copy and must free it, since the fake keeps no pointer
        // to it. An empty block still asks for 1 byte because malloc(0) may return null, which
        // would look like running out of memory.
        data = malloc(block.empty() ? 1 : block.size());
        if (data == nullptr) return -ENOMEM;
        if (!block.empty()) memcpy(data, block.data(), block.size());
        // May differ from what was allocated: a 6-byte block with a claimed size of 100 still has
        // only 6 bytes behind data.
        size = s.reportedConfigDataExSize.value_or(block.size());
        return s.configDataExResult;
    }

    int reloadConfig(std::string* path) override {
        FakeFramework& f = FakeFramework::get();
        std::lock_guard<std::mutex> guard(f.lock());
        // The prefix keeps a null pointer, an empty path and a path that reads "<null>" apart in
        // the journal.
        f.recordLocked("reloadConfig", 0, path == nullptr ? "<null>" : "path:" + *path);
        return f.scriptLocked().reloadConfigResult;
    }

    int sendCommand(SerializableMap& request, SerializableMap& response,
                    unsigned int level) override {
        std::function<int(SerializableMap&, SerializableMap&, unsigned int)> handler;
        int result;
        {
            FakeFramework& f = FakeFramework::get();
            std::lock_guard<std::mutex> guard(f.lock());
            f.recordLocked("sendCommand", 0, std::to_string(level));
            // Handler and fallback result are read under one lock, so both come from the same
            // state of the script. The handler runs on a copy, which stays valid if the script is
            // changed or reset meanwhile.
            handler = f.scriptLocked().onSendCommand;
            result = f.scriptLocked().sendCommandResult;
        }
        return handler ? handler(request, response, level) : result;
    }

    int sendEvent(int first, int second) override {
        std::function<int(int, int)> handler;
        int result;
        {
            FakeFramework& f = FakeFramework::get();
            std::lock_guard<std::mutex> guard(f.lock());
            // sendEvent(3, 7) is journaled with the argument "3,7".
            f.recordLocked("sendEvent", 0, std::to_string(first) + "," + std::to_string(second));
            handler = f.scriptLocked().onSendEvent;
            result = f.scriptLocked().sendEventResult;
        }
        // Outside the fake's lock, so the handler may call back into the service.
        return handler ? handler(first, second) : result;
    }

    int startRecord(DataLogger* logger) override {
        FakeFramework& f = FakeFramework::get();
        std::lock_guard<std::mutex> guard(f.lock());
        int id = f.idOfLocked(logger);
        f.recordLocked("startRecord", id, "");
        int result = f.scriptLocked().startRecordResult;
        // A logger that is not live has id 0 and no record to mark, but the call is still
        // journaled and gets the scripted answer.
        if (result == 0 && id != 0) f.loggerLocked(id).recording = true;
        return result;
    }

    int stopRecord(DataLogger* logger) override {
        FakeFramework& f = FakeFramework::get();
        std::lock_guard<std::mutex> guard(f.lock());
        int id = f.idOfLocked(logger);
        f.recordLocked("stopRecord", id, "");
        int result = f.scriptLocked().stopRecordResult;
        // A refused stop leaves the flag set, so destroying the logger afterwards counts as
        // destroyed while recording.
        if (result == 0 && id != 0) f.loggerLocked(id).recording = false;
        return result;
    }
};

}  // namespace
}  // namespace fake

// Installs the fake as the instance behind the base class's static pointer. It looks up
// FakeFramework on each call, not when constructed, so this line does not depend on the order in
// which globals are initialized.
TouchController* TouchController::mInst = new fake::FakeTouchController();

}  // namespace glintPad
