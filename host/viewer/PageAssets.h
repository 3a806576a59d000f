/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The page's files (page/ in the source tree), built into the program so that the viewer
 * needs nothing beside its binary. The definitions are generated at build time.
 */

#ifndef PANELSQUIRE_HOST_VIEWER_PAGEASSETS_H
#define PANELSQUIRE_HOST_VIEWER_PAGEASSETS_H

#include <cstddef>
#include <string>

namespace panelsquire {
namespace viewer {

struct PageAsset {
    const char* name;  // the file's name in page/
    const unsigned char* data;
    size_t size;
};

// The file of that name, or null.
const PageAsset* findPageAsset(const std::string& name);

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_PAGEASSETS_H
