/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the tuning subcommands (noise, snr, retune, sweep, compare) share: reading a recording
 * through the tuning library with its refusal reported, and a JSON object to fill. Each
 * subcommand's own file declares its options, calls the library and presents what it answers;
 * pictures come from cli/drawing/.
 */

#ifndef PANELSQUIRE_HOST_CLI_TUNING_TUNINGREPORT_H
#define PANELSQUIRE_HOST_CLI_TUNING_TUNINGREPORT_H

#include <tuning/TuningAnalysis.h>

#include <string>
#include <vector>

#include "cli/tuning/TuningJson.h"

namespace panelsquire {
namespace cli {

// Reports a refusal: {"ok":false,"error":WHY} under --json, "panelsquire COMMAND: WHY" on
// stderr otherwise. Answers status.
int refuseTuning(const char* command, bool json, const std::string& why, int status);

// Loads files as one recording; false after reporting why.
bool loadForTuning(const char* command, bool json, const std::vector<std::string>& files,
                   tuning::Recording* recording);

// "r3c4": a node by its row and column.
std::string nodeName(const tuning::Recording& recording, size_t node);
std::string nodeName(uint16_t columns, size_t node);

// Prints a finished JSON object and a newline.
void printJson(const rapidjson::StringBuffer& buffer);

// NAME=V, V a whole number; false with why.
bool parseSetting(const std::string& text, std::string* name, int64_t* value, std::string* why);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_TUNING_TUNINGREPORT_H
