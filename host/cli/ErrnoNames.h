/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The symbolic names of errno values ("ENOENT"). The C libraries the client is built with do
 * not all name them (bionic has no strerrorname_np before API 35), so the client keeps its own
 * table of the kernel's values.
 */

#ifndef PANELSQUIRE_HOST_CLI_ERRNONAMES_H
#define PANELSQUIRE_HOST_CLI_ERRNONAMES_H

namespace panelsquire {
namespace cli {

// "ENOENT" for ENOENT; null for a value that is no errno. An alias (EWOULDBLOCK, ENOTSUP,
// EDEADLOCK) is named by the name it stands for.
const char* errnoName(int value);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_ERRNONAMES_H
