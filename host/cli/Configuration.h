/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A controller configuration as the client compares, saves and loads it: named parameter
 * values and the controller's checksum, read from the running controller or from a file:
 *
 *   - a configuration file of the client's (config save), readable JSON:
 *       {"format":"panelsquire-configuration","version":1,"configChecksum":3532083416,
 *        "savedAt":"2026-12-24T07:40:00Z","parameters":{"rows":32,...}}
 *     configChecksum is the controller's CRC-32 of its block for these parameters;
 *   - a configuration map (config show, the configuration directory's files): a parameter
 *     left out takes its default, as the controller reads such a file;
 *   - a parameter block (config get --out): named through the controller's parameter table;
 *   - a recording: the parameter block of its configuration packet.
 */

#ifndef PANELSQUIRE_HOST_CLI_CONFIGURATION_H
#define PANELSQUIRE_HOST_CLI_CONFIGURATION_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace panelsquire {
namespace cli {

constexpr const char* kConfigurationFormat = "panelsquire-configuration";
constexpr int kConfigurationVersion = 1;

// What the controller says of each parameter (its debug command listParams).
struct ParameterInfo {
    uint32_t index = 0;  // place in the parameter block
    int64_t min = 0;
    int64_t max = 0;
    int64_t defaultValue = 0;
    int64_t value = 0;
};
using ParameterTable = std::map<std::string, ParameterInfo>;

struct Configuration {
    std::string source;  // what it was read from, for messages
    std::map<std::string, int64_t> parameters;
    bool hasChecksum = false;
    uint32_t checksum = 0;
};

// The parameters of a block of this version and count, as the controller documents them,
// so that a block or a recording is named without a controller to ask; false for a layout
// this client does not know.
bool knownBlockLayout(uint16_t version, uint16_t count, ParameterTable* table);

// Whether reading path needs the controller's parameter table (a block or a recording of a
// layout the client does not know, or a map that leaves parameters out); false for a file
// that cannot be read at all.
bool needsParameterTable(const std::string& path);

// Reads path as one of the forms above; table names a block's parameters and gives a map's
// defaults (null when the controller could not be asked). False, with why, for a file that
// is none of them or does not fit the table.
bool readConfiguration(const std::string& path, const ParameterTable* table,
                       Configuration* configuration, std::string* why);

// The configuration file's text (version kConfigurationVersion), indented for reading.
std::string formatConfigurationFile(const Configuration& configuration, const std::string& savedAt);

// The parameters as a JSON map's text, for the controller's loadConfig.
std::string parametersAsJson(const Configuration& configuration);

struct Difference {
    std::string name;
    bool inA = false;
    bool inB = false;
    int64_t a = 0;
    int64_t b = 0;
};

// Every parameter whose value differs, or that only one of them has, by name.
std::vector<Difference> compareConfigurations(const Configuration& a, const Configuration& b);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_CONFIGURATION_H
