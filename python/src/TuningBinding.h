/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The tuning analysis library in the native module, as dicts of NumPy arrays and numbers, the
 * library's figures as they stand: noise and SNR with the threshold recommendation, re-runs,
 * and sweeps whole or in the pieces a cluster runs apart. A recording is loaded once into a
 * LoadedRecording and handed to each of them; the library's refusals raise the module's
 * TuningError with its why.
 */

#ifndef PANELSQUIRE_PYTHON_TUNINGBINDING_H
#define PANELSQUIRE_PYTHON_TUNINGBINDING_H

#include <pybind11/pybind11.h>
#include <tuning/TuningAnalysis.h>

#include <memory>
#include <string>

namespace panelsquire {
namespace python {

// A recording read whole by the tuning library, shared by every call made on it; never changed
// once loaded, so calls on it from several threads are safe.
using LoadedRecording = std::shared_ptr<tuning::Recording>;

// Adds LoadedRecording, noise, snr and the re-run and sweep functions; error is TuningError.
void bindTuning(pybind11::module_& module, pybind11::handle error);

// The library's refusal, raised as error (the GIL must be held).
[[noreturn]] void refuse(pybind11::handle error, const std::string& why);

pybind11::dict parametersDict(const tuning::Parameters& parameters);
pybind11::dict scoreDict(const tuning::TruthScore& score);

void bindRerun(pybind11::module_& module, pybind11::handle error);
void bindSweep(pybind11::module_& module, pybind11::handle error);

}  // namespace python
}  // namespace panelsquire

#endif  // PANELSQUIRE_PYTHON_TUNINGBINDING_H
