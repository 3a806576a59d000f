/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The touch-screen controller service: one object implementing IPanelSquire, with one
 * ClientResourceHandler per client process. Methods are defined in the folder of their
 * subsystem: service/ (object, client table, death watch, session hand-over, access level),
 * recording/ (settings, preparation, start/stop and the timer), config/ (configuration
 * access, command dispatch, property commands).
 */

#ifndef PANELSQUIRE_SERVICE_PANELSQUIRE_H
#define PANELSQUIRE_SERVICE_PANELSQUIRE_H

#include <android/hidl/memory/1.0/IMemory.h>
#include <glintpad/DataLogger.h>
#include <glintpad/SerializableMap.h>
#include <glintpad/TouchController.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/KeyedVector.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "service/ClientExitWatch.h"
#include "service/ResultCodes.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::memory::V1_0::IMemory;

class PanelSquire : public IPanelSquire {
  public:
    struct DetachedRecord;

    // Everything the service keeps for one client process. Also the recipient of the
    // client's death notification.
    class ClientResourceHandler : public hidl_death_recipient {
      public:
        ClientResourceHandler(const sp<PanelSquire>& parent, int32_t pid);

        // Methods from ::android::hardware::hidl_death_recipient follow.
        void serviceDied(uint64_t cookie,
                         const wp<::android::hidl::base::V1_0::IBase>& who) override;
        // The part of serviceDied under mLock; a record to stop goes into *later.
        void serviceDiedLocked(uint64_t cookie, DetachedRecord* later);

        ~ClientResourceHandler() override;

        glintPad::DataLogger* getLogger();
        int32_t setLogger(glintPad::DataLogger* logger);
        bool getSessionState();
        void setSessionState(bool state);

        // The recording timer (recording/).
        int32_t startTimer();
        // Replaces the timer and its token with new ones. False (nothing changed) when the
        // system refuses. Only with mLock held.
        bool renewTimer();
        void stopTimer();
        // Disarms the timer if it limits a recording; quiet when it limits none.
        void endTimeLimit();
        bool isTimerEnabled();
        void timerExpried();
        static void timerCallback(sigval value);

        const sp<PanelSquire> mParent;
        // Changes only in a session hand-over, under mLock. Atomic, so that a read without
        // the lock is safe as well.
        std::atomic<int32_t> mPid;
        // The user the record belongs to: of the process that opened it, or of the one that
        // took its session over. Only that user, or root, may restore its session. Nobody's
        // until open sets it. Under mLock.
        uid_t mUid = static_cast<uid_t>(-1);
        glintPad::DataLogger* mLogger = nullptr;
        bool mSessionState = false;
        uint32_t mLevel = 255;
        timer_t mTimerId{};
        uint64_t mRecordDuration = 3600;
        int32_t mRecordOutput = -1;
        std::string mRecordFile;
        uint64_t mRollingLogSize = 0;
        sp<IMemory> mSharedMemory;

        // False when timer_create failed: mTimerId then names no timer.
        bool mTimerCreated = false;
        // What the timer's notification carries instead of this handler's address, so that
        // an expiry can never reach a handler whose destruction has begun.
        uint64_t mTimerToken = 0;
        // Set by startTimer, cleared by stopTimer: an expiry that finds it clear belongs to a
        // recording that has ended already and stops nothing. An expiry of an earlier arming
        // carries a withdrawn token and never gets this far.
        bool mTimeLimitPending = false;
        // The watch on the process mPid names, 0 when there is none. Under mLock.
        uint64_t mExitWatchId = 0;
        // True once mPid's process linked a callback to this handler: its death notification
        // then cleans up, not the process watch.
        bool mDeathLinked = false;
    };

    // What one user, and everyone together, may make of the recorder. Beyond a limit,
    // startRecord answers -EAGAIN and prepareRecord -EDQUOT, each with a level-3 line saying
    // which limit was met (docs/limits.md).
    struct RecordingLimits {
        uint32_t runningPerUid = 384;  // recordings running at once of one user
        uint32_t runningTotal = 512;   // recordings running at once in all
        // Files (a dump file or a rolling log each) one user's prepareRecord may make in the
        // recordings directory in one run of the service.
        uint32_t filesPerUid = 4096;
    };

    // The largest shared buffer setSharedMemory accepts, in bytes. A larger one is refused
    // before it is mapped.
    static constexpr uint64_t kMaxSharedMemorySize = uint64_t(64) << 20;

    // Watches its clients' processes with the process watch.
    PanelSquire();
    // Watches them with exitWatch instead; null watches none.
    explicit PanelSquire(std::shared_ptr<ClientExitWatch> exitWatch);
    ~PanelSquire() override;

