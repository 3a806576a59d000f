/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Touch slots as the package's modules take them: a dict of NumPy columns, frame (the index
 * in the recording), id, and x, y and strength as the slots hold them (positions in 1/256
 * node), which recording.touch_array turns into the documented structured array.
 */

#ifndef PANELSQUIRE_PYTHON_TOUCHCOLUMNS_H
#define PANELSQUIRE_PYTHON_TOUCHCOLUMNS_H

#include <pybind11/pybind11.h>

#include <vector>

#include "NativeRecording.h"

namespace panelsquire {
namespace python {

pybind11::dict touchColumns(const std::vector<FrameTouch>& touches);

}  // namespace python
}  // namespace panelsquire

#endif  // PANELSQUIRE_PYTHON_TOUCHCOLUMNS_H
