/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The tuning analysis library in the native module: noise and SNR with the threshold
 * recommendation, as dicts of NumPy arrays and numbers, the library's figures as they stand.
 */

#ifndef PANELSQUIRE_PYTHON_TUNINGBINDING_H
#define PANELSQUIRE_PYTHON_TUNINGBINDING_H

#include <pybind11/pybind11.h>

namespace panelsquire {
namespace python {

// Adds noise(segments) and snr(segments); their refusals raise error with the library's why.
void bindTuning(pybind11::module_& module, pybind11::handle error);

}  // namespace python
}  // namespace panelsquire

#endif  // PANELSQUIRE_PYTHON_TUNINGBINDING_H
