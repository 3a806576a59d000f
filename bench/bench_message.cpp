/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Reading and writing the message map's text against RapidJSON's own DOM parse and write of
 * the same texts, in the same run. Each iteration reads and writes every text once both
 * ways; the counter ratio_to_dom is the map's time over the DOM's (aim: within 3).
 */

#include <benchmark/benchmark.h>
#include <glintpad/SerializableMap.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What tools send: debug commands, the rolling-log-size property command and its response.
const std::vector<std::string> kRequests = {
        R"({"debugCommand":{"action":"info"}})",
        R"({"debugCommand":{"action":"writeParam",)"
        R"("parameters":{"name":"touchThreshold","value":250}}})",
        R"({"propertyCommand":{"request":{"action":"setRollingLogSize",)"
        R"("parameters":{"numOfElements":1,"values":[1048576]}}}})",
        R"({"propertyCommand":{"request":{"action":"setRollingLogSize",)"
        R"("parameters":{"numOfElements":1,"values":[1048576]}},)"
        R"("response":{"action":"setRollingLogSize","results":{"outString":true}}}})",
};

// A full configuration map as getConfig answers it.
const std::vector<std::string> kConfiguration = {
        R"({"baselineFilterWeight":16,"columns":18,"edgeRejectNodes":1,"maxTouches":10,)"
        R"("noiseLevel":8,"noiseSeed":1,"palmRejectionArea":12,"releaseThreshold":150,)"
        R"("reportRateHz":120,"rows":32,"scanFrequencyKhz":200,"touchThreshold":200})",
};

size_t mapRoundTrip(const std::string& text) {
    glintPad::SerializableMap map;
    map.unserialize(text);
    return map.serialize().size();
}

size_t domRoundTrip(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return buffer.GetSize();
}

Clock::duration timed(size_t (*roundTrip)(const std::string&),
                      const std::vector<std::string>& texts) {
    const Clock::time_point start = Clock::now();
    for (const std::string& text : texts) benchmark::DoNotOptimize(roundTrip(text));
    return Clock::now() - start;
}

void BM_MessageTextAgainstDom(benchmark::State& state, const std::vector<std::string>& texts) {
    Clock::duration mapTime{};
    Clock::duration domTime{};
    bool mapFirst = true;
    for (auto _ : state) {
        // Each goes first every other time, so neither always finds the caches the other left.
        Clock::duration map{};
        Clock::duration dom{};
        if (mapFirst) {
            map = timed(mapRoundTrip, texts);
            dom = timed(domRoundTrip, texts);
        } else {
            dom = timed(domRoundTrip, texts);
            map = timed(mapRoundTrip, texts);
        }
        mapFirst = !mapFirst;
        mapTime += map;
        domTime += dom;
        state.SetIterationTime(std::chrono::duration<double>(map).count());
    }
    const double iterations = static_cast<double>(state.iterations());
    const double mapNs = std::chrono::duration<double, std::nano>(mapTime).count() / iterations;
    const double domNs = std::chrono::duration<double, std::nano>(domTime).count() / iterations;
    state.counters["map_ns"] = mapNs;
    state.counters["dom_ns"] = domNs;
    state.counters["ratio_to_dom"] = domNs > 0 ? mapNs / domNs : 0;
}
BENCHMARK_CAPTURE(BM_MessageTextAgainstDom, requests, kRequests)->UseManualTime();
BENCHMARK_CAPTURE(BM_MessageTextAgainstDom, configuration, kConfiguration)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
