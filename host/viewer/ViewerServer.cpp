/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/ViewerServer.h"

#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "viewer/FrameWire.h"
#include "viewer/LiveFeed.h"
#include "viewer/PageAssets.h"
#include "viewer/PatientServer.h"
#include "viewer/RecordingCatalog.h"

namespace panelsquire {
namespace viewer {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Serves the viewer page and its API over loopback HTTP. Recordings are loaded into a shared list,
// and a recording's position in that list is its id in the URLs; entries are appended and not
// removed here, so an id stays valid while the server runs. bind() must come before serve(): it
// makes the token, takes the port and registers the routes. Each request first passes the
// pre-routing check of Host and token, then a handler on a worker thread looks up its recording
// and answers with JSON or raw binary. mLock guards the list, while a loaded recording is shared
// as const and read without it.
constexpr const char* kLoopback = "127.0.0.1";
// When this header is present it decides alone: the "token" query parameter is read only if the
// header is missing.
constexpr const char* kTokenHeader = "X-PanelSquire-Token";
// Stands in the page's HTML wherever the token belongs; the "/" route swaps it at each request, so
// the text here and in index.html must match exactly.
constexpr const char* kTokenPlaceholder = "__TOKEN__";
// How long a live frame request may hold its worker thread before it is answered 204.
constexpr auto kLiveWait = std::chrono::milliseconds(1000);
// Page, API calls and long-polling live views of several tabs at once, with room left while
// slow clients wait to be cut off (PatientServer.h).
constexpr size_t kServerThreads = 32;

// Chooses the type by the name's ending, compared case-sensitively. A page asset with another
// ending goes out as plain bytes, so a new kind of asset needs its own line here.
const char* contentTypeOf(const std::string& name) {
    auto endsWith = [&](const char* suffix) {
        size_t length = strlen(suffix);
        // The size test must come first: for a name shorter than the suffix the subtraction would
        // wrap around. For "app.js" and ".js" it compares 3 characters from position 3.
        return name.size() >= length && name.compare(name.size() - length, length, suffix) == 0;
    };
    if (endsWith(".html")) return "text/html; charset=utf-8";
    if (endsWith(".js")) return "text/javascript; charset=utf-8";
    if (endsWith(".css")) return "text/css; charset=utf-8";
    return "application/octet-stream";
}

// Call this only once the root object is closed, or the client gets cut-off JSON. The response
// takes its own copy of the text, so the buffer may be a local of the handler.
void sendJson(httplib::Response& response, const rapidjson::StringBuffer& buffer) {
    response.set_content(buffer.GetString(), buffer.GetSize(), "application/json");
}

// Answers {"error": why} with the given status. The text goes through the JSON writer so that
// quotes or backslashes in it are escaped. It returns void, which lets handlers leave with "return
// sendError(...)".
void sendError(httplib::Response& response, int status, const std::string& why) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("error");
    writer.String(why.c_str());
    writer.EndObject();
    response.status = status;
    sendJson(response, buffer);
}

// Sends the elements' memory as it is, in the host's byte order and without a count: the client
// derives the count from the body's length, so 100 doubles arrive as 800 bytes. T must be a plain
// number type.
template <typename T>
void sendArray(httplib::Response& response, const std::vector<T>& values) {
    response.set_content(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T),
                         "application/octet-stream");
}

// A whole decimal number within 0..max, or false.
bool parseIndex(const std::string& text, size_t max, size_t* value) {
    // Nineteen digits are at most 9999999999999999999, which still fits in 64 unsigned bits (up to
    // 18446744073709551615), so the conversion below cannot overflow and needs no errno check.
    if (text.empty() || text.size() > 19) return false;
    // strtoull alone would also take leading spaces, a sign and trailing text; checking each
    // character first rules these out. Leading zeros pass: "007" is 7.
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    unsigned long long number = strtoull(text.c_str(), nullptr, 10);
    // The limit itself is allowed. On failure *value is left untouched, so a caller's default
    // survives.
    if (number > max) return false;
    *value = static_cast<size_t>(number);
    return true;
}

