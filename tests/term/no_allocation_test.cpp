// The receive path allocates nothing: whole screens of every terminal type go
// through the pump while every allocation of the process is counted.
#include <cstdlib>
#include <new>

#include "term/parsers.h"
#include "term_script.h"

using namespace tavro;

namespace {

bool counting = false;
size_t allocations = 0;

}  // namespace

void* operator new(size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

std::string Biased(int value) { return std::string(1, static_cast<char>(value + 32)); }

// One full screen in the dialect of the type, with relative moves, clears and ignored sequences.
std::string PaintedScreen(uint8_t type) {
    std::string stream;
    for (int row = 0; row < 24; ++row) {
        switch (type) {
            case kVt100:
            case kAnsi:
                stream += Esc("[" + std::to_string(row + 1) + ";1H") + Esc("[K") + Esc("[0m") + Esc("[?7h");
                break;
            case kFtterm: stream += Esc("Y" + Biased(row) + Biased(0)) + Esc("I") + Esc("[1m") + Esc("]*-"); break;
            case kTv950: stream += Esc("=" + Biased(row) + Biased(0)) + Esc("T") + Esc("fstatus\r") + "\x0c"; break;
            default: stream += Esc("Y" + Biased(row) + Biased(0)) + Esc("K") + Esc("S1") + Esc("C"); break;
        }
        stream += std::string(60, static_cast<char>('A' + row)) + "\b\r";
    }
    return stream;
}

TEST(ReceivePath, AllocatesNothing) {
    for (uint8_t type : {kFtterm, kVt100, kAnsi, kTv950, kHydra}) {
        TestRun run;
        StartTermRun(run, type);
        run.terminal.observer = ConsumeObserver{};
        std::string screen = PaintedScreen(type);
        for (int i = 0; i < 20; ++i) run.Push(screen, static_cast<uint32_t>(i));
        allocations = 0;
        counting = true;
        PumpUntilDrained(run.terminal);
        counting = false;
        EXPECT_EQ(allocations, 0u) << "type " << int(type);
        EXPECT_EQ(run.hostScreen.cells[23 * 80 + 20], 'A' + 23) << "type " << int(type);
    }
}

}  // namespace
