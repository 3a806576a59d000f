/*
 * Copyright 2026 The PanelSquire Authors
 *
 * panelsquire._native: the C++ libraries as the Python package calls them. The package's
 * modules wrap this in documented classes; nothing here is meant for users directly.
 */

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <recordingformat/RecordingReader.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "NativeRecording.h"
#include "TouchColumns.h"
#include "TuningBinding.h"

namespace py = pybind11;

namespace panelsquire {
namespace python {

namespace {

// Carries a RecordingFailure out of the binding to the translator below.
struct RecordingException : std::runtime_error {
    // The message becomes what(). An errorNumber of 0 means the recording's content is at fault,
    // any other value is a system error, and the translator picks the Python exception by it.
    explicit RecordingException(const RecordingFailure& failure)
        : std::runtime_error(failure.message), errorNumber(failure.errorNumber) {}
    int errorNumber;
};

// Copies the values into memory that the array owns, so the array stays valid after the recording
// is gone. T must be a type that memcpy may copy.
template <typename T>
py::array_t<T> toArray(const std::vector<T>& values) {
    py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!values.empty()) memcpy(array.mutable_data(), values.data(), values.size() * sizeof(T));
    return array;
}

// Serves as the Python constructor. When open fails, the exception frees the partly filled
// recording, so Python never holds one that did not open.
std::unique_ptr<NativeRecording> openRecording(const std::vector<std::string>& segments) {
    auto recording = std::make_unique<NativeRecording>();
    RecordingFailure failure;
    bool opened;
    {
        // Other Python threads run during the file reading. Nothing inside this block may touch a
        // Python object: segments was already converted to C++ strings.
        py::gil_scoped_release unlocked;
        opened = recording->open(segments, &failure);
    }
    if (!opened) throw RecordingException(failure);
    return recording;
}

// Reads the half-open range start to stop, so 3:7 gives four frames and 3:3 an array of shape (0,
// rows, columns). Negative numbers do not convert to size_t, and pybind11 rejects them before this
// runs.
py::array readFrames(const NativeRecording& r, size_t start, size_t stop) {
    // Testing start against stop first keeps the unsigned subtraction below from wrapping.
    if (start > stop || stop > r.frameCount()) {
        throw py::index_error("frames " + std::to_string(start) + ":" + std::to_string(stop) +
                              " are outside 0:" + std::to_string(r.frameCount()));
    }
    const size_t count = stop - start;
    // Allocated while the interpreter lock is still held, as creating a Python object requires.
    // One dtype serves the whole recording because open refuses a change of signedness between
    // frames.
    py::array frames(r.nodesSigned() ? py::dtype::of<int16_t>() : py::dtype::of<uint16_t>(),
                     {static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(r.rows()),
                      static_cast<py::ssize_t>(r.columns())});
    // Both dtypes are 16 bits as stored; the array's type says how to read them.
    auto* out = static_cast<uint16_t*>(frames.mutable_data());
    RecordingFailure failure;
    bool read;
    {
        // Only the raw buffer is written without the lock, and no other thread has seen the new
        // array yet.
        py::gil_scoped_release unlocked;
        read = r.readNodes(start, count, out, &failure);
    }
    if (!read) throw RecordingException(failure);
    return frames;
}

// Gives parallel columns: row k of each describes the same contact. None means that no truth
// packet was accepted, while one accepted with no contacts gives columns of length zero.
py::object truthColumns(const NativeRecording& r) {
    if (!r.hasTruth()) return py::none();
    const auto& truth = r.truth();
    const auto n = static_cast<py::ssize_t>(truth.size());
    py::array_t<uint64_t> frame(n);
    py::array_t<uint16_t> id(n), strength(n), spread(n);
    py::array_t<uint8_t> kind(n);
    py::array_t<int32_t> x(n), y(n);
    for (py::ssize_t k = 0; k < n; ++k) {
        const FrameTruth& t = truth[static_cast<size_t>(k)];
        // The frame's position in the recording, counted from 0, which may differ from the frame
        // number that the numbers property lists.
        frame.mutable_at(k) = t.frame;
        id.mutable_at(k) = t.contact.id;
        kind.mutable_at(k) = static_cast<uint8_t>(t.contact.kind);
        x.mutable_at(k) = t.contact.x;
        y.mutable_at(k) = t.contact.y;
        strength.mutable_at(k) = t.contact.strength;
        spread.mutable_at(k) = t.contact.spread;
    }
    py::dict columns;
    columns["frame"] = frame;
    columns["id"] = id;
    columns["kind"] = kind;
    columns["x"] = x;
    columns["y"] = y;
    columns["strength"] = strength;
    columns["spread"] = spread;
    return std::move(columns);
}

// A marker's frame is the position of the frame after it, or -1 when none follows in its file. Its
// frame_number is what the marker packet itself carries.
py::list markerList(const NativeRecording& r) {
    py::list markers;
    for (const FrameMarker& m : r.markers()) {
        py::dict d;
        d["frame"] = m.frame;
        d["frame_number"] = m.marker.frameNumber;
        // A client's text: bytes that are no UTF-8 are shown, not refused.
        d["text"] = py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
                m.marker.text.data(), static_cast<py::ssize_t>(m.marker.text.size()), "replace"));
        markers.append(d);
    }
    return markers;
}

