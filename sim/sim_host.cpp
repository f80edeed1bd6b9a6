/*
 * Runs one simulated IND$FILE host as a state machine whose output is the text, cursor and input
 * field of a screen. HostEnter moves it from the ready screen through a command to the opening
 * screen, then through upload prompts or download frames to the closing screen and back. HostTyped
 * and HostRight change the screen between those steps, and the HostReply tells the caller what to
 * send on. StartHost must come first, because it supplies the configuration and the random source.
 * Hosts on several lines share only the data set table, which is used under its mutex.
 */
#include "sim_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "sim_log.h"

namespace hostsim {
namespace {

constexpr int kFrameCursor = 23 * kColumns + 75;
constexpr int kCommandField = 20 * kColumns;
constexpr int kHostArea = 24 * kColumns;  // the status row is the converter's
// Cells 0 to 3 of a prompt hold its mark, "aa" and the sequence character, so typing starts at
// cell 4.
constexpr int kPromptField = 4;

constexpr const char* kCompleteMessage = "INW0001I FILE TRANSFER COMPLETE";
constexpr const char* kNotFoundMessage = "INW0040E HOST FILE NOT FOUND";
constexpr const char* kBadNameMessage = "INW0041E INVALID HOST FILE NAME";
constexpr const char* kWriteFailedMessage = "INW0042E HOST FILE WRITE ERROR";
constexpr const char* kInUseMessage = "INW0043E DATA SET IN USE";
constexpr const char* kCanceledMessage = "INW0045E TRANSFER CANCELED BY TERMINAL";
constexpr const char* kHostCanceledMessage = "INW0046E TRANSFER CANCELED BY HOST";

// Text that runs past the last cell is cut off, and the cursor stays where it was.
void PutText(Screen& screen, int cell, std::string_view text) {
    for (char c : text) {
        if (cell >= kCells) break;
        screen.cells[cell++] = c;
    }
}

std::vector<std::string> SplitWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        // Trailing spaces leave i and j both at the end of the text, and this test keeps them from
        // adding an empty word.
        if (j > i) words.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return words;
}

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

// True when the command begins with these words; rest := the words after them.
bool StartsWithWords(const std::vector<std::string>& words, const std::string& commandWords,
                     std::vector<std::string>& rest) {
    const auto wanted = SplitWords(commandWords);
    // An empty word list would match every command, so it matches none. The size test also keeps
    // the indexing and the iterator below in range.
    if (wanted.empty() || words.size() < wanted.size()) return false;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (!SameNoCase(words[i], wanted[i])) return false;
    // With the words "IND$FILE PTP", the command "ind$file ptp report" leaves rest holding just
    // "report".
    rest.assign(words.begin() + static_cast<long>(wanted.size()), words.end());
    return true;
}

// Each end is handled on its own, so an unpaired quote goes too. A name that is a single quote is
// empty after the first step, which is why the second tests for empty again.
std::string StripQuotes(std::string name) {
    if (!name.empty() && name.front() == '\'') name.erase(0, 1);
    if (!name.empty() && name.back() == '\'') name.pop_back();
    return name;
}

// A peer names host files; it must not reach outside the host directory.
bool SafeHostName(const std::string& name) {
    // Without a slash the name stays a single path component, and "." would be the directory
    // itself. The ".." test looks anywhere in the name, so "a..b" is refused as well.
    return !name.empty() && name != "." && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos;
}

std::string HostPath(const Host& host, const std::string& name) { return host.config.hostDir + "/" + name; }

// Returns the current number and then advances, going from 63 back to 0. shownSequence keeps the
// character so that a rejected prompt and the log can repeat it.
char NextSequence(Host& host) {
    host.shownSequence = AlphabetChar(host.sequence);
    host.sequence = (host.sequence + 1) & 63u;
    return host.shownSequence;
}

// Clearing the field bounds makes HostTyped refuse input, so a screen with an input field must set
// them after this call.
void NewScreen(Host& host, ScreenKind kind, int cursor) {
    BlankScreen(host.screen);
    host.screen.cursor = cursor;
    host.kind = kind;
    host.fieldStart = host.fieldEnd = host.typedEnd = 0;
}

void LogTransfer(const Host& host, const char* result, const char* message) {
    if (!LogEnabled(host.log)) return;
    LogRecord record = BeginRecord(host.log, "transfer");
    AddText(record, "dir", host.upload ? "put" : "get");
    AddText(record, "name", host.name);
    // An upload counts the bytes decoded so far. A download counts the bytes in acknowledged
    // frames, not the size of the file.
    AddCount(record, "bytes", host.upload ? host.data.size() : host.offset);
    AddText(record, "result", result);
    if (message) AddText(record, "message", message);
    WriteRecord(record);
}

// A transfer takes its data set before the opening screen: to write it, no other transfer may
// hold it; to read it, none may be writing it.
bool TakeDataSet(Host& host) {
    // Without a shared table there is nobody to exclude. hold stays None, so the later release
    // does nothing.
    if (!host.files) return true;
    std::lock_guard<std::mutex> lock(host.files->mutex);
    // A name not yet in the table gets a fresh entry without readers or writer. That counts as
    // free, so a refusal never leaves an unused entry behind.
    DataSetUse& use = host.files->inUse[host.name];
    // Two downloads of one data set run together with readers at 2, and an upload to it is refused
    // until both have released it.
    const bool free = host.upload ? !use.writer && use.readers == 0 : !use.writer;
    if (!free) return false;
    if (host.upload) use.writer = true;
    else ++use.readers;
    host.hold = host.upload ? DataSetHold::Write : DataSetHold::Read;
    return true;
}

void ReleaseDataSet(Host& host) {
    // This test must come before files is used, since files may be null when nothing is held.
    // host.name must still be the name the hold was taken under.
    if (host.hold == DataSetHold::None) return;
    std::lock_guard<std::mutex> lock(host.files->mutex);
    DataSetUse& use = host.files->inUse[host.name];
    if (host.hold == DataSetHold::Write) use.writer = false;
    else --use.readers;
    // Dropping the entry with its last holder keeps the table down to the data sets in use.
    if (!use.writer && use.readers == 0) host.files->inUse.erase(host.name);
    host.hold = DataSetHold::None;
}

void ShowClosing(Host& host, const char* message, bool complete) {
    const char seq = NextSequence(host);
    NewScreen(host, ScreenKind::Closing, kFrameCursor);
    host.screen.cells[0] = 'C';
    host.screen.cells[1] = seq;
    PutText(host.screen, 3, message);
    host.state = HostState::Closing;
    // Clearing the flag first makes the release, the count and the log entry happen once per
    // transfer. Transfers refused by StartTransfer pass through here too.
    if (host.transferOpen) {
        host.transferOpen = false;
        ReleaseDataSet(host);
        if (complete) ++host.stats.completed;
        LogTransfer(host, complete ? "complete" : "error", complete ? nullptr : message);
        std::fprintf(stderr, "%s%s %s %zu bytes %s\n", MessagePrefix(host.log).c_str(), host.upload ? "PUT" : "GET", host.name.c_str(),
                     host.upload ? host.data.size() : host.offset, complete ? "COMPLETE" : message);
    }
}

// The closing screen of a transfer that went through: --closing-text puts its own message
// there, which the host does not count as a completion.
void ShowTransferEnd(Host& host) {
    if (host.config.closingText.empty()) {
        ShowClosing(host, kCompleteMessage, true);
    } else {
        // The transfer is logged as an error with this text, although an uploaded file has already
        // been stored by then.
        ShowClosing(host, host.config.closingText.c_str(), false);
    }
}

void ShowOpening(Host& host) {
    NewScreen(host, ScreenKind::Opening, kFrameCursor);
    PutText(host.screen, 0, "C");
    // StartTransfer has just set the sequence to 0, so this screen shows "a" and the first prompt
    // or frame shows "b".
    host.screen.cells[1] = NextSequence(host);
    PutText(host.screen, 2, "aa");
    host.state = HostState::Opening;
}

void ShowPrompt(Host& host, bool rejected) {
    // A rejected frame is asked for again under the same sequence character; only an accepted one
    // moves it on.
    const char seq = rejected ? host.shownSequence : NextSequence(host);
    // With homeCursor the cursor starts in front of the field, and HostTyped takes nothing until
    // it has been moved right to cell 4.
    NewScreen(host, ScreenKind::Prompt, host.config.homeCursor ? 0 : kPromptField);
    host.screen.cells[0] = rejected ? '<' : 'B';
    PutText(host.screen, 1, "aa");
    host.screen.cells[3] = seq;
    if (!host.config.homeCursor) PutText(host.screen, kPromptField, "aaa");
    // typedEnd starts at the field start, so the "aaa" painted there does not count as typed.
    host.fieldStart = host.typedEnd = kPromptField;
    host.fieldEnd = kHostArea;
    host.state = HostState::UploadPrompt;
}

// The data characters of the next download frame, at most capacity of them.
std::string EncodeDownloadData(Host& host, std::size_t& offset, std::size_t capacity, bool first) {
    std::string out;
    // The first frame must name its shift set. Later frames do so or rely on the set left by the
    // frame before, by an even chance, so a client has to carry the set across frames.
    bool haveSet = !first && RandomBelow(*host.rng, 2) == 0;
    ShiftSet inForce = host.encoderSet;
    while (offset < host.data.size()) {
        const auto value = static_cast<std::uint8_t>(host.data[offset]);
        ByteCode code = EncodeByte(value);
        const char alternative = DecodeOnlyChar(value);
        // Where a value has a second code in the ";" set, either one is sent by an even chance, so
        // both forms reach the client's decoder.
        if (alternative && RandomBelow(*host.rng, 2) == 0) code = ByteCode{ShiftSet::Semicolon, alternative};
        const bool shift = !haveSet || code.set != inForce;
        // A shift character and the character after it are kept in one frame. With one cell left
        // and a shift needed, the loop stops and the byte waits for the next frame.
        if (out.size() + (shift ? 2u : 1u) > capacity) break;
        if (shift) out += ShiftCharOf(code.set);
        out += code.ch;
        inForce = code.set;
        haveSet = true;
        ++offset;
    }
    // The set in force is kept for the next frame, which may go on without a shift character.
    host.encoderSet = inForce;
    return out;
}

// Characters that no shift set holds.
constexpr std::string_view kStrayChars = "~{|}!\"#$@[\\]^`";

// The frame's data with one character that is not a shift character replaced by a stray one;
// the same data when they hold none to replace.
std::string WithStrayChar(Host& host, std::string data) {
    // Shift characters are not candidates, because replacing one would change the meaning of the
    // characters after it as well.
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < data.size(); ++i)
        if (!IsShiftChar(data[i])) places.push_back(i);
    if (places.empty()) return data;
    const std::size_t at = places[RandomBelow(*host.rng, static_cast<unsigned>(places.size()))];
    data[at] = kStrayChars[RandomBelow(*host.rng, static_cast<unsigned>(kStrayChars.size()))];
    return data;
}