// Writes one recording as a single JSON object. The id is passed in because it is the position in
// the server's list. The recording must hold at least one frame, since its first and last are read
// without a check.
void writeSummary(JsonWriter& writer, size_t id, const Recording& recording,
                  const ParameterView& parameters) {
    writer.StartObject();
    writer.Key("id");
    writer.Uint64(id);
    writer.Key("name");
    writer.String(recording.name().c_str());
    writer.Key("files");
    writer.StartArray();
    for (const std::string& path : recording.paths()) writer.String(path.c_str());
    writer.EndArray();
    writer.Key("rows");
    writer.Uint(recording.rows());
    writer.Key("columns");
    writer.Uint(recording.columns());
    // The first frame speaks for the whole recording in data kind and signedness.
    const ViewFrame& first = recording.frames().front();
    writer.Key("kind");
    writer.String(dataKindName(first.kind));
    writer.Key("signed");
    writer.Bool(first.nodesSigned);
    writer.Key("frames");
    writer.Uint64(recording.frames().size());
    // These are the frames' own numbers, not indices: a recording of 50 frames may start at number
    // 100. The frame route takes indices from 0.
    writer.Key("firstFrame");
    writer.Uint64(first.number);
    writer.Key("lastFrame");
    writer.Uint64(recording.frames().back().number);
    writer.Key("rateHz");
    // By default the JSON writer refuses NaN and infinity and would leave the key without a value,
    // so rate and duration must be finite.
    writer.Double(recording.rateHz());
    writer.Key("seconds");
    writer.Double(recording.durationSeconds());
    writer.Key("ended");
    writer.Bool(recording.hasEnd());
    writer.Key("checksumChanges");
    writer.Bool(recording.checksumChanges());
    writer.Key("gaps");
    writer.StartArray();
    for (const Gap& gap : recording.gaps()) {
        writer.StartObject();
        writer.Key("index");
        writer.Uint64(gap.index);
        writer.Key("missing");
        writer.Uint64(gap.missing);
        writer.Key("dropped");
        writer.Uint64(gap.dropped);
        writer.EndObject();
    }
    writer.EndArray();
    writer.Key("configuration");
    writer.StartObject();
    writer.Key("decoded");
    writer.Bool(parameters.decoded);
    // The reason appears only when decoding failed; the keys after it are written either way, so
    // the page can read them without asking first.
    if (!parameters.decoded) {
        writer.Key("error");
        writer.String(parameters.error.c_str());
    }
    if (parameters.hasChecksum) {
        writer.Key("checksum");
        writer.Uint(parameters.checksum);
    }
    writer.Key("comparedWithController");
    writer.Bool(parameters.haveRunning);
    writer.Key("differs");
    writer.Bool(parameters.differs);
    writer.Key("parameters");
    writer.StartArray();
    for (const ParameterRow& row : parameters.rows) {
        writer.StartObject();
        writer.Key("name");
        writer.String(row.name.c_str());
        // A value known on one side only leaves the other key out instead of sending 0, which
        // would look like a real setting.
        if (row.haveRecorded) {
            writer.Key("recorded");
            writer.Int64(row.recorded);
        }
        if (row.haveRunning) {
            writer.Key("running");
            writer.Int64(row.running);
        }
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    writer.EndObject();
}

}  // namespace

// The limits are read from mSettings, not from the settings argument, which has been moved from by
// then. That works because mSettings is declared, and so initialized, before mServer. The live
// feed is not owned: it must outlive the server.
ViewerServer::ViewerServer(ViewerSettings settings, LiveFeed* live, ConfigurationDescriber describe)
    : mSettings(std::move(settings)),
      mLive(live),
      mDescribe(std::move(describe)),
      mServer(std::make_unique<PatientServer>(mSettings.limits)) {}

// Deleting through the unique_ptr needs the full server type, which this source includes.
ViewerServer::~ViewerServer() = default;

bool ViewerServer::addRecording(const std::string& name, const std::vector<std::string>& paths,
                                std::string* error) {
    // Loading happens before the lock is taken, so reading large files does not hold up other
    // requests. A recording that fails to load never enters the list.
    auto recording = std::make_shared<Recording>();
    if (!recording->load(name, paths, error)) return false;
    std::lock_guard<std::mutex> lock(mLock);
    mRecordings.push_back(std::move(recording));
    return true;
}

// Turns the id from a URL into a recording, or null for an unknown one. The caller gets its own
// reference, so it can go on reading after the lock is released, even while the list grows.
std::shared_ptr<const Recording> ViewerServer::recording(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mLock);
    size_t index = 0;
    // The list's size is passed as the limit, not size - 1, which would wrap around for an empty
    // list. The second test then refuses the size itself: with 3 recordings, "3" parses but is
    // turned away, and with none, "0" is.
    if (!parseIndex(id, mRecordings.size(), &index) || index >= mRecordings.size()) {
        return nullptr;
    }
    return mRecordings[index];
}

