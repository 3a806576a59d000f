/*
 * Copyright 2026 The PanelSquire Authors
 *
 * export --csv's text: frames as flat rows or matrix blocks, formatted into one buffer that
 * goes out in large writes, since a recording of a gigabyte is tens of millions of numbers.
 * Output errors stay on the stream (ferror), as with stdio's own calls.
 */

#ifndef PANELSQUIRE_HOST_CLI_CSVROWS_H
#define PANELSQUIRE_HOST_CLI_CSVROWS_H

#include <recordingformat/Packets.h>

#include <cstdio>
#include <memory>

namespace panelsquire {
namespace cli {

class CsvRows {
  public:
    explicit CsvRows(FILE* out) : mOut(out) {}
    ~CsvRows() { flush(); }
    CsvRows(const CsvRows&) = delete;
    CsvRows& operator=(const CsvRows&) = delete;

    // The flat layout: a header naming every column, then one row per frame.
    void flatHeader(const recordingformat::Frame& frame);
    void flatRow(const recordingformat::Frame& frame);
    // The matrix layout: a heading line, a line per row of nodes, a line per touch, a blank.
    void matrix(const recordingformat::Frame& frame);

    // Hands what is buffered to the stream.
    void flush();

  private:
    static constexpr size_t kFlushAt = 256u << 10;

    // Makes room for a line of at most `bytes`; what follows writes unchecked within it.
    void room(size_t bytes);
    void put(char c) { mText[mUsed++] = c; }
    void number(uint64_t value);
    void number(int32_t value);
    void coordinate(uint16_t fixed);
    // id,x,y,strength
    void touch(const recordingformat::TouchSlot& slot);
    void text(const char* value);
    void endLine();

    FILE* mOut;
    std::unique_ptr<char[]> mText;
    size_t mCapacity = 0;
    size_t mUsed = 0;
};

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_CSVROWS_H
