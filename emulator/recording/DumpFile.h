/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Output 0: one file that keeps every frame from start to stop. It is always a new file: a
 * finished recording is never overwritten.
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_DUMPFILE_H
#define GLINTPAD_EMULATOR_RECORDING_DUMPFILE_H

#include <string>

#include "emulator/recording/RecordingNameClaim.h"
#include "emulator/recording/RecordingOutput.h"
#include "emulator/recording/UniqueFd.h"

namespace glintPad {
namespace emulator {

class DumpFile : public RecordingOutput {
  public:
    // Creates `name` below the recordings directory `dirFd`: -EBUSY while another recording
    // writes that name, -EEXIST when a file stands there (see createRecordingFile).
    static int open(int dirFd, const std::string& name, DumpFile** out);

    int writeHead(const uint8_t* data, size_t length) override;
    int writeFrames(iovec* parts, size_t* sizes, size_t count, size_t* written) override;
    int close(const RecordingTally& tally) override;
    void discard() override;
    const char* currentName() const override { return mName.c_str(); }

  private:
    explicit DumpFile(const std::string& name) : mName(name) {}

    RecordingNameClaim mClaim;
    UniqueFd mDirFd;
    UniqueFd mFd;
    std::string mName;
    uint64_t mSize = 0;
    bool mHasFrames = false;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_DUMPFILE_H
