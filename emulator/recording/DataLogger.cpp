/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The emulated framework's data logger: dump file, rolling log or live-only output, and the
 * client's shared ring. Results are 0 or a negative errno value.
 */

#include <glintpad/DataLogger.h>
#include <glintpad/TLog.h>

#include <cerrno>
#include <cstring>
#include <new>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include "emulator/recording/DataLoggerImpl.h"
#include "emulator/recording/DumpFile.h"
#include "emulator/recording/FrameEngine.h"
#include "emulator/recording/RecordingsDirectory.h"
#include "emulator/recording/RollingLog.h"
#include "emulator/settings/Settings.h"

namespace glintPad {

using emulator::FrameEngine;
using emulator::RecordingTally;

namespace {

// Implements the emulated logger's calls, mostly by taking Impl's lock and checking the state
// before changing it. The working order is init, the output settings, prepare, which opens the
// dump file or rolling log, and then writeFile with the head packet; FrameEngine starts the
// recording itself. prepareLocked and release end an earlier output through closeOutputLocked,
// which removes a file that never got its head. The shared ring has its own lock and is attached
// independently of the logger's state.
constexpr const char* kTag = "glintPad";
constexpr const char* kModule = "DataLogger";
constexpr unsigned long kDefaultRollingLogSize = 16ul << 20;
constexpr unsigned long kMaxPacketSize = 64ul << 20;

}  // namespace

// When memory runs out, nothrow leaves mImpl null instead of throwing, which is why the public
// methods test it before they touch anything.
DataLogger::DataLogger() : mImpl(new (std::nothrow) Impl()) {}

DataLogger::~DataLogger() {
    if (mImpl == nullptr) return;
    // A controller that still records into this logger must let go of it first.
    FrameEngine::instance().detach(this);
    release();
}

int DataLogger::init() {
    if (mImpl == nullptr) return -ENOMEM;
    std::lock_guard<std::mutex> guard(mImpl->lock);
    // Only an idle logger moves on, so a repeated init leaves a prepared or recording logger as it
    // is.
    if (mImpl->state == STATE_IDLE) mImpl->state = STATE_INITIALIZED;
    return 0;
}

int DataLogger::setOutput(int output) {
    if (mImpl == nullptr) return -ENOMEM;
    if (output != OUTPUT_DUMP_FILE && output != OUTPUT_LIVE && output != OUTPUT_ROLLING_LOG) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> guard(mImpl->lock);
    // prepareLocked picks the kind of file from this value, so a change made after prepare leaves
    // the output that is already open as it is.
    mImpl->output = output;
    return 0;
}

int DataLogger::getOutput() {
    if (mImpl == nullptr) return -1;
    std::lock_guard<std::mutex> guard(mImpl->lock);
    return mImpl->output;
}

int DataLogger::setRollingLogSize(unsigned long size) {
    if (mImpl == nullptr) return -ENOMEM;
    if (size == 0) return -EINVAL;
    std::lock_guard<std::mutex> guard(mImpl->lock);
    mImpl->rollingLogSize = size;
    return 0;
}

int DataLogger::setDumpFilePath(const std::string& path) {
    if (mImpl == nullptr) return -ENOMEM;
    std::string name;
    // dumpName is set only after this check, so a refused path leaves the earlier name in force.
    int result = emulator::recordingNameFromPath(emulator::Settings::recordingsDir(), path, &name);
    if (result != 0) {
        printTLog(4, kTag, kModule, __LINE__, "dump path refused, not a file name in %s: %s",
                  emulator::Settings::recordingsDir().c_str(), strerror(-result));
        return result;
    }
    std::lock_guard<std::mutex> guard(mImpl->lock);
    mImpl->dumpName = name;
    return 0;
}

int DataLogger::setPacketSize(unsigned long size) {
    if (mImpl == nullptr) return -ENOMEM;
    if (size > kMaxPacketSize) return -EINVAL;
    std::lock_guard<std::mutex> guard(mImpl->lock);
    mImpl->packetSize = size;
    return 0;
}

int DataLogger::setBuffer(void* buffer) {
    if (mImpl == nullptr) return -ENOMEM;
    unsigned long frameSize = 0;
    {
        std::lock_guard<std::mutex> guard(mImpl->lock);
        // The size is copied and lock released before ringLock is taken, so waiting for a frame
        // copy in progress does not hold up callers that need lock.
        frameSize = mImpl->packetSize;
    }
    std::lock_guard<std::mutex> guard(mImpl->ringLock);
    // Whatever comes of the new region, the old one is not written again: its mapping may
    // go as soon as this returns.
    mImpl->ring.detach();
    // A null buffer asks for the detach alone and counts as success.
    if (buffer == nullptr) return 0;
    // The ring gets the packet size as it stands now. setPacketSize does not attach again, so it
    // has to be called before setBuffer.
    int result = mImpl->ring.attach(buffer, frameSize);
    if (result != 0) {
        printTLog(4, kTag, kModule, __LINE__,
                  "shared buffer %p has no valid ring header, ignored (%d)", buffer, result);
    }
    return result;
}

int DataLogger::prepare() {
    if (mImpl == nullptr) return -ENOMEM;
    std::lock_guard<std::mutex> guard(mImpl->lock);
    return mImpl->prepareLocked();
}

int DataLogger::Impl::prepareLocked() {
    if (state == STATE_IDLE) return -EINVAL;
    {
        std::lock_guard<std::mutex> queueGuard(queueLock);
        // Refused before the output is touched, because closing it here would take the file from
        // under the running writer.
        if (recording) return -EBUSY;
        queueDrops = 0;
        writeDrops = 0;
        counts = RecordingTally();
    }
    closeOutputLocked();
    headWritten = false;
    // Prepared again only if all of this succeeds.
    state = STATE_INITIALIZED;

    // Live output opens nothing: file stays null, and writeFile then accepts a head packet without
    // storing it.
    if (output == OUTPUT_LIVE) {
        state = STATE_PREPARED;
        return 0;
    }
    // output is -1 until setOutput is called, so a logger with no output chosen fails here.
    if (output != OUTPUT_DUMP_FILE && output != OUTPUT_ROLLING_LOG) return -EINVAL;

    const std::string dir = emulator::Settings::recordingsDir();
    emulator::UniqueFd dirFd;
    int result = emulator::openRecordingsDirectory(dir, &dirFd);
    if (result != 0) {
        printTLog(4, kTag, kModule, __LINE__, "cannot open the recordings directory %s: %s",
                  dir.c_str(), strerror(-result));
        return result;
    }
    const bool rolling = output == OUTPUT_ROLLING_LOG;
    // A name from setDumpFilePath stays set across prepares, so a second dump under it fails with
    // -EEXIST while the first file is still there.
    const std::string name = !dumpName.empty()
                                     ? dumpName
                                     : emulator::defaultRecordingName(rolling ? "rolling" : "dump");
    emulator::RecordingOutput* opened = nullptr;
    if (rolling) {
        // Zero is the initial value, which setRollingLogSize does not accept; the limit is then 16
        // << 20 = 16777216 bytes.
        const unsigned long limit = rollingLogSize != 0 ? rollingLogSize : kDefaultRollingLogSize;
        const size_t frameSize =
                packetSize != 0 ? packetSize : FrameEngine::instance().framePacketSize();
        emulator::RollingLog* log = nullptr;
        result = emulator::RollingLog::open(dirFd.get(), name, limit, frameSize, &log);
        opened = log;
    } else {
        emulator::DumpFile* dump = nullptr;
        result = emulator::DumpFile::open(dirFd.get(), name, &dump);
        opened = dump;
    }
    if (result != 0) {
        printTLog(4, kTag, kModule, __LINE__, "cannot open %s in %s: %s", name.c_str(), dir.c_str(),
                  strerror(-result));
        return result;
    }
    // file owns the output from here on. The failures above return before this point and leave no
    // file and the state at STATE_INITIALIZED.
    file.reset(opened);
    printTLog(1, kTag, kModule, __LINE__, "recording to %s/%s", dir.c_str(), name.c_str());
    state = STATE_PREPARED;
    return 0;
}

// The caller holds lock, and no writer may still be using file: prepareLocked has checked
// recording by now, and release has detached the logger.
void DataLogger::Impl::closeOutputLocked() {
    if (file == nullptr) return;
    if (!headWritten) {
        discardOutputLocked();
        return;
    }
    RecordingTally final = tally();
    const std::string name = file->currentName();
    int result = file->close(final);
    if (result != 0) {
        printTLog(4, kTag, kModule, __LINE__, "fail to close %s: %s", name.c_str(),
                  strerror(-result));
    }
    if (final.framesDropped != 0 || final.writeErrors != 0 || result != 0) {
        printTLog(4, kTag, kModule, __LINE__,
                  "recording %s: %llu frames written, %llu dropped, %u write errors", name.c_str(),
                  static_cast<unsigned long long>(final.framesWritten),
                  static_cast<unsigned long long>(final.framesDropped), final.writeErrors);
    }
    // Let go of even when close failed, so that the error is logged once and the logger can be
    // prepared again.
    file.reset();
}

void DataLogger::Impl::discardOutputLocked() {
    printTLog(1, kTag, kModule, __LINE__, "%s has no head packet, removed", file->currentName());
    file->discard();
    file.reset();
    headWritten = false;
    state = STATE_INITIALIZED;
}

std::string DataLogger::Impl::currentFile() {
    std::lock_guard<std::mutex> guard(lock);
    if (file == nullptr) return "";
    return emulator::Settings::recordingsDir() + "/" + file->currentName();
}

int DataLogger::writeFile(void* data, unsigned long length) {
    if (mImpl == nullptr) return -ENOMEM;
    const uint8_t* packet = static_cast<const uint8_t*>(data);
    // Only whole, framed packets: a reader must be able to walk the file.
    if (packet == nullptr || length < recordingformat::kPacketHeaderSize) return -EINVAL;
    // The stored length must equal the whole buffer, so two packets back to back are refused: the
    // first one's length falls short of length.
    if (recordingformat::getLe32(packet + recordingformat::kZeroOffset) != 0 ||
        recordingformat::getLe32(packet + recordingformat::kLengthOffset) != length) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> guard(mImpl->lock);
    {
        std::lock_guard<std::mutex> queueGuard(mImpl->queueLock);
        // During a recording the file belongs to the writer pool, and a packet written here would
        // land among its frames.
        if (mImpl->recording) return -EBUSY;
    }
    if (mImpl->state != STATE_PREPARED) return -EINVAL;
    if (mImpl->file == nullptr) return 0;  // live only: no file to head
    int result = mImpl->file->writeHead(packet, length);
    if (result != 0) {
        printTLog(4, kTag, kModule, __LINE__, "fail to write the head of %s: %s",
                  mImpl->file->currentName(), strerror(-result));
        // A recording without its head is of no use to a reader: the preparation has failed.
        mImpl->discardOutputLocked();
        return result;
    }
    // The state stays prepared, so writeFile may be called again until the recording starts.
    mImpl->headWritten = true;
    return 0;
}

int DataLogger::getState() {
    if (mImpl == nullptr) return STATE_IDLE;
    std::lock_guard<std::mutex> guard(mImpl->lock);
    return mImpl->state;
}

int DataLogger::setStateRecording() {
    if (mImpl == nullptr) return -ENOMEM;
    std::lock_guard<std::mutex> guard(mImpl->lock);
    std::lock_guard<std::mutex> queueGuard(mImpl->queueLock);
    // This call only confirms a recording that FrameEngine has already begun; it cannot start one.
    if (!mImpl->recording) return -EINVAL;
    mImpl->state = STATE_RECORDING;
    return 0;
}

int DataLogger::release() {
    if (mImpl == nullptr) return -ENOMEM;
    // Never close the output under a running writer.
    FrameEngine::instance().detach(this);
    // Taken only after detach, which takes the engine's lock and may wait for the writer to finish
    // what is queued.
    std::lock_guard<std::mutex> guard(mImpl->lock);
    mImpl->closeOutputLocked();
    {
        std::lock_guard<std::mutex> queueGuard(mImpl->queueLock);
        mImpl->queue.clear();
        // Assigning an empty vector gives the memory back, where clear would keep the capacity.
        mImpl->frameHeads = std::vector<uint8_t>();
        mImpl->frameParts = std::vector<iovec>();
    }
    // An idle logger stays idle, so release does not stand in for init.
    if (mImpl->state != STATE_IDLE) mImpl->state = STATE_INITIALIZED;
    return 0;
}

}  // namespace glintPad
