/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The viewer's HTTP server with its connections held to time, so that slow or idle clients
 * cannot take every thread (the token is checked only once a request has been read):
 *
 *   - every read of one request, its head and body, must be done within kRequestReadTime of
 *     its first byte being awaited; a client that trickles bytes is cut off then;
 *   - a kept-alive connection idle for kKeepAliveIdle between requests is closed;
 *   - a connection is closed after the request that finds it open for kConnectionLifetime,
 *     so that busy pages take turns with connections waiting for a thread;
 *   - another user than the viewer's own holds at most foreignConnections threads at once (on
 *     loopback the uid is what tells clients apart, ClientUid.h); more are closed unread, so
 *     another user's many slow connections leave the rest of the pool to the viewer's user.
 *
 * Serving, routing and handlers are httplib's; only the reading of the socket is its own.
 */

#ifndef PANELSQUIRE_HOST_VIEWER_PATIENTSERVER_H
#define PANELSQUIRE_HOST_VIEWER_PATIENTSERVER_H

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

namespace panelsquire {
namespace viewer {

struct ConnectionLimits {
    std::chrono::milliseconds requestReadTime{3000};
    std::chrono::milliseconds keepAliveIdle{1000};
    std::chrono::milliseconds connectionLifetime{20000};
    std::chrono::milliseconds writeTimeout{5000};
    // A browser opens up to six connections to a host.
    size_t foreignConnections = 8;
};

class PatientServer : public httplib::Server {
  public:
    explicit PatientServer(ConnectionLimits limits = ConnectionLimits());

  private:
    bool process_and_close_socket(socket_t sock) override;
    bool serve(socket_t sock);
    // Counts a connection of uid; false when that uid holds its most already.
    bool admit(int64_t uid);
    void release(int64_t uid);

    const ConnectionLimits mLimits;
    const int64_t mOwnUid;
    std::mutex mCountsLock;
    std::map<int64_t, size_t> mForeignCounts;  // uid -> connections being served
};

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_PATIENTSERVER_H
