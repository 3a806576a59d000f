/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Names of the recordings directory that an open recording output writes, so that no two
 * recordings of this process ever write the same file: a second one would truncate the
 * first's file or rotate its segments away. A dump file claims its name; a rolling log
 * claims its name and every segment name of it. Claims of any logger count, whichever
 * client holds it.
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_RECORDINGNAMECLAIM_H
#define GLINTPAD_EMULATOR_RECORDING_RECORDINGNAMECLAIM_H

#include <string>

namespace glintPad {
namespace emulator {

class RecordingNameClaim {
  public:
    RecordingNameClaim() = default;
    ~RecordingNameClaim() { release(); }
    RecordingNameClaim(const RecordingNameClaim&) = delete;
    RecordingNameClaim& operator=(const RecordingNameClaim&) = delete;

    // Claims `name` in the directory dirFd, as a rolling log or as a dump file; answers
    // -EBUSY when a claim held elsewhere covers any of the same names. Held until release()
    // or the claim's end.
    int acquire(int dirFd, const std::string& name, bool rolling);
    void release();

  private:
    bool mHeld = false;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_RECORDINGNAMECLAIM_H
