/*
 * Drives the simulated host as a client would, one typed character or key at a time, and judges it
 * by its screen, its state and the files it leaves in a scratch directory. A test starts the host,
 * types an IND$FILE command and presses ENTER past the opening screen; after that an upload
 * answers prompts with frames and a download acknowledges painted ones. The first cell of row 0
 * tells the screens apart: A is a download frame, B an upload prompt, < a rejected frame, C a
 * message screen.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sim_codec.h"
#include "sim_host.h"

namespace hostsim {
namespace {

class SimHost : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/hostsim-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        SeedRng(rng_, 5);
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    void Start(bool useCrc, bool homeCursor = false, bool emptyFrameEnds = true) {
        HostConfig config;
        config.emptyFrameEnds = emptyFrameEnds;
        config.hostDir = dir_;
        config.useCrc = useCrc;
        config.homeCursor = homeCursor;
        // Starting the same Host again gives a fresh session with its counters at zero, which the
        // tests that loop over modes depend on.
        StartHost(host_, config, &rng_);
    }
    HostReply Type(const std::string& text) {
        for (char c : text) HostTyped(host_, c);
        return HostEnter(host_);
    }
    std::string Row0() const { return std::string(host_.screen.cells.data(), 80); }
    // A file that cannot be opened reads as an empty string, so the tests that expect no file ask
    // access() instead.
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void WriteFile(const std::string& name, const std::string& data) const {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << data;
    }
    // Decodes the download frames the host paints, acknowledging each.
    std::string Download(bool useCrc) {
        // Starts from a frame already on the screen; in any other state the loop does not run and
        // the result is empty.
        std::string out;
        // One decoder serves the whole file, so a shift set still in force at the end of a frame
        // holds for the next.
        DataDecoder decoder;
        while (host_.state == HostState::DownloadFrame) {
            // The frame body starts in cell 2. Its header is six CRC characters or one checksum
            // character, plus two for the length, hence 8 or 3. Copying the cells keeps the data
            // view valid whatever the host paints.
            const std::string cells(host_.screen.cells.data() + 2, kCells - 2);
            const std::size_t header = useCrc ? 8 : 3;
            const unsigned n = DecodeLength(cells[header - 2], cells[header - 1]);
            std::string_view data;
            EXPECT_TRUE(CheckFrameBody(std::string_view(cells).substr(0, header + n), useCrc, data));
            if (!IsEndOfFileData(data)) {
                for (char ch : data) {
                    std::uint8_t v = 0;
                    if (DecodeChar(decoder, ch, v) == DecodeStep::Byte) out += static_cast<char>(v);
                }
            }
            EXPECT_EQ(host_.screen.cursor, 23 * 80 + 75);
            // ENTER brings the next frame, and after the end-of-file frame the closing screen,
            // which ends the loop.
            HostEnter(host_);
        }
        return out;
    }

    std::string dir_;
    // The host is given a pointer to this generator, so it is declared first and destroyed after
    // the host.
    Rng rng_;
    Host host_;
};

std::string UploadFrame(const std::string& data, bool useCrc) { return BuildFrameBody(data, useCrc); }

// Every byte value a few times over, so that each shift set shows up in the frames.
std::string EveryByteFourTimes() {
    std::string all;
    // 11 is odd, so v * 11 modulo 256 takes each byte value once a round, in scattered order: 0,
    // 11, 22 and on to 253, then 8.
    for (int round = 0; round < 4; ++round)
        for (int v = 0; v < 256; ++v) all += static_cast<char>((v * 11 + round) & 0xFF);
    return all;
}

TEST_F(SimHost, UploadWithSensingFrameOnACrcHost) {
    Start(true);
    EXPECT_EQ(host_.screen.cursor, 20 * 80);
    EXPECT_EQ(Type("ind$file ptp  'TEST.DATA' ASCII"), HostReply::NewScreen);
    EXPECT_EQ(Row0().substr(0, 4), "Caaa");
    EXPECT_EQ(host_.screen.cursor, 23 * 80 + 75);
    HostEnter(host_);
    EXPECT_EQ(Row0().substr(0, 7), "Baabaaa");
    EXPECT_EQ(host_.screen.cursor, 4);
    Type("aag******");
    // Cells 2 and 3 number the awaited frame: still ab after the rejection, ac once a frame has
    // been accepted.
    EXPECT_EQ(Row0().substr(0, 7), "<aabaaa") << "a CRC host rejects the sensing frame";
    // =Hi is two bytes in set =, then *AN gives 0x00 and 0x0D in set *.
    Type(UploadFrame("=Hi*AN", true));
    EXPECT_EQ(Row0().substr(0, 4), "Baac");
    Type(UploadFrame("=Hi", false));
    EXPECT_EQ(Row0()[0], '<') << "a checksum frame on a CRC host";
    Type(UploadFrame("*z", true));
    EXPECT_EQ(Row0().substr(0, 2), "Cd");
    EXPECT_NE(Row0().find("INW0001I"), std::string::npos);
    // The length argument is needed because the expected text contains a zero byte. A single Hi
    // shows that the rejected frame added nothing.
    EXPECT_EQ(ReadFile("TEST.DATA"), std::string("Hi\x00\x0d", 4));
    HostEnter(host_);
    EXPECT_EQ(host_.state, HostState::Ready);
    EXPECT_EQ(host_.stats.completed, 1u);
}

TEST_F(SimHost, ChecksumHostAcceptsTheSensingFrameAndHomeCursorPrompts) {
    Start(false, true);
    Type("IND$FILE PTP X");
    HostEnter(host_);
    EXPECT_EQ(Row0().substr(0, 7), "Baab   ");
    EXPECT_EQ(host_.screen.cursor, 0);
    // The prompt leaves the cursor at home, so four cursor-right keys pass over its text before
    // the frame is typed.
    for (int i = 0; i < 4; ++i) HostRight(host_);
    Type("aag******");
    // The sensing frame is taken as frame 1, though its six asterisks are shifts without a byte
    // and add nothing to the file.
    EXPECT_EQ(Row0().substr(0, 4), "Baac");
    for (int i = 0; i < 4; ++i) HostRight(host_);
    Type(UploadFrame("", false));
    EXPECT_EQ(Row0()[0], 'C') << "a frame without data characters ends the file";
    EXPECT_EQ(ReadFile("X"), "");
}

TEST_F(SimHost, EmptyFrameCanBeAnsweredWithAPrompt) {
    Start(true, false, false);
    Type("IND$FILE PTP Y");
    HostEnter(host_);
    Type(UploadFrame("=Hi", true));
    Type(UploadFrame("", true));
    EXPECT_EQ(Row0().substr(0, 4), "Baad") << "accepted, and the host waits for the end-of-file frame";
    Type(UploadFrame("*z", true));
    EXPECT_EQ(Row0()[0], 'C');
    EXPECT_EQ(ReadFile("Y"), "Hi");
}

TEST_F(SimHost, DownloadEveryByteInBothModes) {
    std::string all;
    // Twelve rounds make 3072 bytes, more than one 24 by 80 screen can hold, so the transfer spans
    // several frames.
    for (int round = 0; round < 12; ++round)
        for (int v = 0; v < 256; ++v) all += static_cast<char>((v * 7 + round) & 0xFF);
    WriteFile("ALL.BIN", all);
    for (bool useCrc : {false, true}) {
        Start(useCrc);
        Type("IND$FILE GTP ALL.BIN (BINARY");
        ASSERT_EQ(Row0().substr(0, 4), "Caaa");
        HostEnter(host_);
        ASSERT_EQ(Row0().substr(0, 2), "Ab");
        // Data begins at cell 2 + 8 or 2 + 3; a leading shift spares the client any assumption
        // about the starting set.
        EXPECT_TRUE(IsShiftChar(host_.screen.cells[useCrc ? 10 : 5])) << "the first frame begins with a shift";
        EXPECT_EQ(Download(useCrc), all);
        EXPECT_NE(Row0().find("COMPLETE"), std::string::npos);
    }
}

TEST_F(SimHost, RefusedNamesAndMissingFilesGiveAHostErrorScreen) {
    for (const char* command : {"IND$FILE GTP NOSUCH", "IND$FILE PTP ../ESCAPE", "IND$FILE PTP a/b",
                                "IND$FILE GTP ..", "IND$FILE PTP"}) {
        Start(true);
        Type(command);
        EXPECT_EQ(Row0()[0], 'C') << command;
        // An accepted command shows Caaa, so anything but aa in cells 2 and 3 marks the refusal.
        EXPECT_NE(Row0().substr(2, 2), "aa") << command;
        EXPECT_EQ(Row0().find("COMPLETE"), std::string::npos) << command;
        EXPECT_EQ(Row0().find("INW0001I"), std::string::npos) << command;
    }
    EXPECT_NE(access((dir_ + "/../ESCAPE").c_str(), F_OK), 0);
}

TEST_F(SimHost, CancelEndsTheTransferWithoutStoringTheFile) {
    Start(true);
    Type("IND$FILE PTP KEEP");
    HostEnter(host_);
    Type(UploadFrame("=Hi", true));
    EXPECT_EQ(HostCancel(host_), HostReply::NewScreen);
    EXPECT_EQ(Row0()[0], 'C');
    EXPECT_NE(Row0().find("CANCELED"), std::string::npos);
    EXPECT_NE(access((dir_ + "/KEEP").c_str(), F_OK), 0);
    EXPECT_EQ(host_.stats.completed, 0u);
}


TEST_F(SimHost, ClosingTextEndsEveryTransferThatWentThrough) {
    WriteFile("DOWN", "abc");
    for (bool upload : {true, false}) {
        HostConfig config;
        config.hostDir = dir_;
        // Replaces just the closing message: the data still goes through whole, but the transfer
        // is not counted as completed.
        config.closingText = "TRANS13 FILE TRANSFER INCOMPLETE - DATA SET FULL";
        StartHost(host_, config, &rng_);
        Type(upload ? "IND$FILE PTP UP" : "IND$FILE GTP DOWN");
        HostEnter(host_);
        if (upload) {
            Type(UploadFrame("=Hi", true));
            Type(UploadFrame("*z", true));
        } else {
            EXPECT_EQ(Download(true), "abc");
        }
        EXPECT_EQ(Row0().substr(0, 1), "C");
        EXPECT_EQ(Row0().substr(3, config.closingText.size()), config.closingText);
        EXPECT_EQ(host_.stats.completed, 0u) << "the host does not count it as completed";
        EXPECT_FALSE(host_.transferOpen);
    }
    EXPECT_EQ(ReadFile("UP"), "Hi");
}

// The stray character is the only fault: the frame passes its check, and REDISPLAY shows the
// true frame in its place.
TEST_F(SimHost, StrayCharacterFramesCarryAValidCheckUntilRedisplay) {
    const std::string data = EveryByteFourTimes();
    WriteFile("STRAY", data);
    for (bool useCrc : {false, true}) {
        HostConfig config;
        config.hostDir = dir_;
        config.useCrc = useCrc;
        config.blockSize = 200;
        config.strayChars = 1;
        StartHost(host_, config, &rng_);
        Type("IND$FILE GTP STRAY");
        HostEnter(host_);
        std::string decoded;
        DataDecoder decoder;
        int strayFrames = 0;
        while (host_.state == HostState::DownloadFrame) {
            const std::size_t header = useCrc ? 8 : 3;
            // These views look straight at the live screen, unlike the copy in Download, so a
            // repaint changes what they show.
            std::string_view cells(host_.screen.cells.data() + 2, kCells - 2);
            std::string_view body = cells.substr(0, header + DecodeLength(cells[header - 2], cells[header - 1]));
            std::string_view shown;
            ASSERT_TRUE(CheckFrameBody(body, useCrc, shown));
            if (!IsEndOfFileData(shown)) {
                EXPECT_NE(shown.find_first_of("~{|}!\"#$@[\\]^`"), std::string_view::npos) << shown;
                ++strayFrames;
                HostRedisplay(host_);
                // The redisplay has repainted the cells, so the length is read again and the body
                // cut afresh. Of shown, just the size may be used from here on.
                cells = std::string_view(host_.screen.cells.data() + 2, kCells - 2);
                body = cells.substr(0, header + DecodeLength(cells[header - 2], cells[header - 1]));
                std::string_view truth;
                ASSERT_TRUE(CheckFrameBody(body, useCrc, truth));
                EXPECT_EQ(truth.find_first_of("~{|}!\"#$@[\\]^`"), std::string_view::npos) << truth;
                EXPECT_EQ(truth.size(), shown.size());
                for (char ch : truth) {
                    std::uint8_t v = 0;
                    if (DecodeChar(decoder, ch, v) == DecodeStep::Byte) decoded += static_cast<char>(v);
                }
            }
            HostEnter(host_);
        }
        EXPECT_GT(strayFrames, 3);
        EXPECT_EQ(decoded, data);
        EXPECT_EQ(host_.stats.completed, 1u);
    }
}

// A line that hangs between two jobs: the transfers before the limit run whole, and the
// command after them gets no answer at all, nor does anything typed after it.
TEST_F(SimHost, StopAfterTransfersLeavesTheNextCommandUnanswered) {
    WriteFile("DOWN", "abc");
    HostConfig config;
    config.hostDir = dir_;
    config.stopAfterTransfers = 2;
    StartHost(host_, config, &rng_);
    Type("IND$FILE GTP DOWN");
    HostEnter(host_);
    EXPECT_EQ(Download(true), "abc");
    HostEnter(host_);  // the closing screen
    Type("IND$FILE GTP MISSING");
    EXPECT_NE(Row0().find("NOT FOUND"), std::string::npos) << "a transfer that failed counts as well";
    EXPECT_EQ(HostEnter(host_), HostReply::NewScreen);
    EXPECT_EQ(host_.state, HostState::Ready);
    // Two transfers have ended, one good and one failed, and the host still got back to Ready; it
    // stops when the third command arrives, which is not counted.
    EXPECT_EQ(Type("IND$FILE GTP DOWN"), HostReply::None);
    EXPECT_EQ(host_.state, HostState::Stopped);
    EXPECT_EQ(host_.stats.transfers, 2u);
    EXPECT_EQ(HostEnter(host_), HostReply::None);
}

// Two lines' hosts over one directory: a data set that one transfer writes is in use for
// every other transfer, one that is read only for writers; the end of a transfer, however it
// ends, gives it back.
TEST_F(SimHost, ADataSetOneTransferWritesIsInUseForTheOthers) {
    WriteFile("READ", "abc");
    HostFiles files;
    HostConfig config;
    config.hostDir = dir_;
    Rng otherRng;
    Host other;
    // Both hosts get the same HostFiles, which is where a name in use on one line becomes visible
    // to the other.
    StartHost(host_, config, &rng_, SimLog{}, &files);
    StartHost(other, config, &otherRng, SimLog{}, &files);
    auto typeOn = [](Host& host, const std::string& text) {
        for (char c : text) HostTyped(host, c);
        HostEnter(host);
        const std::string row0(host.screen.cells.data(), 80);
        const bool inUse = row0.find("INW0043E DATA SET IN USE") != std::string::npos;
        // A refused command leaves a message screen that has to be cleared before the next
        // command; an accepted one keeps its transfer open.
        if (host.state == HostState::Closing) HostEnter(host);  // back to the ready screen
        return inUse;
    };
    struct Step {
        const char* command;  // on the other line, while this one holds its transfer open
        bool inUse;
    };
    // This line writes NEW.
    EXPECT_FALSE(typeOn(host_, "IND$FILE PTP NEW"));
    for (const Step& step : {Step{"IND$FILE PTP NEW", true}, Step{"IND$FILE GTP NEW", true}, Step{"IND$FILE PTP OTHER", false}})
        EXPECT_EQ(typeOn(other, step.command), step.inUse) << step.command;
    HostCancel(host_);  // a canceled upload gives it back too
    HostEnter(host_);
    EXPECT_FALSE(typeOn(other, "IND$FILE PTP NEW"));
    HostClientGone(other);  // and so does a client that leaves mid-transfer
    EXPECT_TRUE(files.inUse.empty());

    // This line reads READ: another reader may, a writer may not.
    EXPECT_FALSE(typeOn(host_, "IND$FILE GTP READ"));
    EXPECT_FALSE(typeOn(other, "IND$FILE GTP READ"));
    HostClientGone(other);
    EXPECT_TRUE(typeOn(other, "IND$FILE PTP READ"));
    HostEnter(host_);
    EXPECT_EQ(Download(true), "abc");
    EXPECT_FALSE(typeOn(other, "IND$FILE PTP READ")) << "the download's end gave the data set back";
    HostClientGone(other);
    EXPECT_TRUE(files.inUse.empty());
    // The last upload opened READ for writing and was dropped, which must leave the old contents
    // alone.
    EXPECT_EQ(ReadFile("READ"), "abc");
}

}  // namespace
}  // namespace hostsim