// --stray-chars: the first painting of a data frame shows a stray character, under a check
// field computed over the data as painted, so that only the file data code can tell.
void PaintStrayFrame(Host& host, const std::string& data) {
    LogFault(host.log, "stray-chars");
    const std::string stray = std::string("A") + host.shownSequence + BuildFrameBody(WithStrayChar(host, data), host.config.useCrc);
    // Only the screen gets the stray character. host.frame keeps the text without it for
    // HostRedisplay.
    NewScreen(host, ScreenKind::Frame, kFrameCursor);
    PutText(host.screen, 0, stray);
    host.strayShown = true;
}

void ShowDownloadFrame(Host& host, bool first) {
    // The header is "A", the sequence character, the check field and two length characters: 2 + 6
    // + 2 with a CRC, 2 + 1 + 2 with a checksum.
    const std::size_t header = host.config.useCrc ? 10 : 5;
    // A block size of 1914 leaves 1904 data characters with a CRC. The room must hold at least a
    // shift character and one more, since a frame without data is taken as the end of the file.
    const std::size_t capacity = static_cast<std::size_t>(host.config.blockSize) - header;
    std::size_t next = host.offset;
    std::string data;
    if (host.offset < host.data.size()) data = EncodeDownloadData(host, next, capacity, first);
    // Nothing left to encode means the end-of-file frame. An empty host file gets it as its first
    // frame.
    host.frameIsEnd = data.empty();
    if (host.frameIsEnd) data = "*z";
    // offset itself does not move until the client acknowledges the frame.
    host.frameEnd = next;
    host.frame = std::string("A") + NextSequence(host) + BuildFrameBody(data, host.config.useCrc);
    // The same check character wrong in every paint of the frame, repaints included.
    if (host.config.badFrame >= 0 && host.acceptedThisTransfer == static_cast<unsigned long>(host.config.badFrame)) {
        // Index 2 is the first character of the check field, after "A" and the sequence. An "a"
        // becomes "b" and anything else becomes "a", so it always differs. With badFrame at 2, the
        // third frame is the damaged one.
        host.frame[2] = host.frame[2] == AlphabetChar(0) ? AlphabetChar(1) : AlphabetChar(0);
        LogFault(host.log, "bad-frame");
    }
    NewScreen(host, ScreenKind::Frame, kFrameCursor);
    PutText(host.screen, 0, host.frame);
    // Must be cleared before PaintStrayFrame, which sets it again.
    host.strayShown = false;
    if (!host.frameIsEnd && host.config.strayChars > 0 && RandomChance(*host.rng, host.config.strayChars))
        PaintStrayFrame(host, data);
    host.state = HostState::DownloadFrame;
    ++host.stats.framesDown;
    if (LogEnabled(host.log)) {
        LogRecord record = BeginRecord(host.log, "frame");
        AddText(record, "dir", "down");
        AddText(record, "seq", std::string(1, host.shownSequence));
        AddText(record, "result", "sent");
        AddCount(record, "chars", host.frame.size());
        AddCount(record, "bytes", next - host.offset);
        WriteRecord(record);
    }
}