bool ViewerServer::bind(std::string* error) {
    // The token comes first, so no port is taken when it cannot be made. errno is read right after
    // the failure, before another call can change it.
    if (!mGuard.generate()) {
        *error = std::string("no random token: ") + strerror(errno);
        return false;
    }
    // httplib calls this when it starts listening and deletes the pool itself, hence the bare new.
    mServer->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    // A frame's header and body go out in separate writes: without this, each waits for the
    // page's delayed acknowledgement and the live view crawls at a few dozen frames a second.
    mServer->set_tcp_nodelay(true);
    // The page asks for frame after frame on one connection; the default closes it every
    // five requests.
    mServer->set_keep_alive_max_count(10000);
    // What the responses' Keep-Alive header says; PatientServer holds connections to it. The
    // page's live view never idles this long.
    mServer->set_keep_alive_timeout(1);
    // The API takes no bodies: a large one is refused before it is read.
    mServer->set_payload_max_length(64 * 1024);
    int port = mSettings.port;
    // With port 0 the system chooses, and the number is known only from the return value; a
    // negative one means failure.
    if (port == 0) {
        port = mServer->bind_to_any_port(kLoopback);
        if (port < 0) {
            *error = "cannot listen on 127.0.0.1";
            return false;
        }
    } else if (!mServer->bind_to_port(kLoopback, port)) {
        *error = "cannot listen on 127.0.0.1:" + std::to_string(port);
        return false;
    }
    // The guard gets the port really bound, which address() prints. This and the routes must be in
    // place before serve() accepts requests.
    mGuard.setPort(port);
    addRoutes();
    return true;
}

// Meaningful only after bind() has succeeded, as both port and token come from there. The address
// contains the token, so whoever holds it can use the API.
std::string ViewerServer::address() const {
    return "http://127.0.0.1:" + std::to_string(mGuard.port()) + "/?token=" + mGuard.token();
}

// Blocks the calling thread until stop(). bind() must have succeeded before.
void ViewerServer::serve() {
    mServer->listen_after_bind();
}

void ViewerServer::stop() {
    // The feed is woken first so that requests waiting for a live frame need not sit out their
    // full wait before the workers can finish.
    if (mLive != nullptr) mLive->wakeAll();
    mServer->stop();
}

