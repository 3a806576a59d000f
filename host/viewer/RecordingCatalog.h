/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The recordings a user can pick in the page: the regular files of the recordings directory,
 * a rolling log's numbered segments ("trace.rec.000001", ...) gathered under the log's name.
 * A name from the page is only ever looked up in this list, so no path it sends is opened.
 */

#ifndef PANELSQUIRE_HOST_VIEWER_RECORDINGCATALOG_H
#define PANELSQUIRE_HOST_VIEWER_RECORDINGCATALOG_H

#include <string>
#include <vector>

namespace panelsquire {
namespace viewer {

struct CatalogEntry {
    std::string name;                // the file's name, or the rolling log's without a number
    std::vector<std::string> paths;  // a rolling log's segments in order
};

// The directory's recordings sorted by name. False when it cannot be read.
bool listRecordings(const std::string& directory, std::vector<CatalogEntry>* entries);

// Groups files given on the command line: segments of one rolling log become one entry, in
// the order of their numbers; every other file is an entry of its own.
std::vector<CatalogEntry> groupFiles(const std::vector<std::string>& paths);

// Where the service writes recordings unless told otherwise.
std::string defaultRecordingsDirectory();

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_RECORDINGCATALOG_H