    // Methods from IPanelSquire follow.
    Return<int32_t> open() override;
    Return<int32_t> close() override;
    Return<int32_t> prepareRecord() override;
    Return<int32_t> startRecord() override;
    Return<int32_t> stopRecord() override;
    Return<int32_t> setRecordOutput(int32_t output) override;
    Return<int32_t> setRecordFile(const hidl_string& path) override;
    Return<uint32_t> getRecordPacketSize() override;
    Return<int32_t> sendEvent(int32_t first, int32_t second) override;
    Return<int32_t> reloadConfig(const hidl_string& path) override;
    Return<void> getConfigData(getConfigData_cb _hidl_cb) override;
    Return<int32_t> setConfigData(const hidl_vec<uint8_t>& data) override;
    Return<void> getConfig(getConfig_cb _hidl_cb) override;
    Return<int32_t> setConfig(const hidl_string& config) override;
    Return<void> sendCommand(const hidl_string& request, sendCommand_cb _hidl_cb) override;
    Return<void> saveSession(saveSession_cb _hidl_cb) override;
    Return<int32_t> restoreSession(int32_t sessionId) override;
    Return<int32_t> setAuth(const hidl_string& auth) override;
    Return<int32_t> setSharedMemory(const hidl_memory& buffer) override;
    Return<int32_t> registerCallback(const sp<IPanelSquireCallback>& callback) override;
    Return<int32_t> unregisterCallback() override;
    Return<void> getConfigDataEx(const hidl_string& type, getConfigDataEx_cb _hidl_cb) override;

    // A record that a clean-up took out of the table, whose recording is still to be stopped.
    // Stopping drains the recording's queue to its file, which may take long: the caller
    // finishes it with finishCleanUp once it holds mLock no more.
    struct DetachedRecord {
        sp<ClientResourceHandler> handler;
    };

    // Internal operations. Those that take mLock themselves may be called with it held.
    int32_t close(const int32_t& pid);
    // The logger of pid's handler, or null. Only with mLock held.
    glintPad::DataLogger* getLogger(const int32_t& pid);
    // With later, a record that records is only detached under the lock, into *later.
    void cleanUpResourceHandler(const int32_t& pid, DetachedRecord* later = nullptr);
    // Stops and releases a detached record's recording and drops the record. Without mLock.
    void finishCleanUp(DetachedRecord* record);
    // The process watch on handler's client, from open on (service/ClientTable.cpp). Only with
    // mLock held.
    void watchExit(const sp<ClientResourceHandler>& handler);
    void cancelExitWatch(ClientResourceHandler& handler);
    // What the process watch does when pid's process exits: the clean-up of a death, unless a
    // death link does it. Takes mLock.
    void clientExited(int32_t pid, uint64_t watchId);
    // The clean-up of a death for the record of an exited process, once. Takes mLock.
    void cleanUpExitedClient(int32_t pid, DetachedRecord* later = nullptr);
    // Stops every recording still running, saved sessions' included, so that each file ends
    // whole. For a host that stops serving. Takes mLock.
    void stopAllRecordings();
    int32_t stopRecord(int pid);
    // stopRecord(pid) for a record found already: handler may be a saved session that
    // belongs to no process, or null (then pid has no record).
    int32_t stopRecordOf(int32_t pid, const sp<ClientResourceHandler>& handler);
    // Whether any session is saved, its client alive or not. Only with mLock held.
    bool anySessionSaved();
    int32_t setProperty(glintPad::SerializableMap& request, glintPad::SerializableMap& response);
    static int32_t getCommandAndParams(std::string& action, glintPad::SerializableMap& request,
                                       glintPad::SerializableMap& params);
    static int32_t setResponseAndResult(std::string& action, glintPad::SerializableMap& response,
                                        glintPad::SerializableMap& results);

    // The packet written at the head of every recording on outputs 0 and 2 (recording/). Only
    // with mLock held.
    int32_t writeConfigPacket(glintPad::DataLogger* logger);

    // For a host, or a test, that bounds clients otherwise. Takes mLock.
    void setRecordingLimits(const RecordingLimits& limits);
    // 0, or the code (and its line) of the first limit that a new recording of uid would go
    // beyond (recording/RecordingLimits.cpp). Only with mLock held.
    int32_t checkRunningLimits(uid_t uid);
    int32_t checkFileQuota(uid_t uid);

  private:
    friend class PanelSquireTestPeer;

    // Takes mLock for its life.
    class Lock {
      public:
        explicit Lock(pthread_mutex_t& mutex) : mMutex(mutex) { pthread_mutex_lock(&mMutex); }
        ~Lock() { pthread_mutex_unlock(&mMutex); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pthread_mutex_t& mMutex;
    };

    ::android::DefaultKeyedVector<int32_t, sp<ClientResourceHandler>> mClients;
    // Saved sessions whose client has exited, by session id. They belong to no process until
    // a restore takes one over: a new process that gets the same pid has a record of its own
    // in mClients. Under mLock.
    ::android::DefaultKeyedVector<int32_t, sp<ClientResourceHandler>> mSavedSessions;
    glintPad::TouchController* mController;
    const std::shared_ptr<ClientExitWatch> mExitWatch;
    RecordingLimits mLimits;  // under mLock
    // Files each user's prepareRecord made in this run. Under mLock.
    std::map<uid_t, uint32_t> mFilesMade;
    pthread_mutex_t mLock;
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_SERVICE_PANELSQUIRE_H
