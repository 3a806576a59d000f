/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the command line hands the library as text: sweep axes, and the limits a retune must
 * keep with the figures they are checked against.
 */

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "tuning/TuningAnalysis.h"

namespace tuning {

namespace {

// Turns command-line text into sweep axes and requirements, and looks up the figure a requirement
// is held against. Each parser splits the text at its separators, checks the parts and writes its
// output only once everything holds, so a refusal leaves the caller's value alone and explains
// itself in why. A requirement goes through parseRequirement first, and its name then selects the
// figure in requirementFigure.
bool parseWhole(const std::string& text, int64_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(text.c_str(), &end, 10);
    // Anything left after the digits, as in 12x, is refused, and so is a number too large for the
    // type, which strtoll reports through errno alone. That is why errno is cleared before the
    // call.
    if (*end != '\0' || errno != 0) return false;
    *value = v;
    return true;
}

// Each name here has a branch in requirementFigure. A new requirement needs both, as well as a
// place in the message parseRequirement gives for an unknown name.
const char* const kRequirementNames[] = {"misses",  "ghosts",         "idSwitches",
                                         "latency", "positionError",  "gained",
                                         "lost",    "differingFrames"};

}  // namespace

bool parseRequirement(const std::string& text, Requirement* requirement, std::string* why) {
    const size_t equals = text.find('=');
    // Refuses a missing separator, an empty name and an empty limit, so both substrings taken
    // below hold at least one character.
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
        *why = text + " is no NAME=LIMIT";
        return false;
    }
    const std::string name = text.substr(0, equals);
    if (std::find(std::begin(kRequirementNames), std::end(kRequirementNames), name) ==
        std::end(kRequirementNames)) {
        *why = "no requirement " + name +
               " (misses, ghosts, idSwitches, latency, positionError, gained, lost, "
               "differingFrames)";
        return false;
    }
    const std::string number = text.substr(equals + 1);
    char* end = nullptr;
    const double limit = strtod(number.c_str(), &end);
    // Written as a negated comparison so that a NaN, which strtod accepts as text, is refused
    // along with negative limits.
    if (end == number.c_str() || *end != '\0' || !(limit >= 0)) {
        *why = number + " is no limit (a number, 0 or more)";
        return false;
    }
    requirement->name = name;
    requirement->limit = limit;
    return true;
}

bool requirementFigure(const RetuneResult& result, const std::string& name, double* figure,
                       std::string* why) {
    const TruthScore& s = result.newScore;
    const TrackDifference& d = result.difference;
    // The first three figures come from the difference between the tracks and need no truth.
    // Misses and ghosts use truth when there is some and otherwise fall back on lost and gained,
    // so the branches that read the score must stay below the check for truth.
    if (name == "gained") {
        *figure = double(d.gained);
    } else if (name == "lost") {
        *figure = double(d.lost);
    } else if (name == "differingFrames") {
        *figure = double(d.differingFrames.size());
    } else if (!result.hasTruth && (name == "misses" || name == "ghosts")) {
        // Against the recording's own touches: a lost touch is a miss, a gained one a ghost.
        *figure = double(name == "misses" ? d.lost : d.gained);
    } else if (!result.hasTruth) {
        *why = name + " needs a recording with truth";
        return false;
    } else if (name == "misses") {
        *figure = double(s.missed);
    } else if (name == "ghosts") {
        *figure = double(s.ghosts);
    } else if (name == "idSwitches") {
        *figure = double(s.idSwitches);
    } else if (name == "latency") {
        *figure = s.latencyMeanFrames;
    } else if (name == "positionError") {
        *figure = s.positionErrorMean;
    } else {
        *why = "no requirement " + name;
        return false;
    }
    return true;
}

bool parseSweepAxis(const std::string& text, SweepAxis* axis, std::string* why) {
    const size_t equals = text.find('=');
    // For touchThreshold=100:300:50 the separators are at 14, 18 and 22, which leaves 100, 300 and
    // 50 between them. The search for colons starts at the equals sign, so a colon in the name is
    // not taken for a separator.
    const size_t first = text.find(':', equals == std::string::npos ? 0 : equals);
    // A missing first colon is passed on as npos; adding 1 to it would wrap to 0 and search from
    // the start. A third colon stays in the STEP text, where parseWhole refuses it.
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (equals == std::string::npos || equals == 0 || second == std::string::npos) {
        *why = text + " is no NAME=FROM:TO:STEP";
        return false;
    }
    SweepAxis out;
    out.name = text.substr(0, equals);
    if (!parseWhole(text.substr(equals + 1, first - equals - 1), &out.from) ||
        !parseWhole(text.substr(first + 1, second - first - 1), &out.to) ||
        !parseWhole(text.substr(second + 1), &out.step)) {
        *why = text + ": FROM, TO and STEP are whole numbers";
        return false;
    }
    // FROM equal to TO is allowed and describes a single value. The name is not checked against
    // the known parameters here.
    if (out.step <= 0 || out.from > out.to) {
        *why = text + ": STEP must be above 0 and FROM at most TO";
        return false;
    }
    *axis = out;
    return true;
}

}  // namespace tuning
