// The frame codec per byte: file data code both ways, the two check values,
// and a whole download frame checked and stored in place on the screen cells.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "app/run.h"
#include "core/reports.h"
#include "term/host_screen.h"
#include "xfer/file_data.h"
#include "xfer/frame_codec.h"
#include "xfer/transfer.h"

using namespace tavro;

namespace {

// One mebibyte of sample spreads the fixed cost of opening a stream over several hundred frames.
constexpr size_t kSampleBytes = 1 << 20;
constexpr uint16_t kDataRoom = 1914 - 8;

enum class Content { Text, Binary };

std::vector<uint8_t> SampleFile(Content content) {
    // The seed is fixed, so repeated runs measure the same bytes and their rates can be compared.
    std::mt19937 random(11);
    std::vector<uint8_t> bytes(kSampleBytes);
    if (content == Content::Binary) {
        std::uniform_int_distribution<int> any(0, 255);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(any(random));
        return bytes;
    }
    static constexpr char kWords[] = "the quick brown fox jumps over the lazy dog 0123456789 ";
    // The distribution includes both bounds and the array ends in a zero byte, so the last index
    // to pick is sizeof kWords - 2, the trailing space.
    std::uniform_int_distribution<size_t> pick(0, sizeof kWords - 2);
    // A line is 70 characters and a CR LF pair. The 1048576 bytes make 14563 full lines and a last
    // one of 40 characters with no line end.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (i % 72 == 70) ? '\r' : (i % 72 == 71) ? '\n' : static_cast<uint8_t>(kWords[pick(random)]);
    return bytes;
}

// Encoded frames of the sample: what a download's host would paint.
std::vector<std::vector<uint8_t>> EncodedFrames(std::vector<uint8_t>& file) {
    std::vector<std::vector<uint8_t>> frames;
    std::FILE* in = fmemopen(file.data(), file.size(), "rb");
    std::vector<uint8_t> out(kDataRoom + 2);
    for (;;) {
        // The capacity goes in as the room for encoded characters and comes back as the number
        // written, so it must be set again before each call. The return value counts file bytes
        // instead, and 0 ends the loop.
        uint16_t capacity = kDataRoom;
        uint16_t consumed = EncodeFileData(in, out.data(), capacity);
        if (consumed == 0) break;
        frames.emplace_back(out.begin(), out.begin() + capacity);
    }
    std::fclose(in);
    return frames;
}

void BM_EncodeFileData(benchmark::State& state, Content content) {
    std::vector<uint8_t> file = SampleFile(content);
    std::vector<uint8_t> out(kDataRoom + 2);
    for (auto _ : state) {
        // Each iteration needs a new stream to start at the first byte again, so opening and
        // closing it are part of the measured time.
        std::FILE* in = fmemopen(file.data(), file.size(), "rb");
        for (;;) {
            uint16_t capacity = kDataRoom;
            if (EncodeFileData(in, out.data(), capacity) == 0) break;
            benchmark::DoNotOptimize(out.data());
        }
        std::fclose(in);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK_CAPTURE(BM_EncodeFileData, text, Content::Text);
BENCHMARK_CAPTURE(BM_EncodeFileData, binary, Content::Binary);

void BM_DecodeFileData(benchmark::State& state, Content content) {
    std::vector<uint8_t> file = SampleFile(content);
    // Encoding happens before the timed loop, which leaves only decoding and the buffered writes
    // in the figure.
    std::vector<std::vector<uint8_t>> frames = EncodedFrames(file);
    std::FILE* sink = std::fopen("/dev/null", "wb");
    std::setvbuf(sink, nullptr, _IOFBF, 5000);
    // One decoder serves all frames and iterations, so the state one frame leaves is carried into
    // the next.
    FileDecoder decoder;
    for (auto _ : state) {
        for (const std::vector<uint8_t>& frame : frames)
            DecodeFileData(decoder, sink, frame.data(), static_cast<uint16_t>(frame.size()));
    }
    std::fclose(sink);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK_CAPTURE(BM_DecodeFileData, text, Content::Text);
BENCHMARK_CAPTURE(BM_DecodeFileData, binary, Content::Binary);

// Frame characters through one check computation: the CRC or the checksum.
template <typename Check>
void BM_FrameCheck(benchmark::State& state, Check check) {
    std::vector<uint8_t> file = SampleFile(Content::Binary);
    std::vector<std::vector<uint8_t>> frames = EncodedFrames(file);
    // The rate here is per encoded character, which is what the check runs over, and not per file
    // byte as in the two benchmarks above.
    size_t chars = 0;
    for (const std::vector<uint8_t>& frame : frames) chars += frame.size();
    for (auto _ : state) {
        for (const std::vector<uint8_t>& frame : frames) benchmark::DoNotOptimize(check(frame.data(), frame.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chars));
    state.SetLabel("frame characters");
}
BENCHMARK_CAPTURE(BM_FrameCheck, FrameCrc, FrameCrc);
BENCHMARK_CAPTURE(BM_FrameCheck, FrameChecksum, FrameChecksum);

// One full CRC download frame painted on the screen: check and judge its data in one
// pass, then store, as the download loop does.
void BM_CheckAndStoreDownloadFrame(benchmark::State& state) {
    std::vector<uint8_t> file = SampleFile(Content::Binary);
    std::vector<uint8_t> cells(kScreenCells, ' ');
    std::FILE* in = fmemopen(file.data(), file.size(), "rb");
    // The room leaves out the 10 header cells and the last 80 cells, which stay blank. After
    // EncodeFileData, n is the number of characters painted, and both the CRC and the length field
    // need that value.
    uint16_t n = kScreenCells - 10 - 80;
    EncodeFileData(in, cells.data() + 10, n);
    std::fclose(in);
    cells[0] = 'A';
    cells[1] = 'b';
    // The CRC covers the data only. Its six characters fill cells 2 to 7, the length takes cells 8
    // and 9, and the data starts at cell 10.
    EncodeCrc(FrameCrc(cells.data() + 10, n), cells.data() + 2);
    EncodeLength(n, cells.data() + 8);
    Console console;
    Run run(console, kSilentReports);
    TransferState transfer(run.terminal, run.runState, run.reports, TransferJob{});
    // This must be set before the frame is judged: a checksum frame has a shorter header, so its
    // fields would be looked for in other cells.
    transfer.useCrc = true;
    std::FILE* sink = std::fopen("/dev/null", "wb");
    std::setvbuf(sink, nullptr, _IOFBF, 5000);
    size_t stored = 0;
    for (auto _ : state) {
        // The cells are the same in each iteration, so a failure here means the frame was painted
        // wrongly, and the loop stops before storing anything.
        FrameJudgement judgement = JudgeDownloadFrame(transfer, cells.data());
        if (!judgement.checkMatches || !judgement.decodable) {
            state.SkipWithError("the painted frame fails its own check");
            break;
        }
        stored += StoreDownloadFrame(transfer, sink, cells.data());
    }
    std::fclose(sink);
    // The sum already runs over all iterations, so it is not multiplied by their number.
    state.SetBytesProcessed(static_cast<int64_t>(stored));
    state.SetLabel("file bytes");
}
BENCHMARK(BM_CheckAndStoreDownloadFrame);

}  // namespace
