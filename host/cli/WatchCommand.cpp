/*
 * Copyright 2026 The PanelSquire Authors
 *
 * watch: records to the shared ring only and draws the frames live in the terminal.
 */

#include "cli/WatchCommand.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "cli/Commands.h"
#include "cli/DataKindChoice.h"
#include "cli/Interrupts.h"
#include "cli/LiveRing.h"
#include "cli/LiveView.h"

namespace panelsquire {
namespace cli {

namespace {

// Runs a live recording into shared memory and draws it in the terminal until it is interrupted,
// its time is up or the service dies. The setup is a fixed chain of service calls from open to
// startRecord, each of which ends the run if it fails. A loop then lets the view poll the ring
// that the service was handed, and after a normal end the recording is stopped, closed and
// reported. The command-line part only fills the options and calls that routine.
constexpr int32_t kOutputLive = 1;

}  // namespace

int watchLive(const GlobalOptions& global, const WatchOptions& options) {
    Output output(global.json);
    ::android::sp<ServiceWatch> death = new ServiceWatch();
    ::android::sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    // Watched before the first call, so a death during the setup is noticed by the loop as well.
    death->watch(service);
    catchInterrupts();

    int exitStatus = kExitOk;
    output.add("pid", static_cast<int64_t>(getpid()));
    if (!step("open", service->open(), &output, &exitStatus)) return exitStatus;
    ::android::sp<ClientToken> token = new ClientToken();
    if (!step("registerCallback", service->registerCallback(token), &output, &exitStatus)) {
        return exitStatus;
    }
    const std::string auth = "token=" + std::to_string(options.level);
    if (!step("setAuth", service->setAuth(auth), &output, &exitStatus)) return exitStatus;
    if (!chooseDataKind(service, options.kind, &output, &exitStatus)) return exitStatus;
    if (!step("setRecordOutput", service->setRecordOutput(kOutputLive), &output, &exitStatus)) {
        return exitStatus;
    }
    if (!step("prepareRecord", service->prepareRecord(), &output, &exitStatus)) return exitStatus;
    // Declared outside the view's block, because the view reads its region and the frame count is
    // still needed for the report. It must be handed over before startRecord, so that the frames
    // have somewhere to go.
    LiveRing ring;
    if (!ring.handTo(service)) return output.unreachable("setSharedMemory", "no shared ring");
    if (!step("startRecord", service->startRecord(), &output, &exitStatus)) return exitStatus;

    FILE* screen = global.json ? stderr : stdout;
    // Taken after the recording has started, so the setup does not count towards --seconds.
    const auto start = std::chrono::steady_clock::now();
    uint64_t screens = 0;
    bool died = false;
    {
        // Under --json stdout is the report's alone: the screen goes to stderr.
        LiveView view(ring.region(), options.refreshHz, screen);
        while (!interrupted()) {
            died = death->died();
            if (died) break;
            const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Zero means no limit; otherwise the loop ends on the first pass at or after the given
            // time.
            if (options.seconds > 0 && elapsed >= double(options.seconds)) break;
            view.poll();
            // A pause of 5 ms allows at most about 200 polls a second without keeping a processor
            // busy. It is well below the shortest refresh interval, about 17 ms at 60 screens a
            // second.
            usleep(5 * 1000);
        }
        // Copied out here because the view ends with this block.
        screens = view.screensDrawn();
    }
    fputc('\n', screen);
    // With the service gone, stopRecord and close have nobody to answer them, so this return comes
    // first.
    if (died) return output.unreachable("watch", "the service has gone while watching");
    if (!step("stopRecord", service->stopRecord(), &output, &exitStatus)) return exitStatus;
    if (!step("close", service->close(), &output, &exitStatus)) return exitStatus;
    output.add("frames", static_cast<int64_t>(ring.frames()));
    output.add("screens", static_cast<int64_t>(screens));
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

void addWatchCommand(CommandLine& line) {
    auto options = std::make_shared<WatchOptions>();
    auto kind = std::make_shared<std::string>("raw");
    CLI::App* command =
            line.addCommand(line.app(), "watch", "a live heatmap of the panel in the terminal",
                            [options, kind](const GlobalOptions& global) {
                                // The result needs no check: the IsMember test on --data has
                                // already turned away unknown names.
                                recordingformat::parseDataKind(*kind, &options->kind);
                                return watchLive(global, *options);
                            });
    command->footer(
            "Records to the shared ring only (output 1, no file) and draws the newest frame\n"
            "in the terminal: a coloured cell per node (deltas: blue below zero, red above),\n"
            "touches marked (), then the frame number, data kind, min/max/mean, the touches\n"
            "and the panel's and the screen's rates. Frames that come faster than the\n"
            "screen refreshes are skipped. Ctrl-C stops.");
    command->add_option("--data", *kind, "data kind: raw (default), baseline or delta")
            ->check(CLI::IsMember(dataKindNames()));
    command->add_option("--refresh", options->refreshHz, "screens per second at most (15)")
            ->check(CLI::Range(1.0, 60.0));
    // The lower bound is 1, so the 0 that stands for no limit comes only from leaving the option
    // out.
    addNumber(command, "--seconds", &options->seconds, "how long to watch (default: until Ctrl-C)",
              1, UINT32_MAX);
    addNumber(command, "--level", &options->level, "access level (default 255)", 0, 255);
}

}  // namespace cli
}  // namespace panelsquire
