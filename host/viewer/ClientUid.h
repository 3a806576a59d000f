/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Which user holds the other end of a loopback TCP connection, as the kernel's socket table
 * (sock_diag) tells it: on loopback every client has the same address, so its uid is what
 * tells one client from another.
 */

#ifndef PANELSQUIRE_HOST_VIEWER_CLIENTUID_H
#define PANELSQUIRE_HOST_VIEWER_CLIENTUID_H

#include <cstdint>

namespace panelsquire {
namespace viewer {

// The uid of the process that owns the client's socket of the accepted connection fd; -1
// where the table cannot tell (no sock_diag in the kernel, a client already gone).
int64_t clientUid(int fd);

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_CLIENTUID_H
