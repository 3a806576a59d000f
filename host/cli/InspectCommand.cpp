/*
 * Copyright 2026 The PanelSquire Authors
 *
 * inspect: one summary per recording, read with the recording format library. A rolling
 * log's segments given together are one recording. Needs no service.
 */

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <recordingformat/RecordingReader.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/InspectCommand.h"
#include "cli/Output.h"

namespace panelsquire {
namespace cli {

namespace {

using recordingformat::RecordingSummary;

// Summarises recordings and reports them as text or JSON. inspectRecordings groups the files, lets
// inspectOne turn each group into an Inspection, and only then prints, so one JSON document can
// hold them all. An Inspection keeps the reader's result apart from whether the data looks like a
// recording, because a damaged file can still have a summary worth showing. whole() combines the
// two and decides the exit code.
struct Inspection {
    std::vector<std::string> files;
    RecordingSummary summary;
    int result = 0;
    bool isRecording = false;
    std::string problem;  // why it is not a recording, or why it is not whole
};

// The end packet's count is preferred when there is one; a recording cut short has none, so the
// summary's lastDropped stands in.
uint64_t lostByLogger(const RecordingSummary& s) {
    return s.hasEnd ? s.end.framesDropped : s.lastDropped;
}

// Does not fail itself: trouble ends up in result and problem, so one bad file does not keep the
// others from being reported.
Inspection inspectOne(const std::vector<std::string>& files) {
    Inspection in;
    in.files = files;
    in.result = recordingformat::summarizeRecording(files, &in.summary);
    const RecordingSummary& s = in.summary;
    // Either one is enough. A segment may have frames but no configuration packet, and a recording
    // may have its configuration but no frame yet.
    in.isRecording = s.hasConfiguration || s.frames > 0;
    // The order matters: a read error explains an empty or unrecognised summary, so it is named
    // before those. -EBADMSG comes ahead of the other errors because the summary then says where
    // the data is bad.
    if (in.result == -EBADMSG) {
        in.problem = s.problem.what + " at byte " + std::to_string(s.problem.offset) + " of " +
                     s.problem.file;
    } else if (in.result < 0) {
        in.problem = strerror(-in.result);
    } else if (s.packets == 0) {
        in.problem = "the file is empty";
    } else if (!in.isRecording) {
        in.problem = "it holds no configuration packet and no frame";
    }
    return in;
}

// A marker's text as a terminal may show it: its control bytes as \xNN, so a file cannot
// move the cursor or change the terminal's state.
std::string shownText(const std::string& text) {
    std::string shown;
    // Unsigned, since where char is signed a byte from 0x80 up would be negative and pass for a
    // control byte. As it is, those bytes go through unchanged and UTF-8 text stays readable.
    for (unsigned char c : text) {
        // The backslash is escaped too, so that text which merely spells out \x1b shows as \x5cx1b
        // and cannot be mistaken for an escaped control byte.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// Gaps, lost frames or a missing end packet do not count against a recording here; they are
// reported but leave the exit code alone.
bool whole(const Inspection& in) {
    return in.result == 0 && in.isRecording;
}

// Writes one object into the array that the caller has opened. Keys whose values would mean
// nothing are left out instead of being written as zero, so a reader must expect them to be
// absent.
void writeJson(const Inspection& in, rapidjson::Writer<rapidjson::StringBuffer>* w) {
    const RecordingSummary& s = in.summary;
    w->StartObject();
    w->Key("files");
    w->StartArray();
    for (const std::string& file : in.files) w->String(file.c_str());
    w->EndArray();
    w->Key("recording");
    w->Bool(in.isRecording);
    w->Key("ok");
    w->Bool(whole(in));
    if (!in.problem.empty()) {
        w->Key("problem");
        w->String(in.problem.c_str());
    }
    w->Key("packets");
    w->Uint64(s.packets);
    w->Key("bytes");
    w->Uint64(s.bytes);
    w->Key("frames");
    w->Uint64(s.frames);
    // The shape, rates and checksum come from frames, so without one there is nothing to fill
    // these keys with.
    if (s.frames > 0) {
        w->Key("rows");
        w->Uint(s.firstHeader.rows);
        w->Key("columns");
        w->Uint(s.firstHeader.columns);
        w->Key("dataKind");
        w->String(recordingformat::dataKindName(s.firstHeader.kind));
        w->Key("signed");
        w->Bool(s.firstHeader.nodesSigned);
        w->Key("kindChanged");
        w->Bool(s.kindVaries);
        w->Key("firstFrame");
        w->Uint64(s.firstFrame);
        w->Key("lastFrame");
        w->Uint64(s.lastFrame);
        w->Key("reportRateHz");
        w->Double(recordingformat::measuredRateHz(s));
        w->Key("durationSeconds");
        w->Double(recordingformat::durationSeconds(s));
        w->Key("configChecksum");
        w->Uint(s.firstHeader.configChecksum);
        w->Key("configChanges");
        w->Uint64(s.checksumChanges);
        w->Key("configChangedAtFrames");
        w->StartArray();
        // This list can be shorter than configChanges, so the count should be taken from that key
        // and not from the array's length.
        for (uint64_t number : s.checksumChangeFrames) w->Uint64(number);
        w->EndArray();
    }
    if (s.hasConfiguration && s.configurationFields.hasMetadata) {
        w->Key("configuredRateHz");
        w->Uint(s.configurationFields.decoded.reportRateHz);
    }
    w->Key("gaps");
    w->Uint64(s.gaps);
    w->Key("missingFrames");
    w->Uint64(s.missingFrames);
    w->Key("lostByLogger");
    w->Uint64(lostByLogger(s));
    // The logger's own totals are known from the end packet alone; without it the keys are absent,
    // where the text report says "unknown".
    if (s.hasEnd) {
        w->Key("writeErrors");
        w->Uint(s.end.writeErrors);
        w->Key("framesWritten");
        w->Uint64(s.end.framesWritten);
    }
    w->Key("unknownPackets");
    w->Uint64(s.unknownPackets);
    w->Key("truthPackets");
    w->Uint64(s.truthPackets);
    w->Key("statePackets");
    w->Uint64(s.statePackets);
    w->Key("markers");
    w->StartArray();
    for (const recordingformat::Marker& m : s.markers) {
        w->StartObject();
        w->Key("frame");
        w->Uint64(m.frameNumber);
        w->Key("text");
        // The length is passed so that a zero byte inside the text does not cut it off. Control
        // bytes need no shownText here, as the JSON writer escapes them.
        w->String(m.text.c_str(), static_cast<rapidjson::SizeType>(m.text.size()));
        w->EndObject();
    }
    w->EndArray();
    w->Key("ended");
    // True only when the end packet is also the last one. One with packets after it gives false
    // here, though writeErrors and framesWritten are still written.
    w->Bool(s.hasEnd && s.endIsLast);
    w->EndObject();
}

// Needs at least one file in the Inspection, as the heading uses the first name and, for several
// segments, the last.
void printText(const Inspection& in) {
    const RecordingSummary& s = in.summary;
    std::string name = in.files.front();
    if (in.files.size() > 1) {
        name += " .. " + in.files.back() + " (" + std::to_string(in.files.size()) + " segments)";
    }
    printf("%s\n", name.c_str());
    // inspectOne gives a problem to each file that is not a recording, so there is a reason to
    // print, and the remaining lines would only show empty values.
    if (!in.isRecording) {
        printf("  not a recording: %s\n", in.problem.c_str());
        return;
    }
    if (s.frames > 0) {
        printf("  panel:          %u x %u nodes (rows x columns), %s%s\n", s.firstHeader.rows,
               s.firstHeader.columns, recordingformat::dataKindName(s.firstHeader.kind),
               s.kindVaries ? ", the kind changes mid-way" : "");
        printf("  report rate:    %.1f Hz measured", recordingformat::measuredRateHz(s));
        // The configured rate stands beside the measured one for comparison, and only when the
        // configuration packet carried metadata.
        if (s.hasConfiguration && s.configurationFields.hasMetadata) {
            printf(" (%u Hz configured)", s.configurationFields.decoded.reportRateHz);
        }
        printf("\n  duration:       %.2f s\n", recordingformat::durationSeconds(s));
        printf("  frames:         %" PRIu64 " (numbers %" PRIu64 "..%" PRIu64 ")\n", s.frames,
               s.firstFrame, s.lastFrame);
    } else {
        printf("  frames:         0\n");
    }
    if (s.gaps == 0) {
        printf("  gaps:           none\n");
    } else {
        printf("  gaps:           %" PRIu64 ", %" PRIu64 " frames missing\n", s.gaps,
               s.missingFrames);
    }
    printf("  lost by logger: %" PRIu64 "\n", lostByLogger(s));
    if (s.hasEnd) {
        printf("  write errors:   %u\n", s.end.writeErrors);
    } else {
        printf("  write errors:   unknown (no end packet)\n");
    }
    if (s.frames > 0) {
        printf("  configuration:  checksum 0x%08x, ", s.firstHeader.configChecksum);
        if (s.checksumChanges == 0) {
            printf("the same in every frame\n");
        } else {
            printf("changed %" PRIu64 " times mid-way, at frame", s.checksumChanges);
            if (s.checksumChangeFrames.size() > 1) printf("s");
            for (size_t i = 0; i < s.checksumChangeFrames.size(); ++i) {
                printf("%s %" PRIu64, i == 0 ? "" : ",", s.checksumChangeFrames[i]);
            }
            // The summary may list fewer frames than there were changes; the dots show that the
            // list is not complete.
            if (s.checksumChanges > s.checksumChangeFrames.size()) printf(", ...");
            printf("\n");
        }
    }
    if (!s.hasConfiguration) printf("  configuration packet: missing\n");
    if (s.truthPackets > 0) {
        printf("  truth:          %" PRIu64 " frames say what touched the panel\n",
               s.truthPackets);
    }
    if (s.statePackets > 0) {
        printf("  pipeline state: %" PRIu64 " packets to re-run from\n", s.statePackets);
    }
    printf("  markers:        %zu\n", s.markers.size());
    for (const recordingformat::Marker& m : s.markers) {
        printf("    frame %" PRIu64 ": %s\n", m.frameNumber, shownText(m.text).c_str());
    }
    // Three cases: an end packet in last place, one that other packets follow, and none. The last
    // is normal for a rotated segment, so it is not called broken.
    if (s.hasEnd && s.endIsLast) {
        printf("  end packet:     yes\n");
    } else if (s.hasEnd) {
        printf("  end packet:     yes, but packets follow it\n");
    } else {
        printf("  end packet:     no (cut: a rotated segment, or the recording never closed)\n");
    }
    // Reached only for a recording that was recognised, so a problem here means that reading
    // stopped on an error and the figures above cover what the summary holds.
    if (!in.problem.empty()) printf("  broken:         %s\n", in.problem.c_str());
}

}  // namespace

int inspectRecordings(const InspectOptions& options) {
    bool allWhole = true;
    std::vector<Inspection> inspections;
    for (const auto& files : recordingformat::groupRecordings(recordingformat::withRollingLogSegments(options.files))) {
        inspections.push_back(inspectOne(files));
        // Each group is inspected before the flag is updated, so a bad recording early on does not
        // skip the later ones.
        allWhole = allWhole && whole(inspections.back());
    }
    if (options.json) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartObject();
        writer.Key("recordings");
        writer.StartArray();
        for (const Inspection& in : inspections) writeJson(in, &writer);
        writer.EndArray();
        writer.Key("ok");
        // The outer flag covers all the recordings and matches the exit code; each object in the
        // array has its own.
        writer.Bool(allWhole);
        writer.EndObject();
        printf("%s\n", buffer.GetString());
    } else {
        for (size_t i = 0; i < inspections.size(); ++i) {
            if (i > 0) printf("\n");
            printText(inspections[i]);
        }
    }
    // Pushes the report out before the exit code is returned.
    fflush(stdout);
    return allWhole ? kExitOk : kExitFailed;
}

void addInspectCommand(CommandLine& line) {
    // Shared with the callback, which runs after this function has returned and reads the files
    // that the parser stored here.
    auto options = std::make_shared<InspectOptions>();
    CLI::App* command =
            line.addCommand(line.app(), "inspect", "summarise recordings (no service needed)",
                            [options](const GlobalOptions& global) {
                                options->json = global.json;
                                return inspectRecordings(*options);
                            });
    command->footer(
            "Summarises each recording: panel shape, data kind, measured report rate,\n"
            "duration, frames, gaps, frames lost, write errors, configuration checksum and\n"
            "the end packet. A rolling log's segments given together are one recording.\n"
            "Exits 1 when a file is not a whole recording.");
    command->add_option("FILE", options->files, "recordings")->required();
}

}  // namespace cli
}  // namespace panelsquire
