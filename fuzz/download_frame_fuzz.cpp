// Download frame check and store on arbitrary screens, and the round trip of
// arbitrary file bytes through an upload-style encoding painted as a download
// frame: the check must pass and the store must give the same bytes back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quiet_stderr.h"
#include "app/run.h"
#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "term/host_screen.h"
#include "xfer/file_data.h"
#include "xfer/frame_codec.h"
#include "xfer/transfer.h"

using namespace tavro;

namespace {

// The store writes into memory so that the round trip can compare.
struct MemoryFile {
    std::vector<char> bytes = std::vector<char>(1 << 16);
    std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "wb");
    ~MemoryFile() { std::fclose(stream); }
};

// The transfer takes its DELETE= rule from the run's settings as it is made.
void ArbitraryScreen(Run& run, const uint8_t* data, size_t size, uint8_t mode) {
    uint8_t cells[kScreenCells];
    std::memset(cells, ' ', sizeof cells);
    std::memcpy(cells, data, size < kScreenCells ? size : kScreenCells);
    run.settings.crlfStrip = (mode & 2) != 0;
    run.settings.crlfStripColumn = static_cast<uint16_t>(20 + mode % 181);
    TransferState transfer(run.terminal, run.runState, run.reports, TransferJob{});
    transfer.useCrc = (mode & 1) != 0;
    MemoryFile out;
    CheckDownloadFrame(transfer, cells);
    try {
        uint16_t written = StoreDownloadFrame(transfer, out.stream, cells);
        if (written > kScreenCells) std::abort();
    } catch (const FatalUnwind&) {
    }
}

void RoundTrip(Run& run, const uint8_t* data, size_t size, uint8_t mode) {
    run.settings.crlfStrip = false;
    TransferState transfer(run.terminal, run.runState, run.reports, TransferJob{});
    transfer.useCrc = (mode & 1) != 0;
    const uint16_t header = transfer.useCrc ? 10 : 5;
    const uint16_t room = static_cast<uint16_t>(kScreenCells - header - 80);
    std::vector<uint8_t> file(data, data + size);
    std::FILE* in = fmemopen(file.empty() ? nullptr : file.data(), file.size(), "rb");
    if (in == nullptr) return;
    uint8_t cells[kScreenCells];
    std::memset(cells, ' ', sizeof cells);
    uint16_t n = room;
    uint16_t consumed = EncodeFileData(in, cells + header, n);
    std::fclose(in);
    if (consumed == 0) return;
    cells[0] = 'A';
    cells[1] = 'b';
    if (transfer.useCrc) {
        EncodeCrc(FrameCrc(cells + header, n), cells + 2);
        EncodeLength(n, cells + 8);
    } else {
        cells[2] = AlphabetChar(FrameChecksum(cells + header, n) & 63);
        EncodeLength(n, cells + 3);
    }
    if (!CheckDownloadFrame(transfer, cells)) std::abort();
    MemoryFile out;
    uint16_t written = StoreDownloadFrame(transfer, out.stream, cells);
    std::fflush(out.stream);
    if (written != consumed || std::memcmp(out.bytes.data(), data, consumed) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Console console;
    Run run(console, kSilentReports);
    uint8_t mode = data[0];
    if (mode & 0x80)
        RoundTrip(run, data + 1, size - 1, mode);
    else
        ArbitraryScreen(run, data + 1, size - 1, mode);
    return 0;
}
