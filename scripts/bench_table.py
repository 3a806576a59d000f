#!/usr/bin/env python3
"""Prints one table of the benchmarks' ratios from their JSON output.

usage: scripts/bench_table.py RESULTS_DIR

RESULTS_DIR holds one Google Benchmark JSON file per benchmark program (bench_NAME.json), as
scripts/bench.sh leaves them. A benchmark run several times counts by its median. Each row
gives a figure, the baseline it is measured against in the same run, their ratio (the median
over rounds, with the least and greatest in brackets, where the benchmark measured rounds) and
the aim, which the median meets or misses;
ratios that no row below describes are listed after the table, so none is left out.
"""

import json
import os
import re
import sys


def microseconds(ns):
    return "%.1f us" % (ns / 1000.0)


def seconds(value):
    return "%.3f s" % value


def plain(value):
    return "%.3g" % value


def kib(value):
    return "%.2f KiB" % (value / 1024.0)


def hertz(value):
    return "%.0f Hz" % value


def mbps(value):
    return "%.0f MB/s" % value


def milliseconds(ns):
    return "%.1f ms" % (ns / 1e6)


def megabytes(value):
    return "%.0f MB" % value


def at_most(bound):
    return ("<= %g" % bound, lambda r: r <= bound)


def calls_by_log_level(figure, counter, aims):
    """One call through the real service at log levels 0 and 4, p50 and p99, each against the
    ping-pong of the same moment. figure takes the percentile and the level; counter names the
    call's counters by level; aims maps (level, percentile) to an aim, where there is one."""
    return [("bench_call_logging", r"BM_SmallCallByLogLevel", figure % (p, level),
             counter % level + "_%s_ns" % p, microseconds,
             counter % level + "_pingpong_%s_ns" % p, "SEQPACKET ping-pong " + p,
             counter % level + "_%s_ratio" % p, aims.get((level, p)))
            for level in (0, 4) for p in ("p50", "p99")]


