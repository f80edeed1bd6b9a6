// Whole transfers against a small scripted host on the scripted port: the host
// command, the first screen, sensing, the frame loops, retries and completion.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/driver.h"
#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "support/fatal_message.h"
#include "support/scripted_port.h"
#include "support/test_run.h"
#include "term/terminal.h"
#include "xfer/file_data.h"
#include "xfer/frame_codec.h"
#include "xfer/transfer.h"
#include "xfer/transfer_steps.h"

using namespace tavro;

namespace {

// Takes the column first and counts both from zero, while the escape sequence wants the row first
// and counts from one: GoTo(75, 23) gives ESC [24;76H, and GoTo(4, 0) gives ESC [1;5H.
std::string GoTo(int column, int row) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// Clears before it writes, so nothing of the previous screen is left behind the new text, and
// positions the cursor last, because writing the text moves it. The cursor's resting place is part
// of what the host paints: (75, 23) for the first, download and closing screens, (4, 0) for an
// ordinary prompt.
std::string Screen(const std::string& top, int column, int row) {
    return "\x1b[H\x1b[2J" + top + GoTo(column, row);
}

// The mask wraps a running count into the 64 characters of the alphabet, so sequence 64 shows the
// same character as sequence 0 and a long transfer can't index past the end.
char Alpha(int value) { return kFrameAlphabet[value & 63]; }

// Builds a frame as one check character, two length characters and the data. The length counts the
// data alone: "=Hello" is 6 characters, coded "ag", and the whole frame is "Fag=Hello". The size
// is cut to 16 bits, so the data must stay below 65536 characters.
std::string ChecksumFrame(const std::string& data) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    uint8_t length[2];
    EncodeLength(static_cast<uint16_t>(data.size()), length);
    return std::string(1, static_cast<char>(AlphabetChar(FrameChecksum(bytes, data.size())))) +
           static_cast<char>(length[0]) + static_cast<char>(length[1]) + data;
}

// The host side of the line: IND$FILE behind a converter that echoes typing.
struct MiniHost {
    // Must match the direction of the job, since it decides whether the acknowledged first screen
    // is followed by a prompt or by a download frame. TransferRun::Transfer sets it; a test that
    // calls PerformTransfer itself has to see to it.
    bool upload = true;
    // Switches two things together: how the sensing frame is answered, and whether the header of a
    // typed frame is taken as 8 or as 3 characters.
    bool crcHost = false;
    // Prompts then leave the cursor in the top left corner, with blanks after the sequence
    // character, so that the RIGHT key has to be pressed before a frame can be typed at column 4.
    bool homeCursor = false;
    int rejectDataFrame = -1;          // index of the data frame rejected
    int rejectTimes = 1;               // how often in a row; -1: every time
    bool rejectLaterFramesToo = false; // every data frame from that index on
    int damageDownFrame = -1;          // index of the download frame painted damaged
    int damageTimes = 1;               // paints of it that are damaged; -1: every one
    int strayDownFrame = -1;           // index of the download frame painted once with a stray character
    std::string closing = "INW0001I FILE TRANSFER COMPLETE";
    // Frames as ChecksumFrame builds them, without the two leading screen characters. A download
    // needs at least one, because the first is painted without a check for an empty list.
    std::vector<std::string> downFrames;

    // Shown as the second character of a painted frame or prompt. It advances when the exchange
    // moves on and stays put for a rejection or a repaint, which is how the same frame is asked
    // for or shown again.
    int sequence = 0;
    std::string typed;
    std::vector<std::string> framesTyped;   // every frame entered, sensing included
    std::vector<std::string> framesAccepted;   // the data frames answered with the next prompt
    // Counts accepted data frames, which makes it the index of the one in hand: a rejected frame
    // keeps its index until it is accepted. The sensing and end-of-file frames are not counted.
    int dataFrames = 0;
    int rejections = 0;                // of the data frame in hand
    // Counts damaged paints including the first one, so it is compared with damageTimes before a
    // repaint to decide whether that repaint is damaged too.
    int damagedPaints = 0;
    size_t nextDown = 0;
    int retransKeys = 0;
    // The sequence cell as the terminal's screen holds it when the redisplay key is sent, taken
    // before the repaint is scripted. It shows what the transfer itself did to the cell while the
    // old frame was still up.
    char staleCellAtRetrans = 0;
    bool sawRightBeforeCommand = false;
    bool commandDone = false;
    const HostScreen* converterScreen = nullptr;   // as the host left it
    Port* port = nullptr;                          // the run's, whose script brings what it paints

    // Only queues the bytes on the port's script, so the terminal's screen still has its old
    // content when this returns.
    void Paint(const std::string& screen) { ScriptArriveOn(*port, screen, 1); }

    // Paints the kind, "aa", the sequence character and a tail. 'B' asks for the next frame and
    // '<' for the same one again; the caller advances the sequence first for 'B' and leaves it
    // alone for '<'. With the cursor at column 4 typing starts right behind the sequence
    // character.
    void Prompt(char kind) {
        std::string tail = homeCursor ? "   " : "aaa";
        std::string top = std::string(1, kind) + "aa" + Alpha(sequence) + tail;
        Paint(Screen(top, homeCursor ? 0 : 4, 0));
    }

    // The closing screen takes a sequence number of its own, so it differs from the screen before
    // it even in its second cell.
    void Close() { Paint(Screen(std::string("C") + Alpha(++sequence) + " " + closing, 75, 23)); }

    void PaintDown(bool damaged) {
        std::string frame = downFrames[nextDown];
        if (damaged) {
            // Only the check character is changed, and the choice between 'a' and 'b' makes sure
            // it differs from the true one. The data stays whole, which is why a download without
            // checking can still store the right bytes from this paint.
            frame[0] = frame[0] == 'a' ? 'b' : 'a';
            ++damagedPaints;
        }
        // The redisplay count limits the stray character to paints made before the first redisplay
        // request of this host's life; OnSend raises the count before it repaints, so the repaint
        // is whole.
        if (static_cast<int>(nextDown) == strayDownFrame && retransKeys == 0) {
            // Drops the three header characters to get at the data. The frame needs at least three
            // data characters: with ";ab*A" the 'b' becomes '~', and the new checksum agrees with
            // the altered text.
            std::string data = frame.substr(3);
            data[2] = '~';   // under a checksum computed over it
            frame = ChecksumFrame(data);
        }
        Paint(Screen(std::string("A") + Alpha(sequence) + frame, 75, 23));
    }

