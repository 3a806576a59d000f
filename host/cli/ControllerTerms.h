/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the controller takes, as the client tells its user: the events of sendEvent, the
 * types of getConfigDataEx and the data kinds of a recording (docs/controller.md documents
 * them). The service's calls answer only a code for these; the client names the choices.
 */

#ifndef PANELSQUIRE_HOST_CLI_CONTROLLERTERMS_H
#define PANELSQUIRE_HOST_CLI_CONTROLLERTERMS_H

#include <cstdint>
#include <string>

namespace panelsquire {
namespace cli {

constexpr int32_t kEventScreen = 1;
constexpr int32_t kEventInjectTouch = 4;

// "1 screen (0 off, 1 on), 2 charger (...), ...", on one line.
std::string eventList();
// One event a line, for help.
std::string eventTable();
// "configuration:runtime:algologmeta, configuration:runtime:params, ..."
std::string configurationTypeList();
// "raw, baseline, delta"
std::string dataKindList();

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_CONTROLLERTERMS_H