# program, run name pattern, figure, value counter, its format, baseline counter (or None),
# baseline's description, ratio counter (or a function of the counters), aim (text and test).
ROWS = calls_by_log_level(
    "getRecordPacketSize %s, service at log level %d", "size_level%d",
    {(0, "p50"): at_most(1.15), (0, "p99"): at_most(1.2),
     (4, "p50"): at_most(1.15), (4, "p99"): at_most(1.2)}) + calls_by_log_level(
    "sendEvent %s, log level %d", "level%d",
    {(0, "p50"): at_most(1.25), (0, "p99"): at_most(1.5)}) + [
    ("bench_call_logging", r"BM_SmallCallByLogLevel", "sendEvent p50, level 0 over level 4",
     "level0_p50_ns", microseconds, "level4_p50_ns", "the same call at log level 4",
     "level0_over_level4_p50", None),
    ("bench_call_logging", r"BM_SmallCallByLogLevel", "sendEvent p99, level 0 over level 4",
     "level0_p99_ns", microseconds, "level4_p99_ns", "the same call at log level 4",
     "level0_over_level4_p99", None),
    ("bench_transport", r"BM_SmallCall/(\d+)", "small call p50, {0} clients connected",
     "p50_ns", microseconds, "pingpong_p50_ns", "SEQPACKET ping-pong p50", "p50_ratio",
     ("<= 1.15", lambda r: r <= 1.15)),
    ("bench_transport", r"BM_SmallCall/(\d+)", "small call p99, {0} clients connected",
     "p99_ns", microseconds, "pingpong_p99_ns", "SEQPACKET ping-pong p99", "p99_ratio",
     ("<= 1.2", lambda r: r <= 1.2)),
    ("bench_transport", r"BM_SmallCall/(\d+)", "p50 ratio, {0} clients against 1",
     "p50_ratio", plain, None, "the p50 ratio with 1 client, same round", "ratio_vs_1",
     ("<= 1.10", lambda r: r <= 1.10)),
    ("bench_transport", r"BM_SmallCall/(\d{2,})", "service RSS per idle client, {0} clients",
     "rss_per_client_bytes", kib, None, "", None, ("<= 8 KiB", None)),
    ("bench_transport", r"BM_SetConfigData/MiB:(\d+)", "setConfigData {0} MiB p50",
     "p50_us", lambda us: "%.0f us" % us, "raw_memfd_p50_us",
     "memfd written, sent, mapped and read by the peer", "ratio",
     ("<= 1.5", lambda r: r <= 1.5)),
    ("bench_transport", r"BM_GetConfigData/MiB:(\d+)", "getConfigData {0} MiB p50",
     "p50_us", lambda us: "%.0f us" % us, "raw_memfd_p50_us",
     "peer writes a memfd, client maps and reads", "ratio", ("<= 1.2", lambda r: r <= 1.2)),
    ("bench_logger", r"BM_LoggerAgainstPlainWrite", "data logger to a dump file, 64 x 64",
     "logger_MBps", mbps, "write_MBps", "write() of the same batches", "ratio",
     (">= 0.9", lambda r: r >= 0.9)),
    ("bench_logger", r"BM_LoggerIntoSharedRing", "data logger into a 256 KiB shared ring, "
     "64 x 64", "logger_MBps", mbps, "memcpy_MBps", "memcpy into the ring's slots", "ratio",
     (">= 0.5", lambda r: r >= 0.5)),
    ("bench_pipeline", r"BM_HighestSustainedReportRate/rows:(64)/columns:(64)",
     "producer, highest drop-free rate, {0} x {1} panel", "max_sustained_hz", hertz,
     "write_hz", "write() of the same packets in batches", "ratio",
     (">= 0.5", lambda r: r >= 0.5)),
    ("bench_pipeline", r"BM_HighestSustainedReportRate/rows:(?!64/columns:64)(\d+)/columns:(\d+)",
     "producer, highest drop-free rate, {0} x {1} panel", "max_sustained_hz", hertz,
     "write_hz", "write() of the same packets in batches", "ratio", None),
    ("bench_service_cpu", r"BM_ServiceCpuRecording", "service CPU recording 32 x 18 at 120 Hz",
     "service_cpu_ms_per_s", lambda ms: "%.2f ms/s" % ms, "writer_cpu_ms_per_s",
     "timerfd + write() writer", "ratio", ("<= 1.2", lambda r: r <= 1.2)),
    ("bench_service_cpu", r"BM_ServiceCpuRecording", "service context switches recording",
     "service_switches_per_s", lambda n: "%.0f /s" % n, "writer_switches_per_s",
     "timerfd + write() writer", None, None),
    ("bench_touchpipeline", r"BM_TouchPipelineAgainstDecoding/rows:(\d+)/columns:(\d+)",
     "touch pipeline, {0} x {1} panel, one thread", "pipeline_fps",
     lambda fps: "%.0f frames/s" % fps, "decode_fps", "decoding the same frames alone", "ratio",
     None),
    ("bench_touchpipeline", r"BM_TouchPipelineAgainstDecoding/rows:(\d+)/columns:(\d+)",
     "touch pipeline, {0} x {1}, against a 480 Hz panel", "pipeline_fps",
     lambda fps: "%.0f frames/s" % fps, None, "480 frames/s", "realtime_480",
     (">= 20 (64 x 64)", lambda r: r >= 20)),
    ("bench_sweep", r"BM_SweepFramesPerSecond/rows:(\d+)/columns:(\d+)/jobs:(\d+)",
     "sweep frames re-run / s, {0} x {1}, jobs {2} (0: every core)", "sweep_fps",
     lambda v: "%.0f /s" % v, "pipeline_x_jobs_fps", "touch pipeline alone x threads",
     "ratio", None),
    ("bench_client_table", r"BM_ServiceMemoryPerConnectedClient", "service RSS per client "
     "with a record", "rss_bytes_per_client", kib, ("BM_OpenClientRecords", "bytes_per_record"),
     "heap per client record", None, None),
    ("bench_client_table", r"BM_OpenClientRecords", "heap per client record", "bytes_per_record",
     kib, None, "", None, None),
    ("bench_client_table", r"BM_LookUpCaller/(\d+)", "caller lookup, {0} records",
     "ns_per_lookup", lambda ns: "%.0f ns" % ns, None, "16 records (binary search: %s)",
     "ratio_to_16_records", None),
    ("bench_flood", r"BM_CommandFlood", "bystander call p50 under a megabyte-command flood",
     "flood_p50_ns", microseconds, "idle_p50_ns", "the same calls before the flood",
     "flood_p50_ratio", ("<= 10", lambda r: r <= 10)),
    ("bench_flood", r"BM_CommandFlood", "bystander call p99 under a megabyte-command flood",
     "flood_p99_ns", microseconds, "idle_p99_ns", "the same calls before the flood",
     "flood_p99_ratio", None),
    ("bench_flood", r"BM_CommandFlood", "service RSS a minute after the flood",
     "rss_after_kib", lambda k: "%.1f MiB" % (k / 1024.0), "rss_before_kib",
     "its RSS before the flood", "rss_after_ratio", ("<= 2", lambda r: r <= 2)),
    ("bench_flood", r"BM_MassDeath", "bystander's slowest call while 300 recorders die",
     "death_slowest_ns", microseconds, "idle_slowest_ns", "its slowest of as many idle calls",
     "slowest_ratio", None),
    ("bench_message", r"BM_MessageTextAgainstDom/(\w+)", "message map text, {0}", "map_ns",
     microseconds, "dom_ns", "RapidJSON DOM of the same text", "ratio_to_dom", None),
    ("bench_python_read", r"BM_WholeRecordingIntoNumPy/rows:(\d+)/columns:(\d+)",
     "whole 100 MiB recording into NumPy, {0} x {1}", "python_s", seconds, "cpp_array_s",
     "C++ readFrames into one array", "ratio", ("<= 1.5", lambda r: r <= 1.5)),
    ("bench_python_read", r"BM_WholeRecordingIntoNumPy/rows:(\d+)/columns:(\d+)",
     "whole 100 MiB recording into NumPy, {0} x {1}", "python_s", seconds, "cpp_s",
     "C++ readFrames, frames dropped", "ratio_to_walk", None),
    ("bench_client", r"BM_PacketSizeProcess", "panelsquire packet-size, whole process",
     "value_ns", milliseconds, "baseline_ns", "minimal C client, same call", "ratio",
     ("<= 2", lambda r: r <= 2)),
    ("bench_client", r"BM_PacketSizeProcess", "panelsquire packet-size, over libutils' start",
     "floor_value_ns", milliseconds, "floor_baseline_ns",
     "the minimal client linking libutils", "floor_ratio", None),
    ("bench_client", r"BM_ExportCsv", "export --csv of 1 GB", "value_ns", milliseconds,
     "baseline_ns", "minimal reader writing the same bytes", "ratio",
     ("<= 1.3", lambda r: r <= 1.3)),
    ("bench_client", r"BM_Inspect", "inspect of 1 GB", "value_ns", milliseconds, "baseline_ns",
     "minimal reader of the same counts", "ratio", ("<= 1.1", lambda r: r <= 1.1)),
    ("bench_client", r"BM_ExportPngFrame", "export --png --frame N of 1 GB", "value_ns",
     milliseconds, "baseline_ns", "the same of 16 MiB", "ratio",
     ("<= 1.2 (length-free)", lambda r: r <= 1.2)),
    ("bench_viewer", r"BM_LiveFrameToPage", "viewer: frame produced to page, p50",
     "age_p50_ms", lambda ms: "%.3f ms" % ms, "minimal_age_p50_ms",
     "producer, slot + eventfd, long-poll server", "age_ratio", ("<= 1.5", lambda r: r <= 1.5)),
    ("bench_viewer", r"BM_LiveFrameToPage", "viewer CPU, a page drawing at 60 Hz",
     "cpu_ms_per_s", lambda ms: "%.1f ms/s" % ms, "minimal_cpu_ms_per_s",
     "the same minimal server", "cpu_ratio", ("<= 1.5", lambda r: r <= 1.5)),
    ("bench_viewer", r"BM_LiveFrameToPage", "viewer wake-ups, live at 120 Hz, no page",
     "idle_page_wakeups_per_s", lambda n: "%.0f /s" % n, None, "", None, None),
    ("bench_client", r"BM_ViewerMemory", "viewer resident memory, 1 GB recording open",
     "resident_MB", megabytes, "file_MB", "the file's size", "ratio",
     ("<= 1.1", lambda r: r <= 1.1)),
]