py::object metadata(const NativeRecording& r) {
    // None covers both a recording whose configuration packet was absent or did not decode, and a
    // configuration that carries no metadata.
    if (!r.hasConfiguration() || !r.configuration().hasMetadata) return py::none();
    const recordingformat::LogMetadata& m = r.configuration().decoded;
    py::dict d;
    d["version"] = m.version;
    d["rows"] = m.rows;
    d["columns"] = m.columns;
    d["data_kind"] = recordingformat::dataKindName(m.kind);
    d["report_rate_hz"] = m.reportRateHz;
    d["frame_packet_size"] = m.framePacketSize;
    d["frame_packet_format_version"] = m.framePacketFormatVersion;
    d["config_checksum"] = m.configChecksum;
    d["config_block_version"] = m.configBlockVersion;
    return std::move(d);
}

py::object endCounts(const NativeRecording& r) {
    // Without an end packet the counts are unknown, and None keeps that apart from counts of zero.
    if (!r.hasEnd()) return py::none();
    py::dict d;
    d["frames_written"] = r.end().framesWritten;
    d["frames_dropped"] = r.end().framesDropped;
    d["write_errors"] = r.end().writeErrors;
    return std::move(d);
}

double measuredRate(const NativeRecording& r) {
    // The calls to front() and back() below need at least one frame.
    if (r.frameCount() == 0) return 0;
    recordingformat::RecordingSummary s;
    // Only the count and the two end frames go into the rate, taken in file order; gaps between
    // the frames are not examined here.
    s.frames = r.frameCount();
    s.firstFrame = r.numbers().front();
    s.lastFrame = r.numbers().back();
    s.firstTimestampNs = r.timestampsNs().front();
    s.lastTimestampNs = r.timestampsNs().back();
    return recordingformat::measuredRateHz(s);
}

}  // namespace

}  // namespace python
}  // namespace panelsquire