bool ReadHostFile(const std::string& path, std::string& data) {
    struct stat st {};
    // Opening a directory for reading can succeed, so the file type is tested first.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    data.clear();
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart, so a
    // partly read file is not sent as a whole one.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Written under a temporary name first, so that a canceled or broken upload leaves the old
// file alone.
bool StoreHostFile(const Host& host) {
    const std::string path = HostPath(host, host.name);
    // "report" is written as ".report.part" in the same directory, so that the rename stays within
    // one file system and replaces the old file in one step.
    const std::string part = HostPath(host, "." + host.name + ".part");
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "%s%s: %s\n", MessagePrefix(host.log).c_str(), part.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(host.data.data(), 1, host.data.size(), f) == host.data.size();
    // fclose writes out what is still buffered, so a full disk may show up only here. It stands
    // apart from the write test so that the file is closed after a short write too.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s%s: %s\n", MessagePrefix(host.log).c_str(), path.c_str(), std::strerror(errno));
        std::remove(part.c_str());
        return false;
    }
    return true;
}

HostReply StartTransfer(Host& host, bool upload, const std::string& command, const std::vector<std::string>& rest) {
    host.upload = upload;
    // Words after the name are ignored, and a missing name becomes an empty one, which the name
    // test below refuses.
    host.name = rest.empty() ? std::string() : StripQuotes(rest.front());
    host.sequence = 0;
    host.offset = 0;
    host.data.clear();
    host.decoder = DataDecoder{};
    host.encoderSet = ShiftSet::Equals;
    host.acceptedThisTransfer = 0;
    // Set before the tests below, so that a refused command is logged and closed like any other
    // transfer.
    host.transferOpen = true;
    ++host.stats.transfers;
    if (LogEnabled(host.log)) {
        LogRecord record = BeginRecord(host.log, "command");
        AddText(record, "text", command);
        AddText(record, "name", host.name);
        WriteRecord(record);
    }
    // The order matters: the name is tested before it becomes a table key or a path, and the data
    // set is held before the file is read, so that no upload on another line replaces it
    // meanwhile.
    if (!SafeHostName(host.name)) {
        ShowClosing(host, kBadNameMessage, false);
    } else if (!TakeDataSet(host)) {
        ShowClosing(host, kInUseMessage, false);
    } else if (!upload && !ReadHostFile(HostPath(host, host.name), host.data)) {
        ShowClosing(host, kNotFoundMessage, false);
    } else {
        ShowOpening(host);
    }
    return HostReply::NewScreen;
}

