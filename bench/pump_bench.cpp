// PumpReceived over a converter stream held in memory: the emulator's cost per
// received byte, without the line.
//
// The stream is the host's side of a download as the simulator logged it
// (TAVRO_BENCH_STREAM names a file of raw bytes; bench/run.sh records one),
// or, without it, a VT100 stream of painted download frames made up here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "app/run.h"
#include "core/reports.h"
#include "core/settings.h"
#include "port/port.h"
#include "port/port_driver.h"
#include "term/host_screen.h"
#include "term/receive_pump.h"
#include "term/terminal.h"
#include "xfer/line_pump.h"

using namespace tavro;

namespace {

struct MemoryLine {
    std::string stream;
    size_t next = 0;
};

// The bench's line, the port driver table's context.
MemoryLine& LineOf(Port& port) { return *static_cast<MemoryLine*>(port.driver.context); }

void MemoryOpen(Port&) {}
void MemoryClose(Port&) {}
void MemorySend(Port&, uint16_t, const uint8_t*, const char*) {}

// WaitForBytes contract over the memory stream: never waits, since every byte
// that will ever come is already there.
bool MemoryWait(Port& port, ReceiveBuffer& receiveBuffer, uint16_t count, uint16_t) {
    if (receiveBuffer.held < count) {
        MemoryLine& line = LineOf(port);
        size_t room = kReceiveRoom - receiveBuffer.held;
        size_t n = std::min(room, line.stream.size() - line.next);
        std::memcpy(receiveBuffer.bytes + receiveBuffer.held, line.stream.data() + line.next, n);
        receiveBuffer.held = static_cast<uint16_t>(receiveBuffer.held + n);
        receiveBuffer.bytes[receiveBuffer.held] = 0;
        line.next += n;
    }
    if (receiveBuffer.held >= count) {
        receiveBuffer.examined = count;
        return true;
    }
    receiveBuffer.examined = receiveBuffer.held;
    return false;
}

bool MemoryWaitTicks(Port& port, ReceiveBuffer& receiveBuffer, uint16_t count, uint32_t) {
    return MemoryWait(port, receiveBuffer, count, 0);
}

// A download as a VT100 converter paints it: home, clear, one frame of
// printable data over the top rows, cursor parked at row 23, column 75.
std::string MadeUpStream() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> printable(0x21, 0x7E);
    std::string stream;
    for (int frame = 0; frame < 64; ++frame) {
        stream += "\x1b[H\x1b[J";
        stream += 'A';
        for (int i = 0; i < 1900; ++i) stream += static_cast<char>(printable(random));
        stream += "\x1b[24;76H";
    }
    return stream;
}

std::string LoadStream() {
    const char* path = std::getenv("TAVRO_BENCH_STREAM");
    if (path == nullptr || *path == 0) return MadeUpStream();
    std::ifstream in(path, std::ios::binary);
    std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return stream.empty() ? MadeUpStream() : stream;
}

void BM_PumpReceived(benchmark::State& state) {
    Console console;
    Run run(console, kSilentReports);
    run.settings.termType = kVt100;
    run.settings.ignoreBell = true;
    MemoryLine line{LoadStream()};
    run.port.driver = PortDriver{MemoryOpen, MemoryClose, MemorySend, MemoryWait, MemoryWaitTicks, &line};
    for (auto _ : state) {
        line.next = 0;
        while (PumpReceived(run.terminal, 0)) {
        }
        benchmark::DoNotOptimize(run.terminal.screen.cells);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(line.stream.size()));
    state.SetLabel(std::getenv("TAVRO_BENCH_STREAM") ? "recorded stream" : "made-up VT100 stream");
}
BENCHMARK(BM_PumpReceived);

}  // namespace
