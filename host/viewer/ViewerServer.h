/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The viewer's HTTP side: the page, and the API it reads frames and recordings through.
 * Listens on 127.0.0.1 only. Every request must name the loopback address with this port as
 * its Host and carry the token (the "token" query parameter, or the X-PanelSquire-Token
 * header); anything else is answered 403 before any route runs.
 *
 *   GET  /                               the page
 *   GET  /page/NAME                      the page's scripts and styles
 *   GET  /api/state                      JSON: the live feed's status, the open recordings
 *   GET  /api/live/frame?after=SEQ       the newest live frame after SEQ (binary, FrameWire.h),
 *                                        waiting up to a second; 204 when none came
 *   POST /api/live/kind?kind=K           live data kind: raw, baseline or delta
 *   GET  /api/catalog                    JSON: the recordings directory's recordings
 *   POST /api/recordings/open?name=N     opens a recording of the catalog; JSON: its id
 *   GET  /api/recordings/ID              JSON: frames, rate, gaps, configuration
 *   GET  /api/recordings/ID/times        f64 per frame: milliseconds since the first frame
 *   GET  /api/recordings/ID/frame/N      frame N (its index) as a binary frame
 *   GET  /api/recordings/ID/stats?stat=S&from=A&to=B   f32 per node: max, mean or stddev
 *   GET  /api/recordings/ID/node/K       i32 per frame: node K's values
 *   GET  /api/recordings/ID/tuning       JSON: markers, noise (sigma map) and SNR, whether it
 *                                        can be re-run (TuningView.h)
 *   POST /api/recordings/ID/rerun?NAME=V...  JSON: the re-run with those parameters changed
 *   POST /api/selftest                   JSON: the running controller's self-test, node by node
 *   GET  /favicon.ico                    204, before the token is asked for: a browser asks
 *                                        for it by itself
 */

#ifndef PANELSQUIRE_HOST_VIEWER_VIEWERSERVER_H
#define PANELSQUIRE_HOST_VIEWER_VIEWERSERVER_H

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "viewer/AccessGuard.h"
#include "viewer/PatientServer.h"
#include "viewer/ParameterView.h"
#include "viewer/Recording.h"
#include "viewer/TuningView.h"

namespace panelsquire {
namespace viewer {

class LiveFeed;

// Runs the controller's self-test: its results' JSON text, or false with why.
using SelfTestRunner = std::function<bool(std::string* results, std::string* why)>;

struct ViewerSettings {
    int port = 0;                     // 0: any free port
    std::string recordingsDirectory;  // offered in the page when readable
    ConnectionLimits limits;
};

class ViewerServer {
  public:
    // live may be null: the page then shows recordings only. describe reads a recording's
    // configuration and holds it against the running controller's.
    ViewerServer(ViewerSettings settings, LiveFeed* live, ConfigurationDescriber describe);
    ~ViewerServer();
    ViewerServer(const ViewerServer&) = delete;
    ViewerServer& operator=(const ViewerServer&) = delete;

    // Adds a recording read at start; false with *error when it cannot be read.
    bool addRecording(const std::string& name, const std::vector<std::string>& paths,
                      std::string* error);

    // The page's self-test runs through this; without one it is answered 503.
    void setSelfTest(SelfTestRunner runner) { mSelfTest = std::move(runner); }

    // Binds 127.0.0.1 and makes the token. False with *error when either fails.
    bool bind(std::string* error);
    int port() const { return mGuard.port(); }
    const std::string& token() const { return mGuard.token(); }
    // "http://127.0.0.1:PORT/?token=..."
    std::string address() const;

    // Serves until stop() (from any thread or a signal's helper thread).
    void serve();
    void stop();

  private:
    void addRoutes();
    std::shared_ptr<const Recording> recording(const std::string& id) const;

    ViewerSettings mSettings;
    LiveFeed* mLive;
    ConfigurationDescriber mDescribe;
    SelfTestRunner mSelfTest;
    TuningView mTuning;
    AccessGuard mGuard;
    std::unique_ptr<httplib::Server> mServer;

    mutable std::mutex mLock;
    std::vector<std::shared_ptr<const Recording>> mRecordings;  // guarded by mLock
};

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_VIEWERSERVER_H
