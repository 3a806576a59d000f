/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The controller is its own guard: configuration writes on some threads while others read
 * the block, the metadata and the packet size never see a torn configuration.
 */

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <recordingformat/LittleEndian.h>
#include "emulator/controller/LogMetadata.h"
#include "tests/emulator_controller/ControllerTestSupport.h"

namespace glintPad {
namespace emulator {
namespace {

using recordingformat::getLe16;

using ControllerConcurrencyTest = ControllerTest;

// Works one controller from several threads and counts what goes wrong in an atomic that the main
// thread checks after joining them. The first test alternates two valid configurations while
// readers compare what they get with those two; the second mixes debug commands with events. Both
// call controller() before starting a thread, because the fixture creates the controller on first
// use without a lock.
TEST_F(ControllerConcurrencyTest, ReadersSeeWholeConfigurations) {
    PanelConfig small = PanelConfig::defaults();
    small[kRows] = 8;
    small[kColumns] = 8;
    PanelConfig large = PanelConfig::defaults();
    large[kRows] = 64;
    large[kColumns] = 40;
    const std::vector<uint8_t> blocks[] = {blockOf(small), blockOf(large)};
    EmulatedTouchController& target = controller();
    // Readers may run before any writer: they must find one of the two already.
    ASSERT_EQ(target.setConfigParams(blocks[0].data(), blocks[0].size()), 0);

    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < 300; ++i) {
                // The writers start on opposite blocks: at i = 0 writer 0 sends the small one and
                // writer 1 the large one.
                const std::vector<uint8_t>& block = blocks[(i + w) % 2];
                if (target.setConfigParams(block.data(), block.size()) != 0) ++torn;
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                // A new zeroed buffer each round, so bytes left from an earlier read cannot pass
                // for a whole block.
                std::vector<uint8_t> block(kConfigBlockSize);
                target.getConfigParams(block.data(), block.size());
                if (block != blocks[0] && block != blocks[1]) ++torn;
                void* data = nullptr;
                unsigned long size = 0;
                if (target.getConfigDataEx(kLogMetadataType, data, size) != 0) {
                    ++torn;
                    continue;
                }
                const uint8_t* meta = static_cast<const uint8_t*>(data);
                const uint16_t rows = getLe16(meta + 8);
                const uint16_t columns = getLe16(meta + 10);
                // Rows and columns are judged as a pair: 8 by 40 is torn although both numbers
                // occur in a valid configuration.
                if (!(rows == 8 && columns == 8) && !(rows == 64 && columns == 40)) ++torn;
                // The metadata buffer belongs to the caller, so each successful round must free
                // it.
                free(data);
                // The result is not checked; the call is there to overlap with the writers.
                target.getPacketSize();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, torn.load());
}

// Commands and events from several threads at once, as clients of several processes send them.
TEST_F(ControllerConcurrencyTest, CommandsAndEventsFromManyThreads) {
    EmulatedTouchController& target = controller();
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    // The ranges do not overlap: thread 0 writes 150 to 249, thread 1 250 to 349 and thread 2 350
    // to 449.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                // Local to the round because command() clears and refills it; sharing one between
                // threads would be a race.
                SerializableMap response;
                const int value = 150 + t * 100 + i;  // never below releaseThreshold
                if (command("{\"action\":\"writeParam\",\"parameters\":{\"name\":"
                            "\"touchThreshold\",\"value\":" +
                                    std::to_string(value) + "}}",
                            255, &response) != 0) {
                    ++failed;
                }
                if (command("{\"action\":\"info\"}", 0, &response) != 0) ++failed;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            if (target.sendEvent(2, i % 2) != 0) ++failed;
            // Column 0 to 17 and row 0 to 31 stay on the default panel, whose size the other
            // threads do not change.
            if (target.sendEvent(4, (i % 18) << 16 | (i % 32)) != 0) ++failed;
            if (target.sendEvent(5, 0) != 0) ++failed;
        }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, failed.load());
    const uint32_t last = target.config()[kTouchThreshold];
    // Which thread writes last is open, so the check takes the union of the three ranges.
    EXPECT_GE(last, 150u);
    EXPECT_LE(last, 449u);
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