    // Called after nextDown has moved on. Past the last frame it closes; otherwise the sequence
    // advances before the paint, so the new frame carries a new sequence character. Repaints go
    // straight to PaintDown and keep the old one.
    void NextDown() {
        if (nextDown == downFrames.size()) {
            Close();
            return;
        }
        ++sequence;
        PaintDown(static_cast<int>(nextDown) == damageDownFrame);
    }

    // Handles one press of Enter with whatever was typed since the last one. The first entry of a
    // job is the host command, whatever its text, and is answered with the first screen; the later
    // ones are frames.
    void Entered() {
        if (!commandDone) {
            commandDone = true;
            typed.clear();
            sequence = 0;
            Paint(Screen("Caaa", 75, 23));
            return;
        }
        // Copied out and cleared before any answer is given, because several branches return early
        // and leftover characters would be glued to the front of the next frame.
        std::string frame = typed;
        typed.clear();
        framesTyped.push_back(frame);
        // The sensing frame: check character 'a', length "ag" for 6, then six asterisks. A
        // checksum host takes it and moves to the next sequence number, while a CRC host rejects
        // it with '<' and keeps the number. The answer is what tells the sender which check to
        // use.
        if (frame == "aag******") {
            if (crcHost) {
                Prompt('<');
            } else {
                ++sequence;
                Prompt('B');
            }
            return;
        }
        // A CRC header is six check characters and two for the length, as in "kgkKr5" "ag"; a
        // checksum header is one and two, as in "F" "ag". A typed frame shorter than its header
        // makes substr throw.
        size_t header = crcHost ? 8 : 3;
        // Tested before the rejection rules, so the end-of-file frame is accepted whatever
        // rejectDataFrame says.
        if (frame.substr(header) == "*z") {
            Close();
            return;
        }
        bool rejecting = dataFrames == rejectDataFrame || (rejectLaterFramesToo && dataFrames > rejectDataFrame);
        // With rejectTimes 2 the frame is rejected while rejections is 0 and 1 and accepted on the
        // third typing. The test for a non-negative index keeps the default of -1 from matching
        // later frames when rejectLaterFramesToo is set.
        if (rejectDataFrame >= 0 && rejecting && (rejectTimes < 0 || rejections < rejectTimes)) {
            ++rejections;
            Prompt('<');
            return;
        }
        ++dataFrames;
        framesAccepted.push_back(frame);
        // Starting again from zero gives the next frame its own full share of rejections, which
        // rejectLaterFramesToo relies on.
        rejections = 0;
        ++sequence;
        Prompt('B');
    }

    // Called for each record the port sends; the label tells which key or text it was. Answers are
    // queued through Paint, and labels that match nothing are ignored. One job runs from the
    // command's CHUNK and ENDOFFRAME through "ACK Caaa" and the frames to FINAL ACK.
    void OnSend(const SentRecord& record) {
        const std::string& label = record.label;
        if (label == "CHUNK" || label == "WHERE??") {
            typed += record.bytes;
            // The converter echoes typing, so the characters have to come back to the terminal's
            // screen as well as being collected for Entered.
            Paint(record.bytes);
        } else if (label.rfind("RIGHT", 0) == 0) {
            // Labels that begin with RIGHT are taken here. A press before the host command would
            // mean that what an earlier job learned about the cursor leaked into this one.
            if (!commandDone) sawRightBeforeCommand = true;
            Paint(GoTo(4, 0));
        } else if (label == "ENDOFFRAME" || label == "JUNK") {
            // A JUNK record counts as Enter only when it is the bare carriage return; other junk
            // changes nothing on the host.
            if (label == "JUNK" && record.bytes != "\r") return;
            Entered();
        } else if (label == "ACK Caaa") {
            // Moves from sequence 0 of the first screen to 1, which both the first prompt and the
            // first download frame then carry.
            ++sequence;
            if (upload) {
                Prompt('B');
            } else {
                PaintDown(damageDownFrame == 0);
            }
        } else if (label == "ACK") {
            // The index moves only on an acknowledgement, so a redisplay request before it
            // repaints the same frame.
            ++nextDown;
            NextDown();
        } else if (label == "RETRANS") {
            EXPECT_EQ(record.bytes, "\x1br") << "REDISPLAY= whole";
            ++retransKeys;
            staleCellAtRetrans = static_cast<char>(converterScreen->cells[1]);
            // With damageTimes 3 the first paint and two repaints are damaged, and at the third
            // request the count is 3, so the frame comes whole: three retries in all.
            bool damagedAgain = damageTimes < 0 || damagedPaints < damageTimes;
            PaintDown(static_cast<int>(nextDown) == damageDownFrame && damagedAgain);
        } else if (label == "FINAL ACK") {
            // The next entry is then taken as a host command again, so one host can serve several
            // jobs. The frame counters and lists are kept; NewHost is what clears them.
            commandDone = false;
        }
    }
};

// A run against the mini host, with the keys and limits these tests rely on, a
// directory of its own for the PC files, and the job in hand.
struct TransferRun : TestRun {
    MiniHost host;
    std::filesystem::path dir;
    // Empty until Start is called. The state stays here after a transfer ends or is broken off, so
    // that a test can look at its counters and its open file.
    std::optional<TransferState> transfer;

    TransferRun() { Prepare(); }
    explicit TransferRun(const Reports& testReports) : TestRun(testReports) { Prepare(); }

    ~TransferRun() {
        // The PC file is closed before its directory is removed; a transfer ended by a fatal error
        // may still hold it open.
        if (transfer) ClosePcFile(*transfer);
        std::filesystem::remove_all(dir);
    }

    // The settings these tests rely on, the host, a directory of the run's own.
    void Prepare() {
        settings.timeoutSeconds = 5;
        settings.timeoutRetries = 1;
        settings.pacing = 50;
        // A key sequence gives its length first, then its bytes: one for Enter, three for RIGHT,
        // two for the redisplay key. The redisplay bytes are compared whole in MiniHost::OnSend,
        // so the two must be changed together.
        settings.enterKey = KeySequence{1, {'\r'}};
        settings.rightKey = KeySequence{3, {0x1B, '[', 'C'}};
        settings.redisplayKey = KeySequence{2, {0x1B, 'r'}};
        settings.sendCommand = "IND$FILE PTP";
        settings.receiveCommand = "IND$FILE GTP";
        settings.completionStrings[0] = "COMPLETE";
        settings.completionStrings[1] = "INW0001I";
        // Counts the texts given by the user. At 0 the built-in pair above applies.
        settings.completionCount = 0;
        NewHost();
        // The callback refers to this object, so a TransferRun must stay where it was built.
        // NewHost assigns into the same member, which keeps the callback valid for the fresh host.
        scriptedPort.onSend = [this](const SentRecord& record) { host.OnSend(record); };
        // A writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/xfer-unit-XXXXXX";
        dir = mkdtemp(pattern);
    }

