/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What a whole process has used so far, summed over all its threads, from /proc: CPU time and
 * context switches. The benchmarks that weigh one process against another take two readings
 * and subtract them.
 */

#ifndef PANELSQUIRE_BENCH_PROCESSUSE_H
#define PANELSQUIRE_BENCH_PROCESSUSE_H

#include <dirent.h>
#include <sys/types.h>

#include <fstream>
#include <string>

namespace benchsupport {

struct ProcessUse {
    double cpuNs = 0;
    double voluntarySwitches = 0;    // wake-ups: the thread gave up its CPU to wait
    double involuntarySwitches = 0;  // taken off its CPU
    double switches() const { return voluntarySwitches + involuntarySwitches; }
};

// Zeros once the process is gone.
inline ProcessUse processUse(pid_t pid) {
    ProcessUse use;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return use;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + entry->d_name;
        std::ifstream schedstat(task + "/schedstat");
        double onCpu = 0;
        if (schedstat >> onCpu) use.cpuNs += onCpu;
        std::ifstream status(task + "/status");
        std::string line;
        while (std::getline(status, line)) {
            const size_t colon = line.find(':');
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                use.voluntarySwitches += std::stod(line.substr(colon + 1));
            } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                use.involuntarySwitches += std::stod(line.substr(colon + 1));
            }
        }
    }
    closedir(dir);
    return use;
}

}  // namespace benchsupport

#endif  // PANELSQUIRE_BENCH_PROCESSUSE_H
