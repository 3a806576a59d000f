/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Files the client reads and writes on its own side: regular files only, read up to a bound
 * (a device node or a fifo is refused before it is read, never read without end), written
 * whole without ever replacing a file unless asked.
 */

#ifndef PANELSQUIRE_HOST_CLI_LOCALFILE_H
#define PANELSQUIRE_HOST_CLI_LOCALFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace panelsquire {
namespace cli {

// Reads the whole of a regular file of at most maxBytes. 0, or -EINVAL for anything but a
// regular file, -EFBIG for a larger one, or the file's own negative errno.
int readRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* data);

// The first bytes (at most that many) of a regular file, whatever its size.
int readRegularFileHead(const std::string& path, size_t bytes, std::vector<uint8_t>* data);

// Writes data as path; an existing file is replaced only with replace. 0 or a negative errno
// (-EEXIST for a file in the way).
int writeNewFile(const std::string& path, const std::string& data, bool replace);

// Now, as the client's files record a time: "2026-12-24T07:45:42Z".
std::string utcTimestamp();

// "cannot read FILE: it is not a regular file" and the like, for a code of the above.
std::string fileProblem(const std::string& path, int code, size_t maxBytes = 0);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_LOCALFILE_H
