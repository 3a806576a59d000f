/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Names of the result codes a client sees: the service's own codes by name, a negative code
 * (a framework errno) by its errno name.
 */

#ifndef PANELSQUIRE_HOST_CLI_RESULTNAMES_H
#define PANELSQUIRE_HOST_CLI_RESULTNAMES_H

#include <cstdint>
#include <string>

namespace panelsquire {
namespace cli {

// "RESULT_NO_RESOURCE (0x40000019)", "ENOENT (-2): No such file or directory",
// "RESULT_SUCCESS (0)", or the code in hex when it has no name.
std::string resultName(int32_t code);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_RESULTNAMES_H
