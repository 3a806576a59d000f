/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/FrameEngine.h"

#include <glintpad/TLog.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <system_error>

#include <recordingformat/Annotations.h>
#include <recordingformat/Layout.h>
#include "emulator/recording/DataLoggerImpl.h"
#include "emulator/recording/FrameSynthesizer.h"
#include "emulator/recording/PacketPool.h"

namespace glintPad {
namespace emulator {

using recordingformat::DataKind;

namespace {

// Runs a producer thread that turns the scenario's touches into frames at the panel's report rate
// and offers them to the recording loggers. start brings the thread up for the first recording and
// remove takes it down with the last, with mEpoch telling a thread that its run is over. Setters
// change fields under mLock that produce picks up for a later frame, some of them through version
// counters. produce decides what to build with the lock held, draws and encodes without it, then
// takes it again to hand the packets out.
constexpr const char* kTag = "glintPad";
constexpr const char* kModule = "FrameEngine";
// Further behind than this, the producer stops catching up and takes up the schedule anew.
constexpr auto kMaxLag = std::chrono::milliseconds(50);
// Packets of each kind kept for reuse: more than the loggers hold at once in steady running.
constexpr size_t kPooledPackets = 1024;

PanelGeometry heldToLimits(PanelGeometry g) {
    g.rows = std::clamp<uint16_t>(g.rows, 1, FrameEngine::kMaxNodesPerSide);
    g.columns = std::clamp<uint16_t>(g.columns, 1, FrameEngine::kMaxNodesPerSide);
    // The lower bound of 1 also keeps produce from dividing by zero when it works out the period.
    g.reportRateHz = std::clamp<uint32_t>(g.reportRateHz, 1, FrameEngine::kMaxReportRateHz);
    return g;
}

bool sameShape(const PanelGeometry& a, const PanelGeometry& b) {
    // Only rows and columns count, as they decide the packet size. A new rate or seed can
    // therefore be taken up while recordings run.
    return a.rows == b.rows && a.columns == b.columns;
}

// truth is the caller's, kept from frame to frame so that its list is not allocated anew.
void encodeTruthPacket(uint64_t frameNumber, const std::vector<Contact>& contacts,
                       recordingformat::Truth& truth, std::vector<uint8_t>* packet) {
    truth.frameNumber = frameNumber;
    truth.contacts.clear();
    for (const Contact& c : contacts) {
        recordingformat::TruthContact t;
        t.id = c.id;
        t.kind = static_cast<recordingformat::TruthKind>(c.kind);
        // Positions are stored in 1/256 steps, so 10.5 becomes 2688. The clamp keeps the product
        // within 2048000000, which fits int32_t.
        t.x = static_cast<int32_t>(std::lround(std::clamp(c.x, -8.0e6, 8.0e6) * 256));
        t.y = static_cast<int32_t>(std::lround(std::clamp(c.y, -8.0e6, 8.0e6) * 256));
        t.strength = static_cast<uint16_t>(std::lround(std::clamp(c.strength, 0.0, 65535.0)));
        // The upper bound of 255 gives at most 65280, which still fits uint16_t.
        t.spread = static_cast<uint16_t>(std::lround(std::clamp(c.sigma, 0.0, 255.0) * 256));
        truth.contacts.push_back(t);
    }
    recordingformat::encodeTruth(truth, packet);
}

std::vector<uint8_t> markerPackets(uint64_t frameNumber, const std::vector<std::string>& texts) {
    std::vector<uint8_t> all;
    for (const std::string& text : texts) {
        const std::vector<uint8_t> one = recordingformat::encodeMarker({frameNumber, text});
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

uint64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

}  // namespace

FrameEngine& FrameEngine::instance() {
    // A plain static object would be destroyed at exit, and destroying it with mProducer still
    // joinable would end the process through std::terminate.
    static FrameEngine* engine = new FrameEngine();  // used until exit
    return *engine;
}

void FrameEngine::setGeometry(const PanelGeometry& geometry) {
    std::lock_guard<std::mutex> guard(mLock);
    // Stored even when the shape has to wait, so geometry returns the request while the recordings
    // go on with mActive.
    mRequested = heldToLimits(geometry);
    if (!mRecordings.empty() && !sameShape(mRequested, mActive)) {
        printTLog(1, kTag, kModule, __LINE__,
                  "the new panel shape waits until the running recordings stop");
        return;
    }
    mActive = mRequested;
    ++mGeometryVersion;
    // Takes the producer out of its wait, so a faster rate does not first sit out the rest of an
    // old, longer period.
    mWake.notify_all();
}

PanelGeometry FrameEngine::geometry() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mRequested;
}

bool FrameEngine::shapeWaiting() const {
    std::lock_guard<std::mutex> guard(mLock);
    return !mRecordings.empty() && !sameShape(mRequested, mActive);
}

unsigned long FrameEngine::framePacketSize() const {
    std::lock_guard<std::mutex> guard(mLock);
    // Running recordings get frames of the active shape; with none running, the next start takes
    // up the requested one.
    const PanelGeometry& g = mRecordings.empty() ? mRequested : mActive;
    return recordingformat::framePacketSize(g.rows, g.columns);
}

std::vector<FrameEngine::Recording>::iterator FrameEngine::find(DataLogger* logger) {
    return std::find_if(mRecordings.begin(), mRecordings.end(),
                        [logger](const Recording& r) { return r.logger == logger; });
}

int FrameEngine::start(DataLogger* logger, DataKind kind) {
    if (logger == nullptr || logger->impl() == nullptr) return -EINVAL;
    std::unique_lock<std::mutex> lock(mLock);
    if (find(logger) != mRecordings.end()) return -EALREADY;
    waitUntilNotEnding(lock, logger);
    if (mRecordings.empty()) {
        mActive = mRequested;
        ++mGeometryVersion;
    }
    // mActive is settled before this call, which compares the packet size with the one the logger
    // was prepared with and returns -ESTALE if they differ.
    int result = logger->impl()->beginRecording(
            recordingformat::framePacketSize(mActive.rows, mActive.columns));
    if (result != 0) return result;
    if (!mProducer.joinable()) {
        const uint64_t epoch = ++mEpoch;
        try {
            // mLock is still held here, so produce blocks at its start until the recording is in
            // mRecordings. Otherwise it could find the list empty and return at once.
            mProducer = std::thread([this, epoch] { produce(epoch); });
        } catch (const std::system_error& error) {
            // Undoes beginRecording. The logger is not in mRecordings yet, so no frame has been
            // offered to it.
            logger->impl()->endRecording();
            return -error.code().value();
        }
    }
    mRecordings.push_back(Recording{logger, kind, logger->impl()->writesFile()});
    return 0;
}

int FrameEngine::stop(DataLogger* logger) {
    if (logger == nullptr) return -EINVAL;
    return remove(logger);
}

void FrameEngine::detach(DataLogger* logger) {
    if (logger != nullptr) remove(logger);
}

int FrameEngine::remove(DataLogger* logger) {
    std::unique_lock<std::mutex> lock(mLock);
    auto it = find(logger);
    if (it == mRecordings.end()) {
        // Another thread may be stopping it: return only when its writer is done too.
        waitUntilNotEnding(lock, logger);
        return -ENOENT;
    }
    mRecordings.erase(it);
    // The logger stays in mEnding until its writer is done, and meanwhile waitUntilNotEnding holds
    // back a start or a second remove of it.
    mEnding.insert(logger);
    std::thread producer;
    if (mRecordings.empty()) {
        // The new epoch makes the old thread return even if start launches another before the join
        // below. Moving the handle out leaves mProducer free for that.
        ++mEpoch;
        producer = std::move(mProducer);
        if (!sameShape(mActive, mRequested)) ++mGeometryVersion;
        // A shape that setGeometry held back comes into force once the last recording is gone.
        mActive = mRequested;
    }
    // The join needs mLock free: produce takes it again before it looks at the epoch, so holding
    // it here would deadlock.
    lock.unlock();
    mWake.notify_all();
    if (producer.joinable()) producer.join();
    // The producer offers it nothing more; let its writer finish what is queued.
    logger->impl()->endRecording();
    lock.lock();
    mEnding.erase(mEnding.find(logger));
    mEndingDone.notify_all();
    return 0;
}

void FrameEngine::waitUntilNotEnding(std::unique_lock<std::mutex>& lock, DataLogger* logger) {
    mEndingDone.wait(lock, [&] { return mEnding.count(logger) == 0; });
}

void FrameEngine::injectTouch(uint16_t x, uint16_t y) {
    // mScenario is called without mLock, here and in produce, so it has to do its own locking.
    mScenario.hold(x, y);
}

void FrameEngine::clearTouches() {
    mScenario.clearTouches();
}

void FrameEngine::setCharger(bool connected) {
    std::lock_guard<std::mutex> guard(mLock);
    mCharger = connected;
}

void FrameEngine::setGloveMode(bool on) {
    std::lock_guard<std::mutex> guard(mLock);
    mGloveMode = on;
}

void FrameEngine::setDefects(const std::vector<NodeDefect>& defects) {
    std::lock_guard<std::mutex> guard(mLock);
    mDefects = defects;
    // The version lets produce copy the list only after a change instead of for each frame.
    ++mDefectsVersion;
}

std::vector<NodeDefect> FrameEngine::defects() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mDefects;
}

void FrameEngine::calibrate() {
    std::lock_guard<std::mutex> guard(mLock);
    // produce compares this with the count it last saw, so several calls between two frames lead
    // to one calibration.
    ++mCalibrations;
}

uint64_t FrameEngine::nextFrameNumber() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mNextFrame;
}

int FrameEngine::mark(const std::string& text) {
    std::lock_guard<std::mutex> guard(mLock);
    const int files = static_cast<int>(std::count_if(mRecordings.begin(), mRecordings.end(),
                                                     [](const Recording& r) { return r.toFile; }));
    if (files == 0) return -ENOENT;
    // The producer takes the whole list with each frame, so there is room again once the next
    // frame is begun.
    if (mPendingMarkers.size() >= kMaxPendingMarkers) return -EAGAIN;
    mPendingMarkers.push_back(text.substr(0, recordingformat::kMaxMarkerText));
    return files;
}

FrameEngineStats FrameEngine::stats() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mStats;
}

