/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The tuning analyses of the viewer's recordings, through the same library the tuning
 * subcommands call: noise and SNR, and re-runs with a configuration chosen on the page. Each
 * recording is read once more, on first use, through the tuning library (the viewer's own
 * frames carry neither truth nor pipeline state) and kept while the viewer runs. Any number of
 * requests may call at once.
 */

#ifndef PANELSQUIRE_HOST_VIEWER_TUNINGVIEW_H
#define PANELSQUIRE_HOST_VIEWER_TUNINGVIEW_H

#include <tuning/TuningAnalysis.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace panelsquire {
namespace viewer {

class TuningView {
  public:
    // JSON: whether the recording can be re-run (why not), the parameters a re-run cannot
    // change, its markers, its noise (the sigma map, worst nodes) and its SNR with the
    // recommendation, each with its own error when it cannot be measured. False with why when
    // the recording cannot be read.
    bool describe(const std::vector<std::string>& paths, std::string* json, std::string* why);

    // JSON: the re-run with changes, in retune --json's shape, and the frame indices that
    // differ from the recorded touches. False with why for a refused re-run.
    bool rerun(const std::vector<std::string>& paths, const tuning::Parameters& changes,
               std::string* json, std::string* why);

  private:
    std::shared_ptr<const tuning::Recording> load(const std::vector<std::string>& paths,
                                                  std::string* why);

    std::mutex mLock;
    std::map<std::vector<std::string>, std::shared_ptr<const tuning::Recording>> mLoaded;
};

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_TUNINGVIEW_H