HostReply EnterCommand(Host& host) {
    const std::string command(host.screen.cells.data() + host.fieldStart,
                              static_cast<std::size_t>(host.typedEnd - host.fieldStart));
    const auto words = SplitWords(command);
    std::vector<std::string> rest;
    if (StartsWithWords(words, host.config.putWords, rest)) return StartTransfer(host, true, command, rest);
    if (StartsWithWords(words, host.config.getWords, rest)) return StartTransfer(host, false, command, rest);
    // Enter with nothing typed just brings a fresh ready screen.
    ShowReadyScreen(host, words.empty() ? "Ready;" : "Unknown CP/CMS command");
    return HostReply::NewScreen;
}

void LogUploadFrame(const Host& host, const char* result, std::size_t chars, std::size_t bytes) {
    if (!LogEnabled(host.log)) return;
    LogRecord record = BeginRecord(host.log, "frame");
    AddText(record, "dir", "up");
    AddText(record, "seq", std::string(1, host.shownSequence));
    AddText(record, "result", result);
    AddCount(record, "chars", chars);
    AddCount(record, "bytes", bytes);
    WriteRecord(record);
}

// The upload has been gathered in host.data until now; the host directory is first touched here.
void FinishUpload(Host& host) {
    if (StoreHostFile(host)) {
        ShowTransferEnd(host);
    } else {
        host.stats.writeFailed = true;
        ShowClosing(host, kWriteFailedMessage, false);
    }
}

