/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/scenario/Script.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

namespace glintPad {
namespace emulator {

namespace {

using rapidjson::Value;

// Turns JSON text into a Script and plays it back as contacts per frame. parseScript finds the
// strokes in one of three layouts and hands each to parseStroke, which sets defaults by type and
// then lets readNumber and requireNumber overwrite them with checked values. The first problem
// ends the parse with a reason in why, and the caller's script is written only on success.
// ScriptSource then owns a script: contactsAt and finishedAt both take their time from msAt, which
// works it out from the frame number without stored progress.
struct TypeName {
    const char* name;
    StrokeType type;
};
constexpr TypeName kTypes[] = {{"tap", StrokeType::kTap},
                               {"hold", StrokeType::kHold},
                               {"swipe", StrokeType::kSwipe},
                               {"pinch", StrokeType::kPinch},
                               {"palm", StrokeType::kPalm}};

// One list serves all stroke types: a key not in it is refused, so a misspelt optional key is
// reported rather than silently replaced by its default.
constexpr const char* kKnownKeys[] = {"type", "at",       "ms",     "x",     "y",
                                      "toX",  "toY",      "fromSpan", "toSpan", "angle",
                                      "strength", "size", "kind"};

// Reads an optional number held to low..high; a missing key leaves *out as it is.
bool readNumber(const Value& stroke, const char* key, double low, double high, double* out,
                std::string* why) {
    auto it = stroke.FindMember(key);
    if (it == stroke.MemberEnd()) return true;
    if (!it->value.IsNumber()) {
        *why = std::string(key) + " is not a number";
        return false;
    }
    const double value = it->value.GetDouble();
    if (!std::isfinite(value) || value < low || value > high) {
        *why = std::string(key) + " is outside " + std::to_string(low) + ".." +
               std::to_string(high);
        return false;
    }
    *out = value;
    return true;
}

bool requireNumber(const Value& stroke, const char* key, double low, double high, double* out,
                   std::string* why) {
    // readNumber takes a missing key as success, so presence has to be checked first.
    if (!stroke.HasMember(key)) {
        *why = std::string(key) + " is missing";
        return false;
    }
    return readNumber(stroke, key, low, high, out, why);
}

bool parseStroke(const Value& v, Stroke* s, std::string* why) {
    if (!v.IsObject()) {
        *why = "is not an object";
        return false;
    }
    for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
        const std::string key = it->name.GetString();
        if (std::none_of(std::begin(kKnownKeys), std::end(kKnownKeys),
                         [&](const char* k) { return key == k; })) {
            *why = "has an unknown key " + key;
            return false;
        }
    }
    auto type = v.FindMember("type");
    if (type == v.MemberEnd() || !type->value.IsString()) {
        *why = "type (tap, hold, swipe, pinch or palm) is missing";
        return false;
    }
    const std::string name = type->value.GetString();
    auto known = std::find_if(std::begin(kTypes), std::end(kTypes),
                              [&](const TypeName& t) { return name == t.name; });
    if (known == std::end(kTypes)) {
        *why = "type " + name + " is none of tap, hold, swipe, pinch, palm";
        return false;
    }
    s->type = known->type;
    const bool palm = s->type == StrokeType::kPalm;
    s->kind = palm ? ContactKind::kPalm : ContactKind::kFinger;
    auto kind = v.FindMember("kind");
    // A kind must suit the type: a palm accepts only "palm", which passes all three branches and
    // keeps the value set above, and other types accept "finger" or "weak".
    if (kind != v.MemberEnd()) {
        const std::string k = kind->value.IsString() ? kind->value.GetString() : "";
        if (k == "finger" && !palm) {
            s->kind = ContactKind::kFinger;
        } else if (k == "weak" && !palm) {
            s->kind = ContactKind::kWeak;
        } else if (k != "palm" || !palm) {
            *why = palm ? "kind of a palm can only be palm" : "kind is neither finger nor weak";
            return false;
        }
    }
    // Comes after the kind is settled, since a weak contact defaults to 150 instead of 900.
    // Defaults must be in place before the reads below, which leave a field alone when its key is
    // missing.
    s->strength = palm ? kDefaultPalmStrength
                       : (s->kind == ContactKind::kWeak ? kDefaultWeakStrength : kDefaultStrength);
    s->sigma = palm ? kDefaultPalmSigma : kDefaultSigma;
    switch (s->type) {
        case StrokeType::kTap:
            s->durationMs = kDefaultTapMs;
            break;
        case StrokeType::kHold:
            s->durationMs = 0;
            break;
        case StrokeType::kSwipe:
        case StrokeType::kPinch:
            s->durationMs = kDefaultSwipeMs;
            break;
        case StrokeType::kPalm:
            s->durationMs = kDefaultPalmMs;
            break;
    }
    // Positions run from -64 to 320, so a stroke can start or end off the panel.
    const double low = -kPositionMargin;
    const double high = 256 + kPositionMargin;
    // A duration of 0 means no end to lengthMs, so only a hold or a palm may ask for it; the
    // others need at least 1 ms.
    const double minMs = s->type == StrokeType::kHold || s->type == StrokeType::kPalm ? 0 : 1;
    bool ok = readNumber(v, "at", 0, kMaxScriptMs, &s->startMs, why) &&
              readNumber(v, "ms", minMs, kMaxScriptMs, &s->durationMs, why) &&
              requireNumber(v, "x", low, high, &s->x, why) &&
              requireNumber(v, "y", low, high, &s->y, why) &&
              readNumber(v, "strength", 0, 65535, &s->strength, why) &&
              readNumber(v, "size", 0.1, kMaxSigma, &s->sigma, why);
    if (ok && s->type == StrokeType::kSwipe) {
        ok = requireNumber(v, "toX", low, high, &s->toX, why) &&
             requireNumber(v, "toY", low, high, &s->toY, why);
    }
    if (ok && s->type == StrokeType::kPinch) {
        ok = requireNumber(v, "fromSpan", 0, high, &s->fromSpan, why) &&
             requireNumber(v, "toSpan", 0, high, &s->toSpan, why) &&
             readNumber(v, "angle", -360, 360, &s->angleDegrees, why);
    }
    return ok;
}

}  // namespace

// One endless stroke makes the whole result 0, whatever the others do; an empty script gives 0
// too. Strokes ending at 100 and 600 ms give 600.
double Script::lengthMs() const {
    double end = 0;
    for (const Stroke& s : strokes) {
        if (s.durationMs <= 0) return 0;
        end = std::max(end, s.endMs());
    }
    return end;
}

int parseScript(const std::string& json, Script* script, std::string* why) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError()) {
        *why = std::string("the script is no JSON: ") +
               rapidjson::GetParseError_En(doc.GetParseError()) + " at byte " +
               std::to_string(doc.GetErrorOffset());
        return -EINVAL;
    }
    Script parsed;
    const Value* strokes = &doc;
    // Only an object with a strokes key is a wrapper. Without that key the object is read as one
    // stroke, so {"loop": true} alone is refused there for the unknown key loop.
    if (doc.IsObject() && doc.HasMember("strokes")) {
        for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
            const std::string key = it->name.GetString();
            if (key != "strokes" && key != "loop") {
                *why = "the script has an unknown key " + key;
                return -EINVAL;
            }
        }
        auto loop = doc.FindMember("loop");
        if (loop != doc.MemberEnd()) {
            if (!loop->value.IsBool()) {
                *why = "loop is not true or false";
                return -EINVAL;
            }
            parsed.loop = loop->value.GetBool();
        }
        strokes = &doc["strokes"];
        if (!strokes->IsArray()) {
            *why = "strokes is not an array";
            return -EINVAL;
        }
    }
    if (strokes->IsObject()) {
        Stroke s;
        std::string problem;
        if (!parseStroke(*strokes, &s, &problem)) {
            *why = "the stroke " + problem;
            return -EINVAL;
        }
        parsed.strokes.push_back(s);
    } else if (strokes->IsArray()) {
        if (strokes->Size() > kMaxStrokes) {
            *why = "a script holds at most " + std::to_string(kMaxStrokes) + " strokes";
            return -EINVAL;
        }
        for (rapidjson::SizeType i = 0; i < strokes->Size(); ++i) {
            Stroke s;
            std::string problem;
            if (!parseStroke((*strokes)[i], &s, &problem)) {
                *why = "stroke " + std::to_string(i) + " " + problem;
                return -EINVAL;
            }
            parsed.strokes.push_back(s);
        }
    } else {
        *why = "the script is neither an object nor an array of strokes";
        return -EINVAL;
    }
    *script = std::move(parsed);
    return 0;
}

