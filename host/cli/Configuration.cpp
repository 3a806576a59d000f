/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/Configuration.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <recordingformat/Layout.h>
#include <recordingformat/Packets.h>
#include <recordingformat/RecordingReader.h>
#include <zlib.h>

#include <cstring>

#include "cli/JsonText.h"
#include "cli/LocalFile.h"

namespace panelsquire {
namespace cli {

namespace {

// The parameter block as the controller documents it: magic "TCfg", u16 version, u16
// parameter count, the parameters as u32 by their index, then the CRC-32 of all before it.
constexpr uint32_t kBlockMagic = 0x67664354;
// The one version decodeBlock accepts. A table from the controller does not widen this; it only
// supplies names and indexes.
constexpr uint16_t kBlockVersion = 1;
// Four bytes of magic, two of version and two of count; the parameter with index i starts at 8 + 4
// * i.
constexpr size_t kBlockHeaderSize = 8;
// Text forms are small; a block or a head of a recording is read only as far as needed.
constexpr size_t kMaxTextBytes = 1024 * 1024;
// The decision needs only the first four bytes, so this leaves room to spare.
constexpr size_t kSniffBytes = 16;

// What the first bytes of a file say about it. kText is what remains when no magic matches, so it
// is a guess until readText has parsed the content.
enum class Form { kUnreadable, kBlock, kRecording, kText };

// Puts the bytes together by position, independent of the machine's byte order and of alignment:
// 54 43 66 67 gives 0x67664354. The casts come before the shifts so that a high last byte does not
// run into the sign bit of an int. The caller makes sure that four bytes are there.
uint32_t le32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

uint16_t le16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Tells the forms apart by their first four bytes, whatever the file is called. A file shorter
// than four bytes, even an empty one, counts as text and is turned down later by the parser.
Form formOf(const std::string& path) {
    std::vector<uint8_t> head;
    // A recording can be large: only its head decides.
    int read = readRegularFileHead(path, kSniffBytes, &head);
    if (read != 0) return Form::kUnreadable;
    if (head.size() >= 4 && le32(head.data()) == kBlockMagic) return Form::kBlock;
    // A recording is recognised by the type of its first packet, which has to be the configuration
    // packet; one that begins otherwise is taken for text.
    if (head.size() >= 4 && le32(head.data()) == recordingformat::kTypeConfiguration) {
        return Form::kRecording;
    }
    return Form::kText;
}

// Block version 1 as the controller documents it, in index order.
struct KnownParameter {
    const char* name;
    int64_t min;
    int64_t max;
    int64_t defaultValue;
};
constexpr KnownParameter kVersion1Parameters[] = {
        {"rows", 4, 64, 32},
        {"columns", 4, 64, 18},
        {"reportRateHz", 30, 480, 120},
        {"touchThreshold", 20, 4000, 200},
        {"releaseThreshold", 10, 4000, 150},
        {"noiseLevel", 0, 1000, 8},
        {"maxTouches", 1, 10, 10},
        {"scanFrequencyKhz", 50, 500, 200},
        {"baselineFilterWeight", 1, 255, 16},
        {"edgeRejectNodes", 0, 4, 1},
        {"palmRejectionArea", 0, 64, 12},
        {"noiseSeed", 0, UINT32_MAX, 1},
};

// Checks size, version and checksum before it takes any value. With a null table the names come
// from the layout built into the client; otherwise the given table decides which index belongs to
// which name.
bool decodeBlock(const std::vector<uint8_t>& block, const ParameterTable* table,
                 Configuration* configuration, std::string* why) {
    // At least 12 bytes, header and checksum, must be there before anything is read at a fixed
    // offset. This also keeps the subtraction for covered from wrapping around.
    if (block.size() < kBlockHeaderSize + 4 || le32(block.data()) != kBlockMagic) {
        *why = "not a parameter block";
        return false;
    }
    const uint16_t version = le16(block.data() + 4);
    const uint16_t count = le16(block.data() + 6);
    ParameterTable known;
    if (table == nullptr) {
        if (!knownBlockLayout(version, count, &known)) {
            *why = "naming the parameters of a block of version " + std::to_string(version) +
                   " with " + std::to_string(count) + " parameters needs the running service";
            return false;
        }
        // Points at the local table, which lives until the function returns, so the loop below
        // works the same for both sources.
        table = &known;
    }
    // The size must match the count exactly: 12 parameters make 8 + 48 + 4 = 60 bytes. The reads
    // further down rely on this.
    if (version != kBlockVersion || block.size() != kBlockHeaderSize + 4u * count + 4) {
        *why = "a parameter block of version " + std::to_string(version) + " with " +
               std::to_string(count) + " parameters in " + std::to_string(block.size()) +
               " bytes, which this client does not read";
        return false;
    }
    // The checksum covers everything before itself, so in a block of 60 bytes it is taken over the
    // first 56 and stored in the last 4.
    const size_t covered = block.size() - 4;
    const uint32_t stored = le32(block.data() + covered);
    if (crc32(0, block.data(), static_cast<uInt>(covered)) != stored) {
        *why = "the block's checksum does not match its content";
        return false;
    }
    for (const auto& [name, info] : *table) {
        // Keeps the read below inside the parameters: an index of 12 in a block of 12 would
        // otherwise pick up the checksum as a value. It can occur when the controller's table has
        // more parameters than the file.
        if (info.index >= count) {
            *why = "the block has no place for " + name;
            return false;
        }
        // Values are unsigned 32-bit numbers widened to 64 bits, so a noiseSeed of 4294967295
        // stays positive. Index 3 is read at offset 8 + 12 = 20.
        configuration->parameters[name] = le32(block.data() + kBlockHeaderSize + 4 * info.index);
    }
    // The block's own CRC serves as the configuration's checksum, to be compared with
    // configChecksum from a file or the controller.
    configuration->hasChecksum = true;
    configuration->checksum = stored;
    return true;
}

// Takes the parameter block out of the recording's first packet. The block is not checked here;
// that is left to decodeBlock.
bool readRecordingBlock(const std::string& path, std::vector<uint8_t>* block, std::string* why) {
    bool found = false;
    int walked = recordingformat::walkRecording(
            path, [&](uint32_t type, const uint8_t* packet, size_t length) {
                recordingformat::ConfigurationPacket decoded;
                if (type == recordingformat::kTypeConfiguration &&
                    recordingformat::decodeConfigurationPacket(packet, length, &decoded)) {
                    *block = decoded.parameters;
                    found = true;
                }
                return false;  // the head is all that is needed
            });
    // A walk that ends without an error is not enough: the first packet may be of another type or
    // fail to decode, and then found is still false.
    if (walked != 0 || !found) {
        *why = "its head is no configuration packet";
        return false;
    }
    return true;
}

// Accepts whole numbers alone: 120 is taken, while 120.0, "120" and true are refused with the
// parameter's name. Members before the refused one are already stored, so the configuration is not
// to be used after false.
bool readParameters(const rapidjson::Value& map, Configuration* configuration, std::string* why) {
    for (const auto& member : map.GetObject()) {
        if (!member.value.IsInt64()) {
            *why = std::string(member.name.GetString()) + " is " + jsonTypeName(member.value) +
                   ", not an integer";
            return false;
        }
        configuration->parameters[member.name.GetString()] = member.value.GetInt64();
    }
    return true;
}

// Handles both JSON forms. The presence of a "format" member decides: with it the file must
// satisfy all the checks of a configuration file, without it every member is taken as a parameter.
bool readText(const std::string& path, const ParameterTable* table, Configuration* configuration,
              std::string* why) {
    std::vector<uint8_t> data;
    int read = readRegularFile(path, kMaxTextBytes, &data);
    if (read != 0) {
        *why = fileProblem(path, read, kMaxTextBytes);
        return false;
    }
    rapidjson::Document document;
    std::string notJson;
    if (!parseJson(reinterpret_cast<const char*>(data.data()), data.size(), &document, &notJson)) {
        *why = "neither a configuration file, a parameter block nor a recording (" + notJson + ")";
        return false;
    }
    if (!document.IsObject()) {
        *why = "neither a configuration file, a parameter block nor a recording";
        return false;
    }
    auto format = document.FindMember("format");
    if (format != document.MemberEnd()) {
        if (!format->value.IsString() || strcmp(format->value.GetString(), kConfigurationFormat)) {
            *why = "a JSON file of another format";
            return false;
        }
        auto version = document.FindMember("version");
        if (version == document.MemberEnd() || !version->value.IsInt() ||
            version->value.GetInt() != kConfigurationVersion) {
            *why = "a configuration file of a version this client does not read";
            return false;
        }
        auto parameters = document.FindMember("parameters");
        if (parameters == document.MemberEnd() || !parameters->value.IsObject()) {
            *why = "a configuration file without parameters";
            return false;
        }
        auto checksum = document.FindMember("configChecksum");
        // The checksum is optional. A missing one, or one that is not an unsigned 32-bit number,
        // leaves hasChecksum unset, and comparisons then rest on the parameters.
        if (checksum != document.MemberEnd() && checksum->value.IsUint()) {
            configuration->hasChecksum = true;
            configuration->checksum = checksum->value.GetUint();
        }
        // Returns before the defaults are filled in: a configuration file stands for what it
        // lists, and a parameter it lacks shows up as missing in a comparison.
        return readParameters(parameters->value, configuration, why);
    }
    // A configuration map: what it leaves out takes its default.
    if (!readParameters(document, configuration, why)) return false;
    // Without a table the map stays as it is, and parameters it leaves out remain absent.
    if (table != nullptr) {
        for (const auto& [name, info] : *table) {
            // emplace does nothing for a name that is already there, so the map's own values win:
            // {"rows":24} keeps 24 and gains, for example, columns with its default.
            configuration->parameters.emplace(name, info.defaultValue);
        }
    }
    return true;
}

}  // namespace

// Stands in for the controller's table when version and count both match the built-in layout. On
// false the table is left untouched.
bool knownBlockLayout(uint16_t version, uint16_t count, ParameterTable* table) {
    constexpr size_t kCount = sizeof(kVersion1Parameters) / sizeof(kVersion1Parameters[0]);
    if (version != kBlockVersion || count != kCount) return false;
    table->clear();
    for (uint32_t index = 0; index < kCount; ++index) {
        const KnownParameter& known = kVersion1Parameters[index];
        ParameterInfo& info = (*table)[known.name];
        info.index = index;
        info.min = known.min;
        info.max = known.max;
        info.defaultValue = known.defaultValue;
        // No controller was asked, so there is no running value; the default takes its place.
        info.value = known.defaultValue;
    }
    return true;
}

// Tells runDiff whether the controller has to be asked before this file can be read. False also
// covers files that cannot be read or parsed: readConfiguration will name that problem, and no
// connection is needed for it.
bool needsParameterTable(const std::string& path) {
    Form form = formOf(path);
    if (form == Form::kBlock || form == Form::kRecording) {
        // One of a layout this client knows is named without the controller.
        std::vector<uint8_t> block;
        std::string ignored;
        const bool read = form == Form::kBlock
                                  ? readRegularFile(path, kMaxTextBytes, &block) == 0
                                  : readRecordingBlock(path, &block, &ignored);
        ParameterTable known;
        // Evaluated from left to right, so the header is looked at only when its 8 bytes are
        // there. A block that cannot be read counts as needing the table.
        return !read || block.size() < kBlockHeaderSize ||
               !knownBlockLayout(le16(block.data() + 4), le16(block.data() + 6), &known);
    }
    if (form != Form::kText) return false;
    // A map that is no configuration file of ours takes defaults from the controller.
    std::vector<uint8_t> data;
    if (readRegularFile(path, kMaxTextBytes, &data) != 0) return false;
    rapidjson::Document document;
    // Uses the same test as readText, the "format" member, so that both agree on which files are
    // maps.
    return parseJson(reinterpret_cast<const char*>(data.data()), data.size(), &document) &&
           document.IsObject() && !document.HasMember("format");
}

// The entry point for all forms: formOf picks the reader, and the reader fills the configuration
// or gives a problem, which is returned with the path in front. table may be null; then maps get
// no defaults and blocks need the built-in layout.
bool readConfiguration(const std::string& path, const ParameterTable* table,
                       Configuration* configuration, std::string* why) {
    *configuration = Configuration();
    configuration->source = path;
    std::string problem;
    bool read = false;
    switch (formOf(path)) {
        case Form::kUnreadable: {
            std::vector<uint8_t> ignored;
            *why = fileProblem(path, readRegularFileHead(path, kSniffBytes, &ignored));
            return false;
        }
        case Form::kBlock: {
            std::vector<uint8_t> block;
            int got = readRegularFile(path, kMaxTextBytes, &block);
            // The comma expression stores the file's problem and yields false, so both outcomes
            // meet in the common message below.
            read = got == 0 ? decodeBlock(block, table, configuration, &problem)
                            : (problem = fileProblem(path, got, kMaxTextBytes), false);
            break;
        }
        case Form::kRecording: {
            std::vector<uint8_t> block;
            // The && keeps the first problem: a recording without a usable head does not go on to
            // decodeBlock.
            read = readRecordingBlock(path, &block, &problem) &&
                   decodeBlock(block, table, configuration, &problem);
            break;
        }
        case Form::kText:
            read = readText(path, table, configuration, &problem);
            break;
    }
    if (!read) *why = path + ": " + problem;
    return read;
}

// Writes the form that readText accepts with a "format" member, so a saved file can be read back.
// savedAt is for people: readText does not look at it.
std::string formatConfigurationFile(const Configuration& configuration,
                                    const std::string& savedAt) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    writer.StartObject();
    writer.Key("format");
    writer.String(kConfigurationFormat);
    writer.Key("version");
    writer.Int(kConfigurationVersion);
    // A configuration without a checksum gets no member at all; writing 0 would later be compared
    // as if it were real.
    if (configuration.hasChecksum) {
        writer.Key("configChecksum");
        writer.Uint(configuration.checksum);
    }
    writer.Key("savedAt");
    writer.String(savedAt.c_str());
    writer.Key("parameters");
    writer.StartObject();
    for (const auto& [name, value] : configuration.parameters) {
        writer.Key(name.c_str());
        writer.Int64(value);
    }
    writer.EndObject();
    writer.EndObject();
    return std::string(buffer.GetString()) + "\n";
}

// The bare name and value object on one line, without format, version or checksum, as runLoad
// places it inside the loadConfig command.
std::string parametersAsJson(const Configuration& configuration) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& [name, value] : configuration.parameters) {
        writer.Key(name.c_str());
        writer.Int64(value);
    }
    writer.EndObject();
    return buffer.GetString();
}

// Joins both sides by name and keeps what does not match. With rows 32 and 24 the entry has both
// values; a parameter found in a alone has inA set and inB not.
std::vector<Difference> compareConfigurations(const Configuration& a, const Configuration& b) {
    std::vector<Difference> differences;
    // Being an ordered map, it sorts the differences by name, so the output does not depend on the
    // order within the files.
    std::map<std::string, Difference> byName;
    for (const auto& [name, value] : a.parameters) {
        Difference& d = byName[name];
        d.name = name;
        d.inA = true;
        d.a = value;
    }
    for (const auto& [name, value] : b.parameters) {
        // Finds the entry the first loop made, or creates a new one if a lacks the name; in the
        // new one inA stays unset.
        Difference& d = byName[name];
        d.name = name;
        d.inB = true;
        d.b = value;
    }
    for (const auto& [name, d] : byName) {
        // The presence flags are tested first because a missing side has no value: a parameter
        // that is 0 in a and absent in b still counts as a difference.
        if (!d.inA || !d.inB || d.a != d.b) differences.push_back(d);
    }
    return differences;
}

}  // namespace cli
}  // namespace panelsquire
