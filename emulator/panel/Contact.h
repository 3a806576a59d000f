/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What touches the emulated panel in one frame, as the scenario that drives the panel sees it:
 * the panel model turns contacts into raw counts, and the same contacts are the ground truth a
 * recording carries beside the frame. A source of contacts knows nothing of noise, offsets or
 * detection; the panel model knows nothing of strokes or scripts.
 */

#ifndef GLINTPAD_EMULATOR_PANEL_CONTACT_H
#define GLINTPAD_EMULATOR_PANEL_CONTACT_H

#include <cstdint>
#include <vector>

namespace glintPad {
namespace emulator {

// The codes are those of the truth packet's kind field.
enum class ContactKind : uint8_t {
    kFinger = 0,
    kPalm = 1,
    kWeak = 2,  // a light or hovering finger
};

// A fingertip's spread, in nodes: its blob stays well below the default palm area.
constexpr double kFingerSigma = 0.8;

struct Contact {
    uint16_t id = 0;        // stable for the life of one stroke
    double x = 0;           // column, in nodes (0 is the first column's centre)
    double y = 0;           // row, in nodes
    double sigma = kFingerSigma;  // the blob's spread (Gaussian sigma), in nodes
    double strength = 0;    // peak signal in counts of a bare finger (glove mode scales it)
    ContactKind kind = ContactKind::kFinger;
};

// Answers what touches the panel at a frame. Implementations are deterministic: the same frame
// number and time give the same contacts.
class ContactSource {
  public:
    virtual ~ContactSource() = default;
    virtual void contactsAt(uint64_t frameNumber, uint64_t timestampNs,
                            std::vector<Contact>* out) = 0;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_PANEL_CONTACT_H