def load(results_dir):
    """{program: [(run name, counters)]}, medians where a benchmark ran several times."""
    programs = {}
    context = {}
    for name in sorted(os.listdir(results_dir)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(results_dir, name)) as f:
            try:
                document = json.load(f)
            except ValueError:
                continue
        context = context or document.get("context", {})
        runs = {}
        for entry in document.get("benchmarks", []):
            run_name = entry.get("run_name", entry.get("name", ""))
            if entry.get("run_type") == "aggregate":
                if entry.get("aggregate_name") != "median":
                    continue
                runs[run_name] = entry
            elif run_name not in runs or runs[run_name].get("run_type") != "aggregate":
                if entry.get("error_occurred"):
                    entry = dict(entry, skipped=entry.get("error_message", "error"))
                runs[run_name] = entry
        programs[name[:-len(".json")]] = list(runs.items())
    return programs, context


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[2])
    programs, context = load(sys.argv[1])
    lines = ["| Benchmark | Figure | Value | Baseline (same run) | Ratio | Aim |",
             "|---|---|---|---|---|---|"]
    used = set()
    for program, pattern, figure, value, fmt, base, base_text, ratio, aim in ROWS:
        for run_name, entry in programs.get(program, []):
            match = re.fullmatch(pattern + r"(/.*)?", run_name)
            if not match:
                continue
            title = figure.format(*match.groups())
            if "skipped" in entry:
                lines.append("| %s | %s | not measured: %s | | | |" %
                             (program, title, entry["skipped"]))
                continue
            if value not in entry:
                continue
            baseline = ""
            base_value = None
            if isinstance(base, tuple):
                # A figure of another benchmark of the same program.
                for other_name, other in programs.get(program, []):
                    if re.fullmatch(base[0] + r"(/.*)?", other_name) and base[1] in other:
                        base_value = other[base[1]]
                        used.add((program, other_name, base[1]))
            elif base is not None and base in entry:
                base_value = entry[base]
            if base_value is not None:
                baseline = "%s: %s" % (base_text, fmt(base_value))
            elif "%s" in base_text and "search_steps_ratio" in entry:
                baseline = base_text % plain(entry["search_steps_ratio"])
                used.add((program, run_name, "search_steps_ratio"))
            else:
                baseline = base_text
            ratio_value = entry.get(ratio) if ratio else None
            if ratio is None and base_value:
                ratio_value = entry[value] / base_value
            ratio_text = plain(ratio_value) if ratio_value is not None else ""
            # Over rounds: the median, then the least and greatest.
            if isinstance(ratio, str) and ratio + "_min" in entry and ratio + "_max" in entry:
                ratio_text += " (%s..%s)" % (plain(entry[ratio + "_min"]),
                                             plain(entry[ratio + "_max"]))
                used.update((program, run_name, ratio + b) for b in ("_min", "_max"))
            aim_text = ""
            if aim is not None:
                met = aim[1](ratio_value) if aim[1] and ratio_value is not None else None
                aim_text = aim[0] + ({True: " (met)", False: " (missed)"}.get(met, ""))
            lines.append("| %s | %s | %s | %s | %s | %s |" %
                         (program, title, fmt(entry[value]), baseline, ratio_text, aim_text))
            used.update((program, run_name, c) for c in (value, base, ratio)
                        if isinstance(c, str))

    others = []
    for program, runs in programs.items():
        for run_name, entry in runs:
            for counter, number in sorted(entry.items()):
                if re.search(r"(^|_)ratio($|_)", counter) and isinstance(number, (int, float)) \
                        and (program, run_name, counter) not in used:
                    others.append("  %s %s %s = %s" % (program, run_name, counter, plain(number)))

    print("\n".join(lines))
    if others:
        print("\nOther ratios:")
        print("\n".join(others))
    if context:
        print("\n%s, %d CPUs at %d MHz, load average %s; %s" % (
            context.get("host_name", "?"), context.get("num_cpus", 0),
            context.get("mhz_per_cpu", 0),
            " ".join("%.1f" % l for l in context.get("load_avg", [])), context.get("date", "")))


if __name__ == "__main__":
    main()
