/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client's pictures are drawn by a module of their own, libpanelsquire-drawing.so
 * (NodeMap.cpp, SelfTestMap.cpp and what they need of Cairo), loaded the first time a picture
 * is drawn: Cairo and the libraries it links (fonts, X) cost nothing to a run that draws none.
 * The client finds the module by its own library path. Its entries are extern "C" functions of
 * the same C++ signatures as the client's own declarations, built by the same compiler.
 */

#ifndef PANELSQUIRE_HOST_CLI_DRAWING_DRAWINGMODULE_H
#define PANELSQUIRE_HOST_CLI_DRAWING_DRAWINGMODULE_H

#include <string>

namespace panelsquire {
namespace cli {

constexpr const char* kDrawingModule = "libpanelsquire-drawing.so";

// The module's entry of that name, or null with *why saying what failed. Thread-safe; the
// module stays loaded for the process's life.
void* drawingEntry(const char* name, std::string* why);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_DRAWING_DRAWINGMODULE_H
