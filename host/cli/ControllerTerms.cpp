/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/ControllerTerms.h"

#include <recordingformat/Packets.h>

namespace panelsquire {
namespace cli {

namespace {

// Turns two fixed tables and the recording library's data kind names into the texts shown in help
// and hints. eventList and eventTable walk the same table, so a row added there appears in both.
// The tables only describe: no value is checked against them here.
struct EventTerm {
    int32_t event;
    const char* name;
    const char* value;
};

constexpr EventTerm kEvents[] = {
        {kEventScreen, "screen", "0 off, 1 on"},
        {2, "charger", "0 disconnected, 1 connected"},
        {3, "glove mode", "0 off, 1 on"},
        {kEventInjectTouch, "inject touch", "(column << 16) | row, in nodes"},
        {5, "clear touches", "0"},
};

constexpr const char* kConfigurationTypes[] = {
        "configuration:runtime:algologmeta",
        "configuration:runtime:params",
        "configuration:factory:defaults",
        "configuration:host:recordings",
};

}  // namespace

std::string eventList() {
    std::string text;
    for (const EventTerm& term : kEvents) {
        // The separator goes in front of every entry but the first, so none trails at the end.
        if (!text.empty()) text += ", ";
        text += std::to_string(term.event) + " " + term.name + " (" + term.value + ")";
    }
    return text;
}

std::string eventTable() {
    std::string text;
    for (const EventTerm& term : kEvents) {
        text += "  " + std::to_string(term.event) + " " + term.name + ": B is " + term.value + "\n";
    }
    return text;
}

std::string configurationTypeList() {
    std::string text;
    for (const char* type : kConfigurationTypes) {
        // addControllerCommands splits this text at the same comma and space for its help, so
        // change both together and keep that pair out of the type names.
        if (!text.empty()) text += ", ";
        text += type;
    }
    return text;
}

std::string dataKindList() {
    using recordingformat::DataKind;
    // The leading std::string makes the + operators join strings; two character pointers cannot be
    // added.
    return std::string(dataKindName(DataKind::kRaw)) + ", " + dataKindName(DataKind::kBaseline) +
           ", " + dataKindName(DataKind::kDelta);
}

}  // namespace cli
}  // namespace panelsquire