    // A host that has seen nothing yet, watching this run's screen.
    void NewHost() {
        // The assignment also wipes the screen and port pointers, which have to be set again
        // before anything is painted. Options such as crcHost return to their defaults, so a test
        // sets them after this call.
        host = MiniHost{};
        host.converterScreen = &terminal.screen;
        host.port = &port;
    }

    std::string Path(const char* name) { return (dir / name).string(); }

    void Write(const char* name, const std::string& bytes) {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    std::string Read(const char* name) {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A new job, with its own transfer state, as the driver makes one.
    TransferState& Start(Direction direction, const std::string& pcFile, const char* mfSpec = " HOST FILE") {
        // The old job's file is closed before emplace destroys its state. References returned by
        // an earlier Start are dead from then on.
        if (transfer) ClosePcFile(*transfer);
        transfer.emplace(terminal, runState, reports, TransferJob{direction, pcFile, mfSpec});
        return *transfer;
    }

    // Runs one whole job. A fatal error leaves by exception, so transfersDone counts only jobs
    // that returned; a job that the host failed but that returned is counted too.
    void Transfer(Direction direction, const char* pcFile, const char* mfSpec = " HOST FILE") {
        host.upload = direction == Direction::Upload;
        // The X-clock watch starts afresh with each job, as the driver has it.
        terminal.emulator.xclockShown = false;
        terminal.emulator.xclockCleared = false;
        PerformTransfer(Start(direction, Path(pcFile), mfSpec));
        ++runState.transfersDone;
    }
};

// Makes the run's settings, host and helpers members of each test. A test that loops over cases
// and needs untouched run state builds a separate TransferRun for each.
class TransferTest : public testing::Test, public TransferRun {};

TEST_F(TransferTest, UploadSensesChecksumRetriesAndEndsWithTheEndOfFileFrame) {
    // A block of 200 leaves 196 file characters after the three header characters and the "=". The
    // 1000 bytes therefore make five full frames and one of 20.
    settings.blockSize = 200;
    host.rejectDataFrame = 1;
    Write("up.bin", std::string(1000, 'A'));
    Transfer(Direction::Upload, "up.bin");
    EXPECT_EQ(runState.sensedErrorCheck, 1);
    EXPECT_EQ(settings.errorCheck, 0) << "what the run learned stays out of the settings";
    EXPECT_FALSE(transfer->useCrc);
    // One sensing frame, six data frames of which one is typed twice, and the end-of-file frame:
    // nine entries.
    ASSERT_EQ(host.framesTyped.size(), 1u + 7 + 1);
    EXPECT_EQ(host.framesTyped[0], "aag******");
    EXPECT_EQ(host.framesTyped[2], host.framesTyped[3]);   // the rejected frame, character for character
    EXPECT_EQ(host.framesTyped.back(), "Vac*z");
    EXPECT_EQ(transfer->retries, 1u);
    EXPECT_EQ(transfer->bytesDone, 1000u);
    EXPECT_EQ(transfer->fileSize, 1000u);
    EXPECT_TRUE(transfer->completionFound);
    EXPECT_FALSE(runState.runFailed);
    EXPECT_FALSE(runState.transferActive);
    EXPECT_EQ(transfer->pcStream, nullptr);
    EXPECT_EQ(scriptedPort.sent.back().label, "FINAL ACK");
}

// A damaged frame passes a checksum about once in 64 retries: a checksum transfer that
// needed retries leaves advice for the end of the run; its result stands.
TEST_F(TransferTest, ChecksumRetriesLeaveAdvice) {
    const struct {
        const char* name;
        bool crcHost;
        bool download;
        bool retry;
        const char* advice;
    } cases[] = {
        {"checksum upload, one retry", false, false, true, ": 1 retry in checksum mode, which misses"},
        {"checksum download, one retry", false, true, true, ": 1 retry in checksum mode, which misses"},
        {"checksum upload, no retry", false, false, false, nullptr},
        {"CRC upload, one retry", true, false, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferRun run;
        // Naming the check in the settings skips sensing, so data frame 0 is the first thing typed
        // after the command.
        run.settings.errorCheck = c.crcHost ? kCrc : kChecksum;
        run.host.crcHost = c.crcHost;
        // The conditional picks which of the two host fields is set to 0, so the first frame goes
        // wrong in the direction under test.
        if (c.retry) (c.download ? run.host.damageDownFrame : run.host.rejectDataFrame) = 0;
        run.host.downFrames = {ChecksumFrame("=Hi"), ChecksumFrame("*z")};
        run.Write("a", "Hi");
        run.Transfer(c.download ? Direction::Download : Direction::Upload, "a");
        EXPECT_TRUE(run.transfer->completionFound);
        EXPECT_FALSE(run.runState.runFailed);
        if (!c.advice) {
            EXPECT_TRUE(run.runState.advice.empty());
            continue;
        }
        ASSERT_EQ(run.runState.advice.size(), 1u);
        EXPECT_EQ(run.runState.advice[0], run.Path("a") + c.advice +
                                          " about one damaged frame in 64: check the file, or use ERRORCHECK=CRC");
    }
}

TEST_F(TransferTest, EmptyAndExactlyFullFilesSendTheEndOfFileFrame) {
    settings.errorCheck = kChecksum;
    settings.blockSize = 200;
    Write("empty", "");
    Transfer(Direction::Upload, "empty");
    // An empty file produces no data frame at all, only the end-of-file frame with its length "ac"
    // for 2.
    EXPECT_EQ(host.framesTyped, (std::vector<std::string>{"Vac*z"}));
    EXPECT_TRUE(transfer->completionFound);

    // The first upload's frames would otherwise still be in framesTyped and shift the indexes
    // checked below.
    NewHost();
    Write("full", std::string(196, 'A'));   // "=" and 196 characters fill 197 exactly
    Transfer(Direction::Upload, "full");
    ASSERT_EQ(host.framesTyped.size(), 2u);
    EXPECT_EQ(host.framesTyped[0].size(), 200u);
    // The file ends exactly at the block's edge, and the end-of-file frame follows at once,
    // without an empty data frame between.
    EXPECT_EQ(host.framesTyped[1], "Vac*z");
    EXPECT_TRUE(transfer->completionFound);
    EXPECT_FALSE(runState.runFailed);
}

TEST_F(TransferTest, CrcHostIsSensedOnceForTheRun) {
    host.crcHost = true;
    Write("a", "Hello");
    Transfer(Direction::Upload, "a");
    EXPECT_EQ(runState.sensedErrorCheck, 2);
    EXPECT_EQ(settings.errorCheck, 0);
    EXPECT_TRUE(transfer->useCrc);
    // In CRC mode the header is six check characters and the two length characters: "ag" for the 6
    // of "=Hello", "ac" for the 2 of "*z".
    EXPECT_EQ(host.framesTyped, (std::vector<std::string>{"aag******", "kgkKr5ag=Hello", "MNwIj5ac*z"}));

    NewHost();
    // The new host starts as a checksum host, and has to be a CRC host again to read the
    // 8-character headers that the run, having sensed once, now sends straight away.
    host.crcHost = true;
    Transfer(Direction::Upload, "a");
    EXPECT_EQ(host.framesTyped, (std::vector<std::string>{"kgkKr5ag=Hello", "MNwIj5ac*z"}));
    EXPECT_TRUE(transfer->completionFound);
}

TEST_F(TransferTest, HomeCursorPressesRightOnlyWithinItsUpload) {
    settings.errorCheck = kChecksum;
    host.homeCursor = true;
    Write("a", "Hello");
    Transfer(Direction::Upload, "a");
    EXPECT_TRUE(transfer->completionFound);
    // The frame arrives with nothing in front of it, so the RIGHT presses moved the cursor without
    // adding characters.
    EXPECT_EQ(host.framesTyped.front(), "Fag=Hello");

    // This host puts the cursor at column 4 as usual. A RIGHT pressed before its command would
    // show that the first upload's habit was carried over.
    NewHost();
    scriptedPort.sent.clear();
    Transfer(Direction::Upload, "a");
    EXPECT_FALSE(host.sawRightBeforeCommand);
    EXPECT_TRUE(transfer->completionFound);
}

TEST_F(TransferTest, DownloadAsksForADamagedFrameAgain) {
    host.damageDownFrame = 1;
    host.downFrames = {ChecksumFrame("=Hello"), ChecksumFrame(";ab*A"), ChecksumFrame("*z")};
    Transfer(Direction::Download, "down.bin");
    EXPECT_FALSE(transfer->useCrc);
    // The length is given because the text ends in a NUL that a plain literal would lose: five
    // bytes from "=Hello" and three from ";ab*A".
    EXPECT_EQ(Read("down.bin"), std::string("Hello\x81\x82\x00", 8));
    EXPECT_EQ(transfer->retries, 1u);
    EXPECT_EQ(transfer->bytesDone, 8u);
    // The host painted 'c' here, for sequence 2. A repaint carries the same character, so the cell
    // must have been overwritten before the request for the new paint to stand out from the old.
    EXPECT_EQ(host.staleCellAtRetrans, '$');
    EXPECT_TRUE(transfer->completionFound);
    EXPECT_FALSE(runState.transferActive);
}

struct RepeatedDamageCase {
    const char* name;
    uint16_t maxRetries;
    int damagedPaints;   // each one retried; -1: every paint of the frame
    bool endsTheRun;
};

// MAXRETRIES= retries of one frame are made; a frame still bad after them ends
// the run, with the transfer under way, so that the driver sends CANCEL.
TEST_F(TransferTest, AFrameDamagedAgainAndAgainIsAskedForMaxRetriesTimes) {
    const RepeatedDamageCase cases[] = {
        {"good at the last retry", 3, 3, false},
        {"still bad after it", 3, 4, true},
        {"every paint, default limit", 20, -1, true},
        {"0 is no limit", 0, 40, false},
    };
    for (const RepeatedDamageCase& c : cases) {
        TransferRun run;
        run.settings.maxRetries = c.maxRetries;
        run.host.damageDownFrame = 1;
        run.host.damageTimes = c.damagedPaints;
        run.host.downFrames = {ChecksumFrame("=Hello"), ChecksumFrame(";ab*A"), ChecksumFrame("*z")};
        std::string message = FatalMessageOf([&] { run.Transfer(Direction::Download, "down.bin"); });
        // A run that ends has made exactly its limit of retries; the bad paint after the last one
        // raises the error instead of another request. With limit 3 and 4 damaged paints, the
        // first paint and all three repaints are bad.
        int retries = c.endsTheRun ? c.maxRetries : c.damagedPaints;
        EXPECT_EQ(message, c.endsTheRun ? "Too many retries of one frame." : "") << c.name;
        EXPECT_EQ(run.transfer->retries, retries) << c.name;
        EXPECT_EQ(run.host.retransKeys, retries) << c.name << ": REDISPLAY is sent whole, once a retry";
        EXPECT_EQ(run.runState.transferActive, c.endsTheRun) << c.name;
        EXPECT_EQ(run.transfer->completionFound, !c.endsTheRun) << c.name;
    }
}

TEST_F(TransferTest, AnUploadFrameRejectedEveryTimeIsTypedMaxRetriesTimesMore) {
    settings.errorCheck = kChecksum;
    settings.maxRetries = 3;
    host.rejectDataFrame = 0;
    host.rejectTimes = -1;
    Write("a", "Hello");
    EXPECT_EQ(FatalMessageOf([&] { Transfer(Direction::Upload, "a"); }), "Too many retries of one frame.");
    // The first typing and three retries. No sensing frame comes before them, because the check is
    // set.
    ASSERT_EQ(host.framesTyped.size(), 4u);
    // A retry repeats the frame unchanged when adaptive sizing is not asked for.
    for (const std::string& frame : host.framesTyped) EXPECT_EQ(frame, host.framesTyped.front());
    EXPECT_EQ(transfer->retries, 3u);
    EXPECT_TRUE(runState.transferActive);
}

TEST_F(TransferTest, TheRetryLimitCountsOneFrameInARow) {
    // Each of the six data frames is rejected twice: 12 retries in the transfer,
    // never more than 2 of one frame, so MAXRETRIES=2 lets it end well.
    settings.errorCheck = kChecksum;
    settings.blockSize = 200;
    settings.maxRetries = 2;
    host.rejectDataFrame = 0;
    host.rejectTimes = 2;
    host.rejectLaterFramesToo = true;
    Write("up.bin", std::string(1000, 'A'));
    Transfer(Direction::Upload, "up.bin");
    EXPECT_EQ(transfer->retries, 2u * 6);
    EXPECT_TRUE(transfer->completionFound);
}

// The scale of the block status bar while each frame was typed; the bar is full (1 of
// 1) when a frame has gone out.  The console draws it as in any run.
// The console's transfer table, with the block status recorded on its way there.
struct BlockBarRecorder {
    TransferReport console;
    std::vector<unsigned> scales;
    unsigned scale = 0;
};

// The table's functions get their context as an untyped pointer, so it must be the address of a
// BlockBarRecorder and of nothing else.
BlockBarRecorder& RecorderOf(void* context) { return *static_cast<BlockBarRecorder*>(context); }

void RecordBlockStatus(void* context, unsigned value, unsigned maximum) {
    BlockBarRecorder& recorder = RecorderOf(context);
    // A maximum above 1 is the length of a frame being typed. It is only remembered here and goes
    // into the list once the bar reports full.
    if (maximum > 1) recorder.scale = maximum;
    if (value == 1 && maximum == 1 && recorder.scale != 0) {
        recorder.scales.push_back(recorder.scale);
        // Clearing the scale keeps a second "full" report, or one for a frame that set no scale,
        // from adding an entry.
        recorder.scale = 0;
    }
    ReportBlockStatus(recorder.console, value, maximum);
}

// The console's tables, the transfer's passed on through the recorder.
struct BlockBarRecordingReports {
    // The console and keyboard stand before the reports because members are built in this order
    // and the reports are made from both.
    Console console;
    Keyboard keyboard;
    BlockBarRecorder recorder;
    Reports reports = ConsoleReportsFor(console, keyboard);

    BlockBarRecordingReports() {
        // The console's table has to be saved before it is replaced: taken afterwards, it would
        // point back at the recorder and each report would call itself without end.
        recorder.console = reports.transfer;
        // The entries are matched to the table's fields by position, so they must follow the order
        // of TransferReport. The table holds the recorder's address, which means this object must
        // not be moved or copied while the reports are in use.
        reports.transfer = TransferReport{
            &recorder,
            [](void* c, const TransferState& t) { ReportHeader(RecorderOf(c).console, t); },
            [](void* c, std::string_view text) { ReportMessage(RecorderOf(c).console, text); },
            [](void* c, std::string_view text, unsigned n) { ReportRetry(RecorderOf(c).console, text, n); },
            RecordBlockStatus,
            [](void* c, ErrorCheck check) { ReportErrorCheck(RecorderOf(c).console, check); },
            [](void* c, TermType type) { ReportTermType(RecorderOf(c).console, type); },
            [](void* c, const TransferState& t) { ReportTransferProgress(RecorderOf(c).console, t); },
            [](void* c, const TransferState& t, unsigned s) { ReportFrameWait(RecorderOf(c).console, t, s); },
        };
    }
};

// ADAPTIVE=Y: the rejected frame is typed again at half the size, its first part; the
// frames after it keep that size, and what they carry is the file.
TEST(AdaptiveUpload, TypesARejectedFrameAgainAtHalfItsSize) {
    // Declared before the run, so it is destroyed after it and the reports still have their
    // recorder while the run closes down.
    BlockBarRecordingReports recording;
    TransferRun run(recording.reports);
    run.settings.errorCheck = kChecksum;
    run.settings.adaptiveFrames = true;
    run.host.rejectDataFrame = 1;
    std::string bytes;
    // 37 is odd, so any 256 bytes in a row hold each value once. The content needs the encoder's
    // full range, and a lost or repeated piece changes the result.
    for (int i = 0; i < 4000; ++i) bytes += static_cast<char>(i * 37 % 256);
    run.Write("up.bin", bytes);
    run.Transfer(Direction::Upload, "up.bin");

    EXPECT_TRUE(run.transfer->completionFound);
    EXPECT_EQ(run.transfer->retries, 1u);
    const std::vector<std::string>& typed = run.host.framesTyped;
    ASSERT_GE(typed.size(), 5u);
    EXPECT_GE(typed[1].size(), 1914u);
    EXPECT_LE(typed[2].size(), 958u);
    // Compared from the fourth character on, because the check and length characters differ
    // between a frame and its shorter retry.
    EXPECT_EQ(typed[1].substr(3, typed[2].size() - 3), typed[2].substr(3)) << "the retry is the rejected frame's first part";
    // Starts after the retry and leaves out the last entry, the end-of-file frame.
    for (size_t i = 3; i + 1 < typed.size(); ++i) EXPECT_LE(typed[i].size(), 958u) << i;
    std::vector<unsigned> lengths;
    // Frames no longer than the pacing of 50 leave no scale on the bar and are left out of the
    // expected list. The rejected frame counts, since it was typed in full.
    for (const std::string& frame : typed)
        if (frame.size() > run.settings.pacing) lengths.push_back(static_cast<unsigned>(frame.size()));
    EXPECT_EQ(recording.recorder.scales, lengths);

    std::FILE* stored = std::tmpfile();
    FileDecoder decoder;
    // Only accepted frames are decoded; the rejected one would put its bytes into the file twice.
    // One decoder serves them all, so whatever state it keeps carries over from frame to frame.
    for (const std::string& frame : run.host.framesAccepted) {
        EXPECT_EQ(ChecksumFrame(frame.substr(3)), frame) << "a valid frame of its length";
        DecodeFileData(decoder, stored, reinterpret_cast<const uint8_t*>(frame.data()) + 3,
                       static_cast<uint16_t>(frame.size() - 3));
    }
    // One byte of extra room lets a result that is too long show up as such instead of being cut
    // to the expected size.
    std::string back(bytes.size() + 1, '\0');
    std::rewind(stored);
    back.resize(std::fread(back.data(), 1, back.size(), stored));
    std::fclose(stored);
    // A plain comparison keeps a failure from printing 4000 bytes of binary data.
    EXPECT_TRUE(back == bytes);
}

TEST_F(TransferTest, DownloadWithoutCheckingStoresADamagedFrame) {
    settings.noChecking = true;
    host.damageDownFrame = 0;
    host.downFrames = {ChecksumFrame("=Hi"), ChecksumFrame("*z")};
    Transfer(Direction::Download, "down.bin");
    EXPECT_EQ(Read("down.bin"), "Hi");
    EXPECT_EQ(transfer->retries, 0u);
}

TEST_F(TransferTest, StrayCharacterUnderAValidCheckIsAskedForAgain) {
    for (bool noChecking : {false, true}) {
        SCOPED_TRACE(noChecking ? "NOCHECKING=Y" : "checked");
        settings.noChecking = noChecking;
        NewHost();
        host.strayDownFrame = 1;
        host.downFrames = {ChecksumFrame("=Hello"), ChecksumFrame(";ab*A"), ChecksumFrame("*z")};
        Transfer(Direction::Download, "down.bin");
        // The data character 'b' was replaced on the first paint, so the right bytes can only come
        // from the repaint. The outcome is the same with checking switched off.
        EXPECT_EQ(Read("down.bin"), std::string("Hello\x81\x82\x00", 8));
        EXPECT_EQ(transfer->retries, 1u);
        EXPECT_EQ(host.retransKeys, 1);   // REDISPLAY= whole
        EXPECT_TRUE(transfer->completionFound);
    }
}

TEST_F(TransferTest, HostErrorOnTheClosingScreenFailsTheRunButReturns) {
    settings.errorCheck = kChecksum;
    host.closing = "INW0040E HOST FILE NOT FOUND";
    Write("a", "x");
    Transfer(Direction::Upload, "a");
    EXPECT_FALSE(transfer->completionFound);
    EXPECT_TRUE(runState.runFailed);
    // The host is acknowledged even after it reported an error, which hands the line back for a
    // next job.
    EXPECT_EQ(scriptedPort.sent.back().label, "FINAL ACK");
}

// A batch job that failed with a retry and data moved leaves nothing to the next
// job: the second starts from no bytes and no retries, and its own completion counts.
TEST_F(TransferTest, TheJobAfterAFailedOneStartsFromFreshCounters) {
    settings.errorCheck = kChecksum;
    settings.journalFile = Path("tavro.log");
    host.rejectDataFrame = 0;
    host.closing = "INW0040E HOST FILE NOT FOUND";
    // Replaces the callback of Prepare, so it has to pass each record to the host itself. The
    // host's answers are changed at the first job's FINAL ACK, after its closing screen was read
    // and before the second command is typed.
    scriptedPort.onSend = [this](const SentRecord& record) {
        host.OnSend(record);
        if (record.label != "FINAL ACK") return;
        // The second job meets a host that takes every frame and completes.
        host.closing = "INW0001I FILE TRANSFER COMPLETE";
        host.rejectDataFrame = -1;
    };
    Write("first", std::string(300, 'x'));
    Write("second", "yz");
    Write("jobs.lst", "PUT " + Path("first") + " FIRST\nPUT " + Path("second") + " SECOND\n");
    runState.batchMode = true;
    commandLine.batchFile = Path("jobs.lst");
    std::optional<TransferState> job;
    // The driver makes the state of each job in turn, so the counters checked below belong to the
    // second job, whose file has 2 bytes.
    RunTransfers(*this, job);
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->bytesDone, 2u);
    EXPECT_EQ(job->retries, 0u);
    EXPECT_TRUE(job->completionFound);
    std::string journal = Read("tavro.log");
    EXPECT_NE(journal.find("SEN FAIL"), std::string::npos) << journal;
    EXPECT_NE(journal.find("     300 " + Path("first")), std::string::npos) << journal;
    EXPECT_NE(journal.find("SEN -OK-"), std::string::npos) << journal;
    EXPECT_NE(journal.find("       2 " + Path("second")), std::string::npos) << journal;
    // The first job's frame typed twice, the rejection its retry; then each end-of-file frame.
    EXPECT_EQ(host.framesTyped.size(), 5u);
    // This state lives outside the run's own transfer member, so the destructor doesn't close its
    // file.
    ClosePcFile(*job);
}

TEST_F(TransferTest, SilentHostAfterTheFirstScreenLeavesTheTransferActive) {
    host.upload = false;
    Start(Direction::Download, Path("down.bin"), " X");
    // Stands in for the whole host: the command gets its first screen, and the acknowledgement
    // after it meets silence.
    scriptedPort.onSend = [this](const SentRecord& record) {
        if (record.label == "ENDOFFRAME") ScriptArrive(Screen("Caaa", 75, 23), 1);
    };
    try {
        PerformTransfer(*transfer);
        FAIL() << "no fatal error";
    } catch (const FatalUnwind& unwind) {
        EXPECT_EQ(unwind.message, "Timeout limit reached while waiting for frame.");
    }
    // The fatal error leaves the transfer marked active and its file open, the state in which the
    // caller can still cancel it; the run's destructor closes the file.
    EXPECT_TRUE(runState.transferActive);
    EXPECT_NE(transfer->pcStream, nullptr);
}

TEST_F(TransferTest, FirstScreenOtherThanCaaaIsNotAcknowledged) {
    Start(Direction::Download, Path("down.bin"), " X");
    scriptedPort.onSend = [this](const SentRecord& record) {
        if (record.label == "ENDOFFRAME") ScriptArrive(Screen("Caab INW0040E HOST FILE NOT FOUND", 75, 23), 1);
    };
    PerformTransfer(*transfer);
    EXPECT_FALSE(transfer->completionFound);
    EXPECT_TRUE(runState.runFailed);
    EXPECT_FALSE(runState.transferActive);
    std::vector<std::string> labels;
    for (const SentRecord& record : scriptedPort.sent) labels.push_back(record.label);
    // The missing "ACK Caaa" is the point: any other first screen is treated as the closing
    // screen, and only the final acknowledgement follows.
    EXPECT_EQ(labels, (std::vector<std::string>{"CHUNK", "ENDOFFRAME", "FINAL ACK"}));
}

TEST_F(TransferTest, UnexpectedLastScreenIsFatal) {
    // Sets the last frame type by hand, so the check at the end of a transfer is reached without
    // any traffic.
    Start(Direction::Upload, Path("a")).frameType = FrameType::Prompt;
    EXPECT_EQ(FatalMessageOf([&] { FinishTransfer(*transfer); }),
              "Received an unexpected screen type.  Transfer canceled.");
}

TEST_F(TransferTest, PcFileThatCannotBeOpened) {
    const struct {
        Direction direction;
        std::string path;
        const char* message;
    } cases[] = {
        {Direction::Upload, Path("missing"), "Can't open PC file for input."},
        {Direction::Download, Path("no/such/dir"), "Can't open PC file for output."},
    };
    for (const auto& c : cases) {
        try {
            PerformTransfer(Start(c.direction, c.path));
            FAIL() << "no fatal error";
        } catch (const FatalUnwind& unwind) {
            EXPECT_EQ(unwind.message, c.message);
        }
        // The PC file is opened before the host command is typed, so a bad path leaves the host
        // untouched.
        EXPECT_TRUE(scriptedPort.sent.empty());
    }
}

TEST_F(TransferTest, ReceiveFileIsCreatedWithTheUmask) {
    // The umask belongs to the whole process and is put back below. With 027 the usual creation
    // mode 0666 becomes 0640.
    mode_t old = umask(027);
    host.downFrames = {ChecksumFrame("*z")};
    Transfer(Direction::Download, "new.bin");
    umask(old);
    EXPECT_EQ(std::filesystem::status(Path("new.bin")).permissions(),
              std::filesystem::perms(0640));
    EXPECT_EQ(Read("new.bin"), "");
}

TEST_F(TransferTest, DataThatCannotReachTheDiskAtCloseIsAWriteError) {
    // A small receive-file sits in the stream buffer until the file is closed.
    std::filesystem::create_symlink("/dev/full", Path("full"));
    // Writes to /dev/full fail for lack of space, but the five bytes are reported as lost only
    // when the buffer is flushed.
    host.downFrames = {ChecksumFrame("=Hello"), ChecksumFrame("*z")};
    try {
        Transfer(Direction::Download, "full");
        FAIL() << "no fatal error";
    } catch (const FatalUnwind& unwind) {
        EXPECT_EQ(unwind.message, "Error writing to receive-file.");
    }
    EXPECT_EQ(transfer->pcStream, nullptr);
    EXPECT_FALSE(runState.transferActive);
}

// The finished file can't take the target's place (a directory stands there now):
// a write error, the target as it is, the data kept as .part.
TEST_F(TransferTest, AFailedRenameLosesNothing) {
    host.downFrames = {ChecksumFrame("=Hello"), ChecksumFrame("*z")};
    static std::filesystem::path inTheWay;
    // The target itself becomes a directory with something in it, so a plain file can't be renamed
    // over it.
    inTheWay = dir / "down.bin" / "inside";
    scriptedPort.onSend = [this](const SentRecord& record) {
        host.OnSend(record);
        // The first acknowledgement comes once the transfer is under way, so the obstacle appears
        // after the receive-file was opened. Creating the directories again on a later one does
        // nothing.
        if (record.label == "ACK") std::filesystem::create_directories(inTheWay);
    };
    try {
        Transfer(Direction::Download, "down.bin");
        FAIL() << "no fatal error";
    } catch (const FatalUnwind& unwind) {
        EXPECT_EQ(unwind.message, "Error writing to receive-file.");
    }
    EXPECT_FALSE(transfer->completionFound);
    // Closed before the .part file is read back.
    ClosePcFile(*transfer);
    EXPECT_TRUE(std::filesystem::is_directory(Path("down.bin/inside")));
    EXPECT_EQ(Read("down.bin.part"), "Hello");
    EXPECT_EQ(transfer->partialFile, Path("down.bin.part"));
    ASSERT_FALSE(runState.systemReasons.empty());
    EXPECT_NE(runState.systemReasons.front().find("down.bin: "), std::string::npos);
}

struct CommandCase {
    std::string mfSpec;
    std::string options;
    std::string command;
};

TEST_F(TransferTest, HostCommandGetsTheDefaultOptionsOnlyWhenItHasNone) {
    // Options count as present after a parenthesis with a blank before it, or after the closing
    // quote of a quoted name; a parenthesis attached to the name, as in MY.LIB(PART), is not one.
    // Unquoted words such as MY FILE A are all name. An unclosed quote gets nothing added, and
    // empty defaults still leave the joining blank.
    const CommandCase cases[] = {
        {"MY FILE A (OPT1 OPT2", "OPT3", "IND$FILE PTP MY FILE A (OPT1 OPT2"},
        {"'MY.FILE'", "OPT3", "IND$FILE PTP 'MY.FILE' OPT3"},
        {"'MY.FILE' OPT1", "OPT3", "IND$FILE PTP 'MY.FILE' OPT1"},
        {"'MY.FILE", "OPT3", "IND$FILE PTP 'MY.FILE"},
        {"MY.LIB(PART)", "OPT3", "IND$FILE PTP MY.LIB(PART) OPT3"},
        {"MY FILE A", "", "IND$FILE PTP MY FILE A "},
        {" 'USER.DATA' ASCII", "X", "IND$FILE PTP  'USER.DATA' ASCII"},
    };
    for (const CommandCase& c : cases) {
        settings.hostOptions = c.options;
        BuildTransferCommand(Start(Direction::Upload, Path("a"), c.mfSpec.c_str()));
        EXPECT_EQ(transfer->commandText, c.command) << c.mfSpec;
    }
    // A download takes the RECEIVE= text in place of SEND=, with the same rule for options.
    settings.hostOptions = "ASCII";
    BuildTransferCommand(Start(Direction::Download, Path("a"), "X"));
    EXPECT_EQ(transfer->commandText, "IND$FILE GTP X ASCII");
}

// Every character of the host command is typed as a key: a control character in any
// part of it is refused, named with its position, before anything is sent.
TEST_F(TransferTest, AControlCharacterInTheHostCommandIsRefusedBeforeAnythingIsTyped) {
    // Positions count from 1 within the named part, leading blanks of the MF-file left out: in the
    // first case the quote is 1 and ESC is 6. Only the command for the job's direction is checked,
    // and bytes above 0x7F pass. The literals after \x1b are split because the digit 2 would be
    // read into the escape.
    const struct {
        Direction direction;
        std::string mfSpec, options, send, receive;
        const char* message;   // nullptr: the command is built
    } cases[] = {
        {Direction::Upload, " '%n%s\x1b[31mMF.NAME'", "", "IND$FILE PTP", "IND$FILE GTP",
         "MF-file holds the control character ESC at position 6: it would be typed as a key."},
        {Direction::Upload, "'A.BIN'\rPUT", "", "IND$FILE PTP", "IND$FILE GTP",
         "MF-file holds the control character CR at position 8: it would be typed as a key."},
        {Direction::Download, "A\nB", "", "IND$FILE PTP", "IND$FILE GTP",
         "MF-file holds the control character LF at position 2: it would be typed as a key."},
        {Direction::Download, "A\tB", "", "IND$FILE PTP", "IND$FILE GTP",
         "MF-file holds the control character HT at position 2: it would be typed as a key."},
        {Direction::Upload, "A", "ASCII\x7f", "IND$FILE PTP", "IND$FILE GTP",
         "OPTIONS= holds the control character DEL at position 6: it would be typed as a key."},
        {Direction::Upload, "A", "", "IND$FILE\x1b" "2PTP", "IND$FILE GTP",
         "SEND= holds the control character ESC at position 9: it would be typed as a key."},
        {Direction::Download, "A", "", "IND$FILE PTP", std::string("IND$FILE\0GTP", 12),
         "RECEIVE= holds the control character NUL at position 9: it would be typed as a key."},
        {Direction::Download, "A", "", "IND$FILE\x1b" "2PTP", "IND$FILE GTP", nullptr},
        {Direction::Upload, "'CAF\xc3\x89.DATA' (LRECL 80", "ASCII CRLF", "IND$FILE PTP", "IND$FILE GTP", nullptr},
    };
    for (const auto& c : cases) {
        settings.hostOptions = c.options;
        settings.sendCommand = c.send;
        settings.receiveCommand = c.receive;
        // Measured for each case, so the comparison holds whatever was sent before.
        size_t sentBefore = scriptedPort.sent.size();
        TransferState& job = Start(c.direction, Path("a"), c.mfSpec.c_str());
        std::string message = FatalMessageOf([&] { BuildTransferCommand(job); });
        EXPECT_EQ(message, c.message ? c.message : "") << c.mfSpec;
        EXPECT_EQ(scriptedPort.sent.size(), sentBefore) << c.mfSpec;
    }
}

TEST_F(TransferTest, FindWordNoCase) {
    // The number limits how many characters of the text are searched, with 0 for the whole of it:
    // "xx END" holds END within 6 characters but not within 5. A match that is only part of a word
    // doesn't end the search, and folding covers letters only, so "[" is not "{".
    const struct {
        std::string s, t;
        size_t n;
        bool found;
    } cases[] = {
        {"COMPLETE", "Cb transfer complete", 0, true},
        {"complete", "CB TRANSFER COMPLETE", 0, true},
        {"END", "xx END", 6, true},
        {"END", "xx END", 5, false},
        {"", "anything", 0, false},
        {"LONGER", "LONG", 0, false},
        {"a1", "A1", 0, true},
        {"[", "{", 0, false},
        // Only a whole word counts: no letter or digit right before or after it.
        {"COMPLETE", "Cb TRANS13 FILE TRANSFER INCOMPLETE - DATA SET FULL", 0, false},
        {"COMPLETE", "COMPLETED", 0, false},
        {"COMPLETE", "COMPLETE2", 0, false},
        {"COMPLETE", "1COMPLETE", 0, false},
        {"COMPLETE", "INCOMPLETE, RESTART COMPLETE", 0, true},
        {"COMPLETE", "(COMPLETE)", 0, true},
        {"COMPLETE", "-COMPLETE_", 0, true},
        {"INW0001I", "INW0001I", 0, true},
        {"INW0001", "INW0001I FILE TRANSFER COMPLETE", 0, false},
        {"TRANSFER COMPLETE", "FILE TRANSFER COMPLETE.", 0, true},
        {"DONE", "xDONEx DONE", 0, true},
        {"-OK-", "x-OK-", 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(FindWordNoCase(c.s, c.t, c.n), c.found) << c.s << " in " << c.t;
}

// A completion text counts on a closing screen that ends a finished data exchange,
// and only while no negating word stands anywhere on the row, for the built-in and
// the user's texts alike.
TEST_F(TransferTest, CompletionStringsOnTheLastScreen) {
    const struct {
        std::string row;
        int given;   // COMPLETE= strings given
        bool found;
        bool exchangeDone = true;   // the end-of-file frame went through
        const char* failure = nullptr;   // the journal's error line, when not the host's row
    } cases[] = {
        {"Cb transfer complete", 0, true},
        {"Cb INW0001I", 0, true},
        {"Cb COMPLETE", 1, false},
        {"Cb DONE", 1, true},
        {std::string(76, ' ') + "DONE", 1, true},
        {"Cb error", 0, false},
        {"Cb TRANS13 FILE TRANSFER INCOMPLETE - DATA SET FULL", 0, false},
        {"Cb UNDONE", 1, false},
        {"Cb DONE2", 1, false},
        {"Cb DONE.", 1, true},
        {"Cb TRANS99 FILE TRANSFER NOT COMPLETE", 0, false},
        {"Cb TRANS13 ABENDED, NOT COMPLETE", 0, false},
        {"Cb ERROR: COMPLETE FAILURE", 0, false},
        {"Cb TRANSFER UN-COMPLETE", 0, false},
        {"Cb INW0001I_COMPLETE_FAILED", 0, false},
        {"Cb TRANSFER DONE - FAILED", 1, false},
        {"Cb DONE, 0 ERRORS, NOTED, UNIT 3, RUN-TIME 2S", 1, true},
        {"Cb INW0001I FILE TRANSFER COMPLETE", 0, false, false,
         "The host ended the transfer before the end of the file."},
        {"Cb INW0040E HOST FILE NOT FOUND", 0, false, false, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh run for each row, because the failure mark and the screen's text would carry
        // over.
        TransferRun run;
        run.settings.completionCount = c.given;
        // A given text takes the place of the built-in ones, so COMPLETE no longer counts once
        // DONE is set.
        if (c.given) run.settings.completionStrings[0] = "DONE";
        // Goes into the cells directly, from the top left corner. The longest row has 76 blanks
        // and DONE, 80 characters, which puts the word at the very end of the first row.
        std::memcpy(run.hostScreen.cells, c.row.data(), c.row.size());
        TransferState& last = run.Start(Direction::Upload, run.Path("a"));
        last.frameType = FrameType::Closing;
        last.endOfFileDone = c.exchangeDone;
        FinishTransfer(last);
        EXPECT_EQ(last.completionFound, c.found) << c.row;
        EXPECT_EQ(run.runState.runFailed, !c.found) << c.row;
        if (c.found) continue;
        // Skips the two characters that identify the screen and the blanks after them; what is
        // left is the host's own message, which becomes the reason for the failure unless the case
        // names another.
        std::string hostWords = c.row.substr(c.row.find_first_not_of(" ", 2));
        EXPECT_EQ(last.failure, c.failure ? c.failure : hostWords) << c.row;
    }
}

}  // namespace