// Registers the check that runs ahead of routing and then every route. The handlers capture this
// and run on worker threads at the same time, so whatever they share needs a lock or must stay
// unchanged while serving.
void ViewerServer::addRoutes() {
    httplib::Server& server = *mServer;

    // Handled ends the request with the response as it stands; Unhandled lets routing go on. The
    // order matters: Host is tested even for the favicon, and the token is needed for all the
    // rest, page scripts included.
    server.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response& response) {
                if (!mGuard.hostAllowed(request.get_header_value("Host"))) {
                    sendError(response, 403, "this viewer answers only for 127.0.0.1");
                    return httplib::Server::HandlerResponse::Handled;
                }
                // The browser asks for it without the token; there is none to give.
                if (request.path == "/favicon.ico") {
                    response.status = 204;
                    return httplib::Server::HandlerResponse::Handled;
                }
                // The page's first load can carry the token only in its address, since a browser
                // sends no custom header when opening a link; scripts can use either way.
                std::string offered = request.has_header(kTokenHeader)
                                              ? request.get_header_value(kTokenHeader)
                                              : request.get_param_value("token");
                if (!mGuard.tokenMatches(offered)) {
                    sendError(response, 403, "open the address the viewer printed, with its token");
                    return httplib::Server::HandlerResponse::Handled;
                }
                // Nothing here may be framed, cached or read by another origin.
                response.set_header("X-Frame-Options", "DENY");
                response.set_header("Cache-Control", "no-store");
                // The page's address holds the token, and this keeps the browser from passing that
                // address on in a Referer header.
                response.set_header("Referrer-Policy", "no-referrer");
                return httplib::Server::HandlerResponse::Unhandled;
            });

    server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
        const PageAsset* page = findPageAsset("index.html");
        // A copy is edited, so the asset keeps its placeholders for the next request.
        std::string html(reinterpret_cast<const char*>(page->data), page->size);
        for (size_t at = html.find(kTokenPlaceholder); at != std::string::npos;
             at = html.find(kTokenPlaceholder, at)) {
            html.replace(at, strlen(kTokenPlaceholder), mGuard.token());
        }
        // Scripts and styles must be loaded from this server: inline ones in the page would be
        // blocked. Images may also be data: URLs.
        response.set_header("Content-Security-Policy",
                            "default-src 'self'; img-src 'self' data:; connect-src 'self'");
        response.set_content(html, contentTypeOf("index.html"));
    });

    // The pattern has no slash, so a name is a single path segment. It is looked up among the page
    // assets, and an unknown one is answered 404.
    server.Get(R"(/page/([A-Za-z0-9_.-]+))",
               [](const httplib::Request& request, httplib::Response& response) {
                   const PageAsset* asset = findPageAsset(request.matches[1]);
                   if (asset == nullptr) return sendError(response, 404, "no such file");
                   response.set_content(reinterpret_cast<const char*>(asset->data), asset->size,
                                        contentTypeOf(asset->name));
               });

    server.Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
        rapidjson::StringBuffer buffer;
        JsonWriter writer(buffer);
        writer.StartObject();
        writer.Key("live");
        writer.StartObject();
        // Status is fetched once, so all fields below come from the same answer. Without a feed
        // the defaults are sent, so the object has the same keys in both cases.
        LiveStatus live = mLive != nullptr ? mLive->status() : LiveStatus();
        writer.Key("running");
        writer.Bool(live.running);
        writer.Key("error");
        writer.String(mLive == nullptr ? "no service answers" : live.error.c_str());
        writer.Key("kind");
        writer.String(dataKindName(live.kind));
        writer.Key("sourceHz");
        writer.Double(live.sourceHz);
        writer.Key("rows");
        writer.Uint(live.rows);
        writer.Key("columns");
        writer.Uint(live.columns);
        writer.EndObject();
        writer.Key("recordings");
        writer.StartArray();
        {
            // The lock covers just the listing. Only id and name are sent here; the details come
            // from the route for a single recording.
            std::lock_guard<std::mutex> lock(mLock);
            for (size_t i = 0; i < mRecordings.size(); ++i) {
                writer.StartObject();
                writer.Key("id");
                writer.Uint64(i);
                writer.Key("name");
                writer.String(mRecordings[i]->name().c_str());
                writer.EndObject();
            }
        }
        writer.EndArray();
        writer.EndObject();
        sendJson(response, buffer);
    });

    server.Get("/api/live/frame",
               [this](const httplib::Request& request, httplib::Response& response) {
                   if (mLive == nullptr)
                       return sendError(response, 503, "no live view: no service");
                   size_t after = 0;
                   // Without "after" the wait starts from 0. The limit makes the cast below
                   // lossless: 4294967295 is accepted, 4294967296 is answered 400.
                   if (request.has_param("after") &&
                       !parseIndex(request.get_param_value("after"), UINT32_MAX, &after)) {
                       return sendError(response, 400, "after must be a frame sequence");
                   }
                   uint32_t sequence = 0;
                   std::shared_ptr<const std::string> frame =
                           mLive->waitForFrame(static_cast<uint32_t>(after), kLiveWait, &sequence);
                   // No frame is not an error: the empty 204 tells the page to ask again.
                   if (frame == nullptr) {
                       response.status = 204;
                       return;
                   }
                   response.set_content(*frame, "application/octet-stream");
               });

    server.Post("/api/live/kind",
                [this](const httplib::Request& request, httplib::Response& response) {
                    uint8_t kind = 0;
                    // The kind is checked before the feed, so a wrong name gets 400 even when
                    // there is no service.
                    if (!dataKindFromName(request.get_param_value("kind"), &kind)) {
                        return sendError(response, 400, "kind must be raw, baseline or delta");
                    }
                    if (mLive == nullptr)
                        return sendError(response, 503, "no live view: no service");
                    if (!mLive->switchKind(kind))
                        return sendError(response, 502, mLive->status().error);
                    response.set_content("{}", "application/json");
                });

    server.Get("/api/catalog", [this](const httplib::Request&, httplib::Response& response) {
        rapidjson::StringBuffer buffer;
        JsonWriter writer(buffer);
        writer.StartObject();
        writer.Key("directory");
        writer.String(mSettings.recordingsDirectory.c_str());
        std::vector<CatalogEntry> entries;
        writer.Key("readable");
        // The call does two things: its result becomes the value of "readable", and it fills
        // entries for the loop below, so it has to run before that loop.
        writer.Bool(listRecordings(mSettings.recordingsDirectory, &entries));
        writer.Key("recordings");
        writer.StartArray();
        for (const CatalogEntry& entry : entries) {
            writer.StartObject();
            writer.Key("name");
            writer.String(entry.name.c_str());
            writer.Key("files");
            writer.Uint64(entry.paths.size());
            writer.EndObject();
        }
        writer.EndArray();
        writer.EndObject();
        sendJson(response, buffer);
    });

    server.Post("/api/recordings/open", [this](const httplib::Request& request,
                                               httplib::Response& response) {
        const std::string name = request.get_param_value("name");
        std::vector<CatalogEntry> entries;
        listRecordings(mSettings.recordingsDirectory, &entries);
        // The name is only compared with the names found in the directory and is never used as a
        // path, so a request can open nothing but what the catalog lists.
        for (const CatalogEntry& entry : entries) {
            if (entry.name != name) continue;
            {
                // Opened again: the same recording, not another copy in memory.
                std::lock_guard<std::mutex> lock(mLock);
                for (size_t i = 0; i < mRecordings.size(); ++i) {
                    // Paths are compared, not names, so a recording added at start from the same
                    // files is found too and its id is given back.
                    if (mRecordings[i]->paths() != entry.paths) continue;
                    response.set_content("{\"id\":" + std::to_string(i) + "}", "application/json");
                    return;
                }
            }
            // The lock above has ended with its block. addRecording() takes mLock itself, and
            // locking it twice on one thread would hang.
            std::string error;
            if (!addRecording(entry.name, entry.paths, &error)) {
                return sendError(response, 422, error);
            }
            std::lock_guard<std::mutex> lock(mLock);
            response.set_content("{\"id\":" + std::to_string(mRecordings.size() - 1) + "}",
                                 "application/json");
            return;
        }
        sendError(response, 404, "no recording of that name in the recordings directory");
    });

    server.Get(R"(/api/recordings/(\d+))",
               [this](const httplib::Request& request, httplib::Response& response) {
                   std::shared_ptr<const Recording> found = recording(request.matches[1]);
                   if (found == nullptr) return sendError(response, 404, "no such recording");
                   rapidjson::StringBuffer buffer;
                   JsonWriter writer(buffer);
                   // The conversion cannot throw: recording() has already accepted the same text
                   // as a list position. The configuration is described anew at each request, from
                   // the recording's first file, so the comparison follows the controller's
                   // present state.
                   writeSummary(writer, std::stoul(request.matches[1]), *found,
                                mDescribe(found->paths().front()));
                   sendJson(response, buffer);
               });

    server.Get(R"(/api/recordings/(\d+)/times)",
               [this](const httplib::Request& request, httplib::Response& response) {
                   std::shared_ptr<const Recording> found = recording(request.matches[1]);
                   if (found == nullptr) return sendError(response, 404, "no such recording");
                   std::vector<double> times;
                   times.reserve(found->frames().size());
                   const uint64_t start = found->frames().front().timestampNs;
                   for (const ViewFrame& frame : found->frames()) {
                       // The difference is taken in whole nanoseconds and only then turned into a
                       // double, which keeps the precision large timestamps would lose. A frame
                       // 16666667 ns after the first gives 16.666667; the first gives 0.
                       times.push_back(static_cast<double>(frame.timestampNs - start) / 1e6);
                   }
                   sendArray(response, times);
               });

    server.Get(R"(/api/recordings/(\d+)/frame/(\d+))", [this](const httplib::Request& request,
                                                              httplib::Response& response) {
        std::shared_ptr<const Recording> found = recording(request.matches[1]);
        if (found == nullptr) return sendError(response, 404, "no such recording");
        size_t index = 0;
        // The limit is the last index, which needs a recording with at least one frame. With 50
        // frames, 49 is served and 50 is answered 404.
        if (!parseIndex(request.matches[2], found->frames().size() - 1, &index)) {
            return sendError(response, 404, "no such frame");
        }
        // The index is sent along as the sequence, not the frame's own recorded number.
        response.set_content(encodeWireFrame(found->frames()[index], static_cast<uint32_t>(index),
                                             static_cast<float>(found->rateHz())),
                             "application/octet-stream");
    });

    server.Get(R"(/api/recordings/(\d+)/stats)", [this](const httplib::Request& request,
                                                        httplib::Response& response) {
        std::shared_ptr<const Recording> found = recording(request.matches[1]);
        if (found == nullptr) return sendError(response, 404, "no such recording");
        Statistic statistic;
        if (!statisticFromName(request.get_param_value("stat"), &statistic)) {
            return sendError(response, 400, "stat must be max, mean or stddev");
        }
        const size_t last = found->frames().size() - 1;
        size_t from = 0;
        size_t to = last;
        // A missing bound keeps its default, the first or last frame; one that is given must
        // parse. The order test comes last, when both are known. With 10 frames, from=3 alone
        // means 3 to 9, while to=10 or from=5&to=2 is answered 400.
        if ((request.has_param("from") &&
             !parseIndex(request.get_param_value("from"), last, &from)) ||
            (request.has_param("to") && !parseIndex(request.get_param_value("to"), last, &to)) ||
            from > to) {
            return sendError(response, 400, "from and to must be frame indices, from <= to");
        }
        sendArray(response, found->statistic(statistic, from, to));
    });

    server.Get(R"(/api/recordings/(\d+)/tuning)",
               [this](const httplib::Request& request, httplib::Response& response) {
                   std::shared_ptr<const Recording> found = recording(request.matches[1]);
                   if (found == nullptr) return sendError(response, 404, "no such recording");
                   std::string json;
                   std::string why;
                   // Works from the recording's files, not from the frames in memory. mLock is not
                   // held, so the list stays usable meanwhile.
                   if (!mTuning.describe(found->paths(), &json, &why)) {
                       return sendError(response, 422, why);
                   }
                   response.set_content(json, "application/json");
               });

    // Every query parameter but the token is a parameter of the new configuration.
    server.Post(R"(/api/recordings/(\d+)/rerun)",
                [this](const httplib::Request& request, httplib::Response& response) {
                    std::shared_ptr<const Recording> found = recording(request.matches[1]);
                    if (found == nullptr) return sendError(response, 404, "no such recording");
                    tuning::Parameters changes;
                    for (const auto& [name, text] : request.params) {
                        if (name == "token") continue;
                        char* end = nullptr;
                        // strtoll reports an overflow only through errno and never clears it, so
                        // an old value would make a good number look wrong.
                        errno = 0;
                        const long long value = strtoll(text.c_str(), &end, 10);
                        // Each test catches another case: empty text, where end also points at the
                        // terminator; trailing characters, as in "12x"; and a number beyond 64
                        // bits, such as 9223372036854775808. Negative numbers are accepted. One
                        // bad value refuses the whole request before anything is run.
                        if (text.empty() || *end != '\0' || errno != 0) {
                            return sendError(response, 400, name + " must be a whole number");
                        }
                        changes[name] = value;
                    }
                    std::string json;
                    std::string why;
                    if (!mTuning.rerun(found->paths(), changes, &json, &why)) {
                        return sendError(response, 422, why);
                    }
                    response.set_content(json, "application/json");
                });

    server.Post("/api/selftest", [this](const httplib::Request&, httplib::Response& response) {
        // An unset runner is an empty std::function, and calling it would throw. A runner that
        // fails is answered 502 with its reason.
        if (!mSelfTest) return sendError(response, 503, "no self-test: no service");
        std::string results;
        std::string why;
        if (!mSelfTest(&results, &why)) return sendError(response, 502, why);
        response.set_content(results, "application/json");
    });

    server.Get(R"(/api/recordings/(\d+)/node/(\d+))",
               [this](const httplib::Request& request, httplib::Response& response) {
                   std::shared_ptr<const Recording> found = recording(request.matches[1]);
                   if (found == nullptr) return sendError(response, 404, "no such recording");
                   size_t node = 0;
                   // Widened before multiplying, so the product is not cut to the narrower type.
                   // 16 rows by 36 columns give 576 nodes, so 575 is the last one accepted. At
                   // least one node is needed for the limit below.
                   const size_t nodes = static_cast<size_t>(found->rows()) * found->columns();
                   if (!parseIndex(request.matches[2], nodes - 1, &node)) {
                       return sendError(response, 404, "no such node");
                   }
                   sendArray(response, found->nodeSeries(node));
               });
}

}  // namespace viewer
}  // namespace panelsquire