HostReply EnterUploadFrame(Host& host) {
    // This is a view of the screen cells, not a copy, so the frame must be decoded before
    // ShowPrompt blanks them.
    const std::string_view typed(host.screen.cells.data() + host.fieldStart,
                                 static_cast<std::size_t>(host.typedEnd - host.fieldStart));
    ++host.stats.framesUp;
    std::string_view data;
    if (host.config.rejectUp) LogFault(host.log, "reject-up");
    if (host.config.rejectUp || !CheckFrameBody(typed, host.config.useCrc, data)) {
        ++host.stats.rejected;
        LogUploadFrame(host, "rejected", typed.size(), 0);
        // Neither the data nor the decoder has changed, so the client can type the same frame
        // again.
        ShowPrompt(host, true);
        return HostReply::NewScreen;
    }
    ++host.acceptedThisTransfer;
    // Tested before decoding, so that the end mark does not become file data. With emptyFrameEnds
    // off, an empty frame is accepted, adds no bytes and brings the next prompt.
    if ((data.empty() && host.config.emptyFrameEnds) || IsEndOfFileData(data)) {
        LogUploadFrame(host, "eof", typed.size(), 0);
        FinishUpload(host);
        return HostReply::NewScreen;
    }
    const std::size_t before = host.data.size();
    // The decoder belongs to the host, so a shift set carries over from frame to frame. A
    // character outside the set in force still adds a 0x00 byte: one shift character and three
    // others always give three bytes.
    for (char ch : data) {
        std::uint8_t value = 0;
        if (DecodeChar(host.decoder, ch, value) != DecodeStep::Shift) host.data += static_cast<char>(value);
    }
    LogUploadFrame(host, "accepted", typed.size(), host.data.size() - before);
    ShowPrompt(host, false);
    return HostReply::NewScreen;
}

// Enter alone acknowledges the frame, as a frame screen has no input field.
HostReply EnterDownloadAck(Host& host) {
    if (LogEnabled(host.log)) {
        LogRecord record = BeginRecord(host.log, "frame");
        AddText(record, "dir", "down");
        AddText(record, "seq", std::string(1, host.shownSequence));
        AddText(record, "result", "acknowledged");
        WriteRecord(record);
    }
    // Must precede ShowDownloadFrame, which encodes from offset onwards.
    host.offset = host.frameEnd;
    ++host.acceptedThisTransfer;
    if (host.frameIsEnd) {
        ShowTransferEnd(host);
    } else {
        ShowDownloadFrame(host, false);
    }
    return HostReply::NewScreen;
}

// The fault options count the frames that the client entered or acknowledged: N of them are
// answered, and the fault takes the place of the answer to the next one.
bool CountFrame(Host& host, HostReply& reply) {
    // Rejected upload frames count too. StartTransfer does not reset this count, so the limits run
    // across all transfers since StartHost.
    ++host.framesCounted;
    // With a limit of 3, frames 1 to 3 are answered and the fourth sets off the fault. A limit of
    // 0 hits the first frame, and a negative one is off.
    const auto reached = [&](long limit) { return limit >= 0 && host.framesCounted > static_cast<unsigned long>(limit); };
    // When several limits are reached at once, closing the link wins over stopping, and stopping
    // over canceling. The transfer stays open here, and HostClientGone ends it and releases its
    // data set.
    if (reached(host.config.closeAfter)) {
        LogFault(host.log, "close-after");
        reply = HostReply::CloseLink;
        return true;
    }
    if (reached(host.config.stopAfter)) {
        LogFault(host.log, "stop-after");
        host.state = HostState::Stopped;
        reply = HostReply::None;
        return true;
    }
    if (reached(host.config.cancelAfter)) {
        LogFault(host.log, "cancel-after");
        // The count stays above the limit, so later transfers are canceled at their first frame.
        ShowClosing(host, kHostCanceledMessage, false);
        reply = HostReply::NewScreen;
        return true;
    }
    return false;
}

// --stop-after-transfers: a host that served so many transfers and hangs before the next
// command, as on a line whose converter stopped between two jobs of a batch.
bool TransfersUsedUp(Host& host) {
    const long limit = host.config.stopAfterTransfers;
    // Refused commands count as transfers as well. With a limit of 2, two transfers are served and
    // the next Enter on the ready screen gets no answer.
    if (limit < 0 || host.stats.transfers < static_cast<unsigned long>(limit)) return false;
    LogFault(host.log, "stop-after-transfers");
    host.state = HostState::Stopped;
    return true;
}

}  // namespace