size_t FrameEngine::recordingCount() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mRecordings.size();
}

void FrameEngine::produce(uint64_t epoch) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(mLock);
    // One less than the current value makes the first pass see a change and build the synthesizer.
    // Wrapping below zero does no harm, as versions are only compared for equality.
    uint64_t version = mGeometryVersion - 1;
    uint64_t defectsVersion = mDefectsVersion - 1;
    // Starts at the present count, so requests made before this thread ran are not carried out
    // again; a new pipeline calibrates anyway.
    uint64_t calibrations = mCalibrations;
    std::unique_ptr<FrameSynthesizer> synthesizer;
    PanelGeometry geometry;
    Clock::duration period{};
    Clock::time_point next = Clock::now();
    std::vector<Contact> contacts;
    recordingformat::Truth truthFields;
    // The packets of a frame, taken back once every logger is done with them.
    PacketPool framePool(kPooledPackets);
    PacketPool truthPool(kPooledPackets);
    PacketPool statePool(kPooledPackets);
    std::vector<std::string> markers;
    std::vector<NodeDefect> defects;
    // The pipeline changed course in a way a re-run cannot tell from the frames.
    bool stateNeeded = false;
    bool fresh = false;  // the pipeline is new: it calibrates before the first frame

    for (;;) {
        if (epoch != mEpoch || mRecordings.empty()) return;
        if (version != mGeometryVersion) {
            version = mGeometryVersion;
            geometry = mActive;
            // A new shape starts a new pipeline; new parameters go on with the one there is.
            if (synthesizer == nullptr || !synthesizer->reconfigure(geometry)) {
                synthesizer.reset(new (std::nothrow) FrameSynthesizer(geometry));
                // A new synthesizer has not been given the defects yet, so the list is made to
                // count as changed and is handed over before the next frame is drawn.
                defectsVersion = mDefectsVersion - 1;
                fresh = true;
            }
            stateNeeded = true;
            // At 120 Hz this is 1000000000 / 120 = 8333333 ns, with the remainder cut off.
            period = std::chrono::nanoseconds(1000000000ull / geometry.reportRateHz);
            if (synthesizer == nullptr) {
                printTLog(4, kTag, kModule, __LINE__, "no memory for the frame producer");
                return;
            }
        }
        // The result is true when something has changed and false when the frame is due. On a
        // change the loop goes back to its checks at the top without using up a frame number.
        const bool woken = mWake.wait_until(lock, next, [&] {
            return epoch != mEpoch || mRecordings.empty() || version != mGeometryVersion;
        });
        if (woken) continue;

        // The counter is a member, so numbers go on rising across producer threads and changes of
        // shape.
        const uint64_t frameNumber = mNextFrame++;
        // markers was cleared after the last frame, so the swap leaves mPendingMarkers empty
        // without copying any text.
        markers.swap(mPendingMarkers);
        bool wanted[3] = {false, false, false};
        bool toFiles = false;
        bool wantState = stateNeeded;
        for (const Recording& r : mRecordings) {
            wanted[static_cast<size_t>(r.kind)] = true;
            toFiles = toFiles || r.toFile;
            wantState = wantState || (r.toFile && r.logger->impl()->wantsPipelineState());
        }
        const bool newDefects = defectsVersion != mDefectsVersion;
        if (newDefects) {
            defectsVersion = mDefectsVersion;
            defects = mDefects;
        }
        const bool calibrate = calibrations != mCalibrations;
        calibrations = mCalibrations;
        PanelConditions conditions;
        conditions.chargerConnected = mCharger;
        conditions.gloveMode = mGloveMode;
        // A calibration changes the pipeline's course: the files must have its state.
        if (calibrate) wantState = true;

        // The frame's buffers. One a stopping logger may still have read is not taken back:
        // only once it is stopped (under this lock) are its writer's reads seen to be over.
        const bool reuse = mEnding.empty();
        // What a writer read of a buffer taken back is over before the buffer is written.
        auto syncWriters = [this] {
            for (const Recording& r : mRecordings) r.logger->impl()->syncWithWriter();
        };
        const size_t size = synthesizer->packetSize();
        std::shared_ptr<std::vector<uint8_t>> state;
        std::shared_ptr<std::vector<uint8_t>> truth;
        std::shared_ptr<std::vector<uint8_t>> frames[3];
        bool haveMemory = true;
        if (toFiles && wantState) {
            state = statePool.acquire(synthesizer->statePacketSize(), reuse, syncWriters);
            haveMemory = haveMemory && state != nullptr;
        }
        if (toFiles) {
            truth = truthPool.acquire(0, reuse, syncWriters);
            haveMemory = haveMemory && truth != nullptr;
        }
        for (DataKind kind : {DataKind::kRaw, DataKind::kBaseline, DataKind::kDelta}) {
            // The raw packet is acquired even when no recording wants it, because the other two
            // kinds are derived from it.
            if (kind != DataKind::kRaw && !wanted[static_cast<size_t>(kind)]) continue;
            frames[static_cast<size_t>(kind)] = framePool.acquire(size, reuse, syncWriters);
            haveMemory = haveMemory && frames[static_cast<size_t>(kind)] != nullptr;
        }
        if (!haveMemory) {
            printTLog(4, kTag, kModule, __LINE__, "no memory for the frame producer");
            return;
        }
        // Drawing and encoding run without mLock, so setters and stop are not held up by them. Up
        // to the next lock, the loop works on its own copies of the geometry, conditions, defects
        // and markers.
        lock.unlock();
        conditions.drift = mScenario.drift();
        if (newDefects) synthesizer->setDefects(defects);
        // Comes after setDefects, so a new pipeline calibrates with the defects already in place.
        if (fresh) {
            synthesizer->calibrateUntouched(frameNumber, conditions);
            fresh = false;
        }
        if (calibrate) {
            synthesizer->calibrate();
            // Tells offerFrame that a file must have the state in front of this frame; wantState
            // has already provided the buffer for it when a file is recording.
            stateNeeded = true;
        }
        const uint64_t timestampNs = monotonicNanoseconds();
        contacts.clear();
        mScenario.contactsAt(geometry.rows, geometry.columns, geometry.seed, frameNumber,
                             timestampNs, &contacts);
        // The state goes out before the frame changes it.
        if (state != nullptr) synthesizer->encodeState(frameNumber, state->data());
        // Every kind comes from one raw frame, and the baseline follows every frame.
        const std::vector<uint8_t>& raw = *frames[static_cast<size_t>(DataKind::kRaw)];
        synthesizer->render(frameNumber, timestampNs, contacts, conditions,
                            frames[static_cast<size_t>(DataKind::kRaw)]->data());
        // Files get what touched the panel beside the frame, and the markers before it.
        if (truth != nullptr) encodeTruthPacket(frameNumber, contacts, truthFields, truth.get());
        FramePacket marked;
        if (!markers.empty()) {
            // One run of packets is shared by all the file recordings; marked stays null when no
            // marker is waiting.
            marked = std::make_shared<std::vector<uint8_t>>(markerPackets(frameNumber, markers));
        }
        markers.clear();
        for (DataKind kind : {DataKind::kBaseline, DataKind::kDelta}) {
            if (frames[static_cast<size_t>(kind)] == nullptr) continue;
            synthesizer->derive(raw.data(), kind, frames[static_cast<size_t>(kind)]->data());
        }
        lock.lock();
        // The run ended while the frame was being drawn. The frame is dropped, as it must not
        // reach recordings of a later run, and remove may be waiting in join.
        if (epoch != mEpoch) return;
        ++mStats.framesProduced;
        for (const Recording& r : mRecordings) {
            // A recording that started after the frame was drawn gets the next one.
            const FramePacket& frame = frames[static_cast<size_t>(r.kind)];
            if (frame == nullptr) continue;
            if (r.toFile) {
                // The false is waitForRoom: waiting for a full queue here would keep mLock held
                // and stall the other recordings.
                r.logger->impl()->offerFrame(frame, false, marked, truth, state, stateNeeded);
            } else {
                r.logger->impl()->offerFrame(frame, false);
            }
        }
        // Cleared only after a frame has been offered with it, so a change followed by a pass that
        // ends in continue is not lost.
        stateNeeded = false;

        // Counting from the schedule and not from the present keeps one late frame from shifting
        // all later ones.
        next += period;
        const Clock::time_point now = Clock::now();
        // With a 10 ms period, a frame finished 45 ms after its due time leaves a lag of 35 ms,
        // and the next ones follow without waiting until it is made up. One finished 70 ms late
        // leaves 60 ms, so the schedule starts anew from now.
        if (now - next > kMaxLag) {
            next = now;
            ++mStats.scheduleResets;
        }
    }
}

}  // namespace emulator
}  // namespace glintPad
