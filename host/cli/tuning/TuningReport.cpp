/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/tuning/TuningReport.h"

#include <recordingformat/RecordingReader.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace panelsquire {
namespace cli {

// Gives the tuning commands one way to load input, report refusals and print JSON. refuseTuning
// hands its status back so a caller can report and return in one statement, and loadForTuning
// reports through it, leaving callers only a status to return.
int refuseTuning(const char* command, bool json, const std::string& why, int status) {
    if (json) {
        rapidjson::StringBuffer buffer;
        JsonWriter w(buffer);
        w.StartObject();
        w.Key("ok");
        w.Bool(false);
        w.Key("error");
        w.String(why.c_str());
        w.EndObject();
        printJson(buffer);
    } else {
        fprintf(stderr, "panelsquire %s: %s\n", command, why.c_str());
    }
    return status;
}

bool loadForTuning(const char* command, bool json, const std::vector<std::string>& files,
                   tuning::Recording* recording) {
    std::string why;
    // A rolling log's name, as record and sessions print it, stands for its segments.
    if (tuning::loadRecording(recordingformat::withRollingLogSegments(files), recording, &why)) {
        return true;
    }
    // The returned status is dropped, as the caller chooses its own.
    refuseTuning(command, json, why, 1);
    return false;
}

std::string nodeName(uint16_t columns, size_t node) {
    return "r" + std::to_string(node / columns) + "c" + std::to_string(node % columns);
}

std::string nodeName(const tuning::Recording& recording, size_t node) {
    return nodeName(recording.columns, node);
}

void printJson(const rapidjson::StringBuffer& buffer) {
    printf("%s\n", buffer.GetString());
}

bool parseSetting(const std::string& text, std::string* name, int64_t* value, std::string* why) {
    const size_t equals = text.find('=');
    // Refuses an empty value here, because strtoll would read it as 0.
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
        *why = text + " is no NAME=VALUE";
        return false;
    }
    const std::string number = text.substr(equals + 1);
    char* end = nullptr;
    // strtoll reports overflow only through errno, so it is cleared first. "a=12x" fails on the
    // leftover x, and "a=b=3" fails too, as the split is at the first equals sign. Outputs stay
    // untouched on failure.
    errno = 0;
    const long long v = strtoll(number.c_str(), &end, 10);
    if (*end != '\0' || errno != 0) {
        *why = text + ": the value is no whole number";
        return false;
    }
    *name = text.substr(0, equals);
    *value = v;
    return true;
}

}  // namespace cli
}  // namespace panelsquire