void StartHost(Host& host, const HostConfig& config, Rng* rng, const SimLog& log, HostFiles* files) {
    // Call this with no transfer open, since the reset forgets a held data set without releasing
    // it in the shared table. rng and files are kept as pointers and must outlive the host's use
    // of them.
    host = Host{};
    host.config = config;
    host.rng = rng;
    host.log = log;
    host.files = files;
    ShowReadyScreen(host, "Ready;");
}

// This does not end a transfer, so an open one must be closed by ShowClosing or HostClientGone
// first.
void ShowReadyScreen(Host& host, const char* message) {
    NewScreen(host, ScreenKind::Ready, kCommandField);
    PutText(host.screen, 0, "HOSTSIM   SIMULATED VM/CMS HOST   IND$FILE SERVICE");
    PutText(host.screen, 2 * kColumns, message);
    host.fieldStart = host.typedEnd = kCommandField;
    host.fieldEnd = kHostArea;
    host.state = HostState::Ready;
}

HostReply HostTyped(Host& host, char ch) {
    const int at = host.screen.cursor;
    if (host.state == HostState::Stopped || at < host.fieldStart || at >= host.fieldEnd) return HostReply::None;
    host.screen.cells[at] = ch;
    host.screen.cursor = at + 1;
    // Moving right does not extend the typed text by itself, but typing after a gap takes the
    // skipped cells into it.
    if (host.screen.cursor > host.typedEnd) host.typedEnd = host.screen.cursor;
    return HostReply::Echo;
}

HostReply HostRight(Host& host) {
    // The cursor may cross cells outside the input field, which a prompt with homeCursor needs,
    // but it stops at the last cell above the status row.
    if (host.state == HostState::Stopped || host.screen.cursor >= kHostArea - 1) return HostReply::None;
    ++host.screen.cursor;
    return HostReply::Echo;
}

HostReply HostEnter(Host& host) {
    HostReply reply = HostReply::None;
    switch (host.state) {
        case HostState::Ready:
            if (TransfersUsedUp(host)) return HostReply::None;
            return EnterCommand(host);
        case HostState::Opening:
            if (host.upload) {
                ShowPrompt(host, false);
            } else {
                ShowDownloadFrame(host, true);
            }
            return HostReply::NewScreen;
        case HostState::UploadPrompt:
            // Counted before the frame is looked at, so a frame that sets off a fault is neither
            // stored nor answered.
            if (CountFrame(host, reply)) return reply;
            return EnterUploadFrame(host);
        case HostState::DownloadFrame:
            if (CountFrame(host, reply)) return reply;
            return EnterDownloadAck(host);
        case HostState::Closing:
            ShowReadyScreen(host, "Ready;");
            return HostReply::NewScreen;
        case HostState::Stopped:
            break;
    }
    return HostReply::None;
}

HostReply HostCancel(Host& host) {
    if (!host.transferOpen || host.state == HostState::Stopped || host.state == HostState::Closing)
        return HostReply::None;
    // An upload canceled here is never stored; its bytes stay in memory until the next command
    // clears them.
    ShowClosing(host, kCanceledMessage, false);
    return HostReply::NewScreen;
}

void HostRedisplay(Host& host) {
    if (!host.strayShown) return;
    // Sequence, offset and counts stay as they are, since this is the same frame again. A check
    // character damaged by badFrame stays wrong, because host.frame already holds it.
    NewScreen(host, ScreenKind::Frame, kFrameCursor);
    PutText(host.screen, 0, host.frame);
    host.strayShown = false;
}

void HostClientGone(Host& host) {
    if (host.transferOpen) {
        LogTransfer(host, "abandoned", "the client left during the transfer");
        std::fprintf(stderr, "%s%s %s abandoned by the client\n", MessagePrefix(host.log).c_str(), host.upload ? "PUT" : "GET",
                     host.name.c_str());
        host.transferOpen = false;
        // Frees the data set for other lines. Nothing of an unfinished upload has reached the host
        // directory by now.
        ReleaseDataSet(host);
        ++host.stats.abandoned;
    }
    // This also brings a stopped host back to the ready state, so the next client gets a screen
    // that takes typing.
    ShowReadyScreen(host, "Ready;");
}

}  // namespace hostsim
