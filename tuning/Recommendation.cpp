/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Thresholds proposed from the noise and the touches' signal, by the rule the header states.
 */

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tuning/TuningAnalysis.h"

namespace tuning {

// Proposes touch and release thresholds from measured noise and the weakest touch signal, and
// expresses the margins in units of noise. The proposal is refused when there is no touch to go by
// or when the weakest one does not stand clear of the noise. The text here repeats in words what
// the function computes, so the two must change together.
const char* const kRecommendationRule =
        "touchThreshold = half the weakest touch's peak, at least the worst node's noise "
        "peak-to-peak; releaseThreshold = 0.6 x touchThreshold, at least half that "
        "peak-to-peak; refused when half the weakest peak is below the peak-to-peak";

// A refusal still carries the noise figures, and the weakest peak if there was a touch. Callers
// have to look at ok, which is set only at the very end.
Recommendation recommendThresholds(const SnrReport& snr) {
    Recommendation out;
    out.noisePeakToPeak = snr.noise.worstPeakToPeak;
    out.noiseSigma = snr.noise.medianSigma;
    if (snr.touches.empty()) {
        out.why = "no touch to take a signal from";
        return out;
    }
    out.weakestPeak = snr.touches.front().peak;
    for (const TouchSignal& t : snr.touches) out.weakestPeak = std::min(out.weakestPeak, t.peak);
    const double touch = kTouchFraction * out.weakestPeak;
    // With the fraction of one half, a weakest peak of 150 against a noise peak-to-peak of 100
    // gives 75 and is refused; a peak of 200 gives exactly 100 and passes.
    if (touch < out.noisePeakToPeak) {
        char text[256];
        snprintf(text, sizeof(text),
                 "the weakest touch's peak (%.0f counts) is less than twice the noise's "
                 "peak-to-peak (%.0f counts): no threshold separates that touch from the noise",
                 out.weakestPeak, out.noisePeakToPeak);
        out.why = text;
        return out;
    }
    out.touchThreshold = int64_t(std::floor(touch));
    const double release = std::max(kReleaseFraction * double(out.touchThreshold),
                                    std::ceil(out.noisePeakToPeak / 2));
    // Keeps release at least one count below touch after rounding. For a touch threshold of 450
    // and noise of 100, release is max(270, 50) = 270 and the cap does nothing; for a touch
    // threshold of 1 and noise of 1, release would be 1 and is held to 0.
    out.releaseThreshold = std::min(int64_t(std::lround(release)), out.touchThreshold - 1);
    // A median sigma of 0, as when at least half the nodes never moved, would otherwise divide by
    // zero below.
    const double sigma = std::max(out.noiseSigma, 1e-9);
    out.touchMarginSigma = (out.weakestPeak - double(out.touchThreshold)) / sigma;
    out.thresholdSigma = double(out.touchThreshold) / sigma;
    out.releaseSigma = double(out.releaseThreshold) / sigma;
    out.ok = true;
    return out;
}

}  // namespace tuning
