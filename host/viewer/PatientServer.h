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
 *     so that busy pages take turns with connections waiting for a thread.
 *
 * Serving, routing and handlers are httplib's; only the reading of the socket is its own.
 */

#ifndef PANELSQUIRE_HOST_VIEWER_PATIENTSERVER_H
#define PANELSQUIRE_HOST_VIEWER_PATIENTSERVER_H

#include <httplib.h>

#include <chrono>

namespace panelsquire {
namespace viewer {

struct ConnectionLimits {
    std::chrono::milliseconds requestReadTime{3000};
    std::chrono::milliseconds keepAliveIdle{1000};
    std::chrono::milliseconds connectionLifetime{20000};
    std::chrono::milliseconds writeTimeout{5000};
};

class PatientServer : public httplib::Server {
  public:
    explicit PatientServer(ConnectionLimits limits = ConnectionLimits()) : mLimits(limits) {}

  private:
    bool process_and_close_socket(socket_t sock) override;

    const ConnectionLimits mLimits;
};

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_PATIENTSERVER_H