PYBIND11_MODULE(_native, m) {
    using namespace panelsquire::python;
    m.doc() = "The PanelSquire C++ libraries as the panelsquire package calls them.";

    // Static because the translator captures nothing and runs long after this function has
    // returned.
    static py::exception<RecordingException> recordingError(m, "RecordingError", PyExc_Exception);
    // Tracebacks then show the public package's name in place of _native.
    recordingError.attr("__module__") = "panelsquire";
    recordingError.attr("__doc__") =
            "A recording that cannot be read: its text says why, as the recording library "
            "found it.";
    // An exception that the handler below does not match leaves the lambda, and pybind11 passes it
    // on to the next translator.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const RecordingException& e) {
            // For a system error the text is the file's path, as open and readNodes fill it in, so
            // it fits the filename argument. Python chooses the subclass by number: ENOENT arrives
            // as FileNotFoundError.
            if (e.errorNumber != 0) {
                // The call below reads errno, which other calls may have changed since the failure
                // was recorded.
                errno = e.errorNumber;
                PyErr_SetFromErrnoWithFilename(PyExc_OSError, e.what());
                return;
            }
            PyErr_SetString(recordingError.ptr(), e.what());
        }
    });

    // Tied to no C++ type, so no translator here raises it; bindTuning receives it and therefore
    // has to come after it.
    static py::exception<void> tuningError(m, "TuningError", PyExc_Exception);
    tuningError.attr("__module__") = "panelsquire";
    tuningError.attr("__doc__") =
            "The tuning library cannot answer for this recording: its text says why.";
    bindTuning(m, tuningError);

    // The properties have no setters. Those that return arrays, lists or dicts build a new one at
    // each access, so a caller in a loop should keep the result, and changing it does not alter
    // the recording.
    py::class_<NativeRecording>(m, "NativeRecording")
            .def(py::init(&openRecording), py::arg("segments"))
            .def_property_readonly("segments", &NativeRecording::segments)
            .def_property_readonly("rows", &NativeRecording::rows)
            .def_property_readonly("columns", &NativeRecording::columns)
            .def_property_readonly("data_kind",
                                   [](const NativeRecording& r) {
                                       return recordingformat::dataKindName(r.kind());
                                   })
            .def_property_readonly("frame_count", &NativeRecording::frameCount)
            .def_property_readonly("has_configuration", &NativeRecording::hasConfiguration)
            .def_property_readonly("parameter_block",
                                   [](const NativeRecording& r) {
                                       const auto& p = r.configuration().parameters;
                                       // Copied as bytes with an explicit length, so zero bytes
                                       // inside the block are kept and nothing is decoded as text.
                                       return py::bytes(reinterpret_cast<const char*>(p.data()),
                                                        p.size());
                                   })
            .def_property_readonly("metadata", &metadata)
            .def_property_readonly("end", &endCounts)
            .def_property_readonly("measured_rate_hz", &measuredRate)
            .def_property_readonly("numbers",
                                   [](const NativeRecording& r) { return toArray(r.numbers()); })
            .def_property_readonly(
                    "timestamps_ns",
                    [](const NativeRecording& r) { return toArray(r.timestampsNs()); })
            .def_property_readonly(
                    "dropped", [](const NativeRecording& r) { return toArray(r.droppedBefore()); })
            .def_property_readonly("checksums",
                                   [](const NativeRecording& r) { return toArray(r.checksums()); })
            .def_property_readonly(
                    "touches", [](const NativeRecording& r) { return touchColumns(r.touches()); })
            .def_property_readonly("truth", &truthColumns)
            .def_property_readonly("markers", &markerList)
            .def("read", &readFrames, py::arg("start"), py::arg("stop"));

    // The kinds are listed by hand: a new TruthKind is missing from TRUTH_KINDS until it is added
    // here.
    py::list kinds;
    for (auto kind : {recordingformat::TruthKind::kFinger, recordingformat::TruthKind::kPalm,
                      recordingformat::TruthKind::kWeak}) {
        kinds.append(recordingformat::truthKindName(kind));
    }
    m.attr("TRUTH_KINDS") = py::tuple(kinds);

    m.def("group_recordings", &recordingformat::groupRecordings, py::arg("paths"),
          "The paths as recordings: a rolling log's segments together, oldest first.");
    m.def(
            "split_segment_name",
            [](const std::string& path) -> py::object {
                std::string base;
                uint64_t number = 0;
                // The two outputs are used only on success. None, rather than a default pair,
                // keeps other names apart from a segment numbered 0.
                if (!recordingformat::splitSegmentName(path, &base, &number)) return py::none();
                return py::make_tuple(base, number);
            },
            py::arg("path"), "(base, number) of a rolling log's segment name, else None.");
}
