/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The panel model's raw counts, pinned bit for bit. Recordings, the tuning tests' expectations
 * and offline comparisons all rest on a frame being exactly what the model drew, so a faster
 * model must draw the same counts. Each case hashes a run of frames over settings, conditions,
 * defects and contacts that take the model's every branch; the hashes were taken from the
 * model as it drew before its per-node loop was rewritten for speed.
 */

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/panel/PanelModel.h"

namespace glintPad {
namespace emulator {
namespace {

struct ModelCase {
    std::string name;
    PanelSettings settings;
    PanelConditions conditions;
    std::vector<NodeDefect> defects;
    std::vector<Contact> contacts;
    uint64_t hash;
};

Contact contact(double x, double y, double strength, double sigma = kFingerSigma,
                ContactKind kind = ContactKind::kFinger) {
    Contact c;
    c.x = x;
    c.y = y;
    c.strength = strength;
    c.sigma = sigma;
    c.kind = kind;
    return c;
}

PanelSettings settings(uint16_t rows, uint16_t columns, uint32_t noise, uint32_t seed,
                       uint32_t scanKhz = 200) {
    PanelSettings s;
    s.rows = rows;
    s.columns = columns;
    s.noiseLevel = noise;
    s.seed = seed;
    s.scanFrequencyKhz = scanKhz;
    s.reportRateHz = 2;  // drift moves fast enough to show within a few frames
    return s;
}

// FNV-1a over the counts of frames 0, 1, 2, 1000 and 2^40: frame numbers far apart draw
// different noise and drift.
uint64_t hashOfFrames(PanelModel& model, const ModelCase& c) {
    uint64_t hash = 0xcbf29ce484222325ull;
    std::vector<uint16_t> out(size_t(c.settings.rows) * c.settings.columns);
    for (uint64_t frame : {0ull, 1ull, 2ull, 1000ull, 1ull << 40}) {
        model.render(frame, c.contacts, c.conditions, out.data());
        for (uint16_t v : out) {
            for (int b = 0; b < 2; ++b, v >>= 8) hash = (hash ^ (v & 0xFF)) * 0x100000001b3ull;
        }
    }
    return hash;
}

TEST(PanelModelTest, DrawsTheCountsItAlwaysDrew) {
    const PanelConditions quiet;
    PanelConditions everything;
    everything.chargerConnected = true;
    everything.gloveMode = true;
    everything.drift = true;
    PanelConditions drift;
    drift.drift = true;
    PanelConditions chargerAndDrift = drift;
    chargerAndDrift.chargerConnected = true;
    using K = DefectKind;
    const std::vector<ModelCase> cases = {
            {"default panel, two fingers",
             settings(32, 18, 8, 1),
             quiet,
             {},
             {contact(4.3, 7.8, 900), contact(12.6, 25.1, 700)},
             15997217542824379741ull},
            {"largest panel, drift and overlapping blobs",
             settings(64, 64, 8, 7),
             drift,
             {},
             {contact(30, 30, 800, 2.5), contact(31.5, 30.5, 600), contact(63, 0, 65535)},
             14528056216077118208ull},
            {"smallest panel, no noise, palm in a glove",
             settings(4, 4, 0, 3),
             everything,
             {},
             {contact(1.5, 1.5, 3000, 1.7, ContactKind::kPalm), contact(2, 2, 500)},
             331369422851123897ull},
            {"odd shape, charger at 125 kHz, weak finger",
             settings(7, 13, 20, 9, 125),
             everything,
             {},
             {contact(-0.4, 6.6, 400, 0.8, ContactKind::kWeak)},
             11346306970354825817ull},
            {"defects: open, short, noisy, overridden, last node",
             settings(9, 11, 12, 5),
             drift,
             {{0, 0, K::kOpen},
              {3, 10, K::kShort},
              {4, 4, K::kNoisy},
              {5, 5, K::kShort},
              {5, 5, K::kOpen},
              {5, 6, K::kNoisy},
              {5, 6, K::kShort},
              {8, 10, K::kShort},
              {2, 2, K::kShort},
              {2, 3, K::kShort},
              {40, 2, K::kOpen}},
             {contact(5, 5, 2000, 1.2)},
             2930152773512876148ull},
            {"saturation both ways, loud noise",
             settings(16, 16, 1000, 2),
             everything,
             {{1, 1, K::kNoisy}},
             {contact(8, 8, 65535, 4), contact(8, 8, 65535, 4), contact(1e9, -1e9, 100)},
             12191923639839693942ull},
            // 1071 nodes: lanes of equal length, the last of them ending in a partial output.
            {"a stream in lanes whose last output is partial",
             settings(51, 21, 9, 8, 250),
             chargerAndDrift,
             {{50, 20, K::kNoisy}, {0, 20, K::kShort}},
             {contact(20.2, 50.4, 1200), contact(0.6, 18.5, 800, 1.6)},
             17643601548725884751ull},
            {"noise too loud for 32-bit counts",
             settings(10, 6, 3000000000u, 6),
             everything,
             {},
             {contact(3, 3, 900)},
             4531947223513442129ull},
            {"contacts off the panel or without strength",
             settings(12, 12, 4, 4),
             quiet,
             {},
             {contact(-50, 6, 900), contact(6, 6, 0), contact(6, 6, 900, 0),
              contact(6, 6, 900, 300)},
             3573920589441405030ull},
    };
    for (const ModelCase& c : cases) {
        PanelModel model(c.settings);
        model.setDefects(c.defects);
        EXPECT_EQ(hashOfFrames(model, c), c.hash) << c.name;
    }
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