ScriptSource::ScriptSource(Script script, uint64_t originFrame, uint32_t rateHz, uint16_t firstId)
    : mScript(std::move(script)),
      mOrigin(originFrame),
      mRateHz(std::max<uint32_t>(rateHz, 1)),
      mFirstId(firstId) {}

double ScriptSource::msAt(uint64_t frameNumber) const {
    // The subtraction below is unsigned, so an earlier frame would wrap to a huge time; -1 instead
    // lies before any parsed start, which is at least 0.
    if (frameNumber < mOrigin) return -1;
    // With the start at frame 100 and 120 Hz, frame 220 is at 1000 ms. The constructor raises a
    // rate of 0 to 1, so the divisor is never 0.
    const double ms = double(frameNumber - mOrigin) * 1000.0 / mRateHz;
    const double length = mScript.lengthMs();
    // fmod by 0 gives no number, so a script without a length plays straight on. With a length of
    // 600 ms, 1350 ms becomes 150.
    if (mScript.loop && length > 0) return std::fmod(ms, length);
    return ms;
}

void ScriptSource::contactsAt(uint64_t frameNumber, uint64_t, std::vector<Contact>* out) {
    const double ms = msAt(frameNumber);
    for (size_t i = 0; i < mScript.strokes.size(); ++i) {
        // Ids follow the stroke's place in the script, with two kept for each: from 16, stroke 3
        // gets 22 and leaves 23 for a second contact.
        mScript.strokes[i].contactsAt(ms, static_cast<uint16_t>(mFirstId + 2 * i), out);
    }
}

// Before the start msAt is -1, below any length, so a script still to come is not finished.
bool ScriptSource::finishedAt(uint64_t frameNumber) const {
    const double length = mScript.lengthMs();
    if (mScript.loop || length <= 0) return false;
    return msAt(frameNumber) >= length;
}

}  // namespace emulator
}  // namespace glintPad
