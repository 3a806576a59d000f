/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "TouchColumns.h"

#include <pybind11/numpy.h>

namespace py = pybind11;

namespace panelsquire {
namespace python {

// Splits a list of touch slots into five NumPy columns of equal length, where entry k of each
// column belongs to touches[k]. An empty list gives five empty arrays. It creates Python objects,
// so the caller must hold the GIL.
py::dict touchColumns(const std::vector<FrameTouch>& touches) {
    const auto n = static_cast<py::ssize_t>(touches.size());
    py::array_t<uint64_t> frame(n);
    py::array_t<uint16_t> id(n), x(n), y(n), strength(n);
    // The number of dimensions is checked once here; the writes below are unchecked, so k must
    // stay under n.
    auto f = frame.mutable_unchecked<1>();
    auto i = id.mutable_unchecked<1>();
    auto xs = x.mutable_unchecked<1>();
    auto ys = y.mutable_unchecked<1>();
    auto s = strength.mutable_unchecked<1>();
    for (py::ssize_t k = 0; k < n; ++k) {
        const FrameTouch& t = touches[static_cast<size_t>(k)];
        f(k) = t.frame;
        i(k) = t.slot.id;
        xs(k) = t.slot.x;
        ys(k) = t.slot.y;
        s(k) = t.slot.strength;
    }
    py::dict columns;
    columns["frame"] = frame;
    columns["id"] = id;
    columns["x"] = x;
    columns["y"] = y;
    columns["strength"] = strength;
    return columns;
}

}  // namespace python
}  // namespace panelsquire
