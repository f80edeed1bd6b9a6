// The status display: four drawing primitives over the console grid and the
// fixed layout of the banner and the five boxes.  While the host screen is
// mirrored (WATCH=) the screen is the mirror's and nothing here draws.
#include "console/status_screen.h"

#include <algorithm>
#include <array>
#include <string>

#include "app/run_state.h"
#include "app/settings.h"
#include "console/console.h"
#include "console/progress.h"
#include "term/host_screen.h"
#include "term/terminal_types.h"
#include "xfer/transfer.h"

namespace {

constexpr uint8_t kGlyphLightShade = 176;
constexpr uint8_t kGlyphMediumShade = 177;
constexpr uint8_t kGlyphLeftHalf = 221;
constexpr uint8_t kGlyphRightHalf = 222;
constexpr uint8_t kGlyphCheckMark = 251;
constexpr uint8_t kGlyphFailed = '!';   // the same on every terminal, in plain ASCII too

constexpr uint8_t kEdgeAttr = 0x09;
constexpr uint8_t kShadeAttr = 0x79;
constexpr uint8_t kTitleBarAttr = 0x1E;
constexpr uint8_t kBarAttr = 0x1F;
constexpr uint8_t kBoxTitleAttr = 0x5F;
constexpr uint8_t kLabelAttr = 0x71;
constexpr uint8_t kValueAttr = 0x70;
constexpr uint8_t kShadowAttr = 0x08;
constexpr uint8_t kBlockBarAttr = 0x0C;
constexpr uint8_t kUploadTitleAttr = 0x2F;
constexpr uint8_t kDownloadTitleAttr = 0x4F;
constexpr uint8_t kPlainAttr = 0x07;
constexpr uint8_t kErrorAttr = 0x4E;   // as the title of the ERROR and HOST ERROR boxes
constexpr uint8_t kMonochromeAttr = 0x07;

constexpr int kValueColumn = 22;
constexpr int kValueWidth = 15;
constexpr int kLabelColumn = 5;
constexpr int kColonColumn = 20;

// The message line and the file line of the time box.
constexpr int kLineLeft = 3;
constexpr int kLineRight = 74;
constexpr int kLineCentre = 38;
constexpr int kFileRow = 19;
constexpr int kMessageRow = 21;

struct Label {
    int row;
    const char* text;
};

constexpr std::array<Label, 4> kSettingsLabels = {{
    {4, "Term type"}, {5, "Pacing"}, {6, "Block size"}, {7, "Err-check"},
}};

constexpr std::array<Label, 5> kStatusLabels = {{
    {11, "Bytes"}, {12, "Total bytes"}, {13, "Average CPS"}, {14, "Block status"}, {15, "Retries"},
}};

struct NamedValue {
    int value;
    const char* name;
};

constexpr std::array<NamedValue, 3> kErrorCheckNames = {{
    {0, "AUTO-DETECT"}, {1, "CHECKSUM"}, {2, "CRC"},
}};

template <size_t N>
const char* NameOf(const std::array<NamedValue, N>& table, int value) {
    for (const NamedValue& row : table)
        if (row.value == value) return row.name;
    return nullptr;
}

bool Suppressed() { return hostScreen.mirror; }

uint8_t Shown(uint8_t attr) { return settings.monochrome ? kMonochromeAttr : attr; }

void DrawLabels(const Label* labels, size_t count) {
    for (size_t i = 0; i < count; ++i)
        PutField(kLabelColumn, labels[i].row, labels[i].text, 0, kLabelAttr);
}

// A line centred on the time box.  One too long for the box starts at its
// left edge and is cut at its right edge, rather than running off the left.
void PutCentredLine(int row, std::string_view raw) {
    std::string text = EscapedText(raw);
    int length = static_cast<int>(std::min<size_t>(text.size(), 0x7FFF));
    int column = std::max(kLineLeft, kLineCentre - length / 2);
    int width = std::min(length, kLineRight - column + 1);
    if (width > 0) PutField(column, row, text, width, kValueAttr);
}

struct PlainMessages {
    std::string lastShown;
};
PlainMessages plainMessages;

}  // namespace

void PutField(int column, int row, std::string_view text, int width, uint8_t attr) {
    if (Suppressed()) return;
    if (width == 0) width = static_cast<int>(text.size());
    attr = Shown(attr);
    unsigned col = static_cast<uint16_t>(column);
    unsigned line = static_cast<uint16_t>(row);
    if (col > kConsoleColumns - 1) col = kConsoleColumns - 1;
    if (line > kConsoleRows - 1) line = kConsoleRows - 1;
    int written = 0;
    for (char ch : text) {
        if (written >= width || col >= kConsoleColumns) break;
        ConsoleSetCursor(static_cast<int>(line), static_cast<int>(col));
        ConsoleWriteChar(static_cast<uint8_t>(ch), attr, 1);
        ++col;
        ++written;
    }
    for (; written < width && col < kConsoleColumns; ++written, ++col) {
        ConsoleSetCursor(static_cast<int>(line), static_cast<int>(col));
        ConsoleWriteChar(' ', attr, 1);
    }
}

void FillRect(int left, int top, int right, int bottom, uint8_t ch, uint8_t attr) {
    if (Suppressed()) return;
    attr = Shown(attr);
    for (int row = top; row <= bottom; ++row) {
        ConsoleSetCursor(row, left);
        ConsoleWriteChar(ch, attr, right - left + 1);
    }
}

void DrawBox(int left, int top, int right, int bottom, std::string_view title, uint8_t titleAttr,
             uint8_t bodyAttr) {
    FillRect(left, top, right, top, ' ', titleAttr);
    PutField((left + right) / 2 - static_cast<int>(title.size()) / 2, top, title, 0, titleAttr);
    FillRect(left, top + 1, right, bottom, ' ', bodyAttr);
    FillRect(right + 1, top + 1, right + 2, bottom + 1, kGlyphLightShade, kShadowAttr);
    FillRect(left + 2, bottom + 1, right + 2, bottom + 1, kGlyphLightShade, kShadowAttr);
}

void ScrollRect(int left, int top, int right, int bottom, uint8_t attr) {
    if (Suppressed()) return;
    ConsoleScrollUp(top, left, bottom, right, 1, attr);
}

void ShowBanner() {
    FillRect(0, 0, 0, 24, kGlyphRightHalf, kEdgeAttr);
    FillRect(1, 0, 78, 24, kGlyphMediumShade, kShadeAttr);
    FillRect(79, 0, 79, 24, kGlyphLeftHalf, kEdgeAttr);
    FillRect(1, 0, 78, 0, ' ', kTitleBarAttr);
    PutField(21, 0, "M O S K   T A V R O   Version 2.6   ", 0, kTitleBarAttr);
    FillRect(1, 1, 78, 1, ' ', kBarAttr);
    FillRect(1, 24, 78, 24, ' ', kBarAttr);
}

void ShowSettings() {
    DrawBox(3, 3, 38, 7, "SETTINGS", kBoxTitleAttr, kLabelAttr);
    FillRect(kColonColumn, 4, kColonColumn, 7, ':', kLabelAttr);
    DrawLabels(kSettingsLabels.data(), kSettingsLabels.size());
    if (const TerminalType* type = FindTerminalType(settings.termType))
        PutField(kValueColumn, 4, type->name, kValueWidth, kValueAttr);
    PutField(kValueColumn, 5, FormatMessage("%d", settings.pacing), kValueWidth, kValueAttr);
    PutField(kValueColumn, 6, FormatMessage("%d", settings.blockSize), kValueWidth, kValueAttr);
    ShowErrorCheck(settings.errorCheck);
}

void ShowErrorCheck(uint8_t errorCheck) {
    if (const char* name = NameOf(kErrorCheckNames, errorCheck))
        PutField(kValueColumn, 7, name, kValueWidth, kValueAttr);
}

void ShowConnectionBox() { DrawBox(42, 3, 74, 5, "CONNECTION", kBoxTitleAttr, kValueAttr); }

void ShowConnectionLines(std::string_view line4, std::string_view line5) {
    PutField(44, 4, EscapedText(line4), 29, kValueAttr);
    PutField(44, 5, EscapedText(line5), 29, kValueAttr);
}

void ShowBatchBox() { DrawBox(42, 8, 74, 15, "BATCH PROGRESS", kBoxTitleAttr, kValueAttr); }

void ShowStatusBox() {
    DrawBox(3, 10, 38, 15, "STATUS", kBoxTitleAttr, kLabelAttr);
    FillRect(kColonColumn, 11, kColonColumn, 15, ':', kLabelAttr);
    DrawLabels(kStatusLabels.data(), kStatusLabels.size());
}

void ShowTimeBox() {
    DrawBox(3, 18, 74, 21, "Wait...", kBoxTitleAttr, kLabelAttr);
    PutField(5, 20, "Time:", 0, kLabelAttr);
    PutField(61, 20, "Left:", 0, kLabelAttr);
}

void StartBatchLine() {
    ScrollRect(42, 9, 74, 15, kValueAttr);
    PutField(44, 15, " ", 1, kValueAttr);
    PutField(46, 15, EscapedText(transferJob.pcFile), 28, kValueAttr);
}

void EndBatchLine() {
    bool completed = transferState.completionFound;
    const char mark[] = {static_cast<char>(completed ? kGlyphCheckMark : kGlyphFailed), '\0'};
    PutField(44, 15, mark, 1, completed ? kLabelAttr : kErrorAttr);
    PutField(46, 15, EscapedText(transferJob.pcFile), 28, kLabelAttr);
}

void ShowTransferHeader() {
    bool upload = transferJob.direction == Direction::Upload;
    NoteTransferStart();
    PutField(kValueColumn, 11, "0", kValueWidth, kValueAttr);
    PutField(kValueColumn, 13, "", kValueWidth, kValueAttr);
    PutField(kValueColumn, 14, MakeBar(15, 0, 1), 0, kBlockBarAttr);
    PutField(kValueColumn, 15, "0", kValueWidth, kValueAttr);
    PutField(18, 20, MakeLongBar(40, 0, 1), 0, kEdgeAttr);
    PutField(11, 20, "0:00", 5, kValueAttr);
    FillRect(kLineLeft, kMessageRow, kLineRight, kMessageRow, ' ', kValueAttr);
    if (upload) {
        FillRect(3, 18, 74, 18, ' ', kUploadTitleAttr);
        PutField(20, 18, "IND$FILE UPLOAD - Press ESC to abort", 0, kUploadTitleAttr);
    } else {
        FillRect(3, 18, 74, 18, ' ', kDownloadTitleAttr);
        PutField(19, 18, "IND$FILE DOWNLOAD - Press ESC to abort", 0, kDownloadTitleAttr);
    }
    FillRect(kLineLeft, kFileRow, kLineRight, kFileRow, ' ', kValueAttr);
    PutCentredLine(kFileRow, transferJob.pcFile + (upload ? "  --->  " : "  <---  ") + transferJob.mfSpec);
    if (upload) {
        PutField(67, 20, "0:00", 5, kValueAttr);
        PutField(kValueColumn, 12, FormatMessage("%lu", static_cast<unsigned long>(transferState.fileSize)),
                 kValueWidth, kValueAttr);
    } else {
        PutField(67, 20, "n/a", 5, kValueAttr);
        PutField(37, 20, "n/a", 0, kPlainAttr);
        PutField(kValueColumn, 12, "n/a", kValueWidth, kValueAttr);
    }
}

void ShowMessage(std::string_view text) {
    FillRect(kLineLeft, kMessageRow, kLineRight, kMessageRow, ' ', kValueAttr);
    PutCentredLine(kMessageRow, text);
    if (!console.onTerminal && text != plainMessages.lastShown) {
        plainMessages.lastShown = std::string(text);
        ConsolePlainLine(text);
    }
}

void ShowRetries(unsigned retries) {
    PutField(kValueColumn, 15, FormatMessage("%u", retries), kValueWidth, kValueAttr);
}

void ShowBlockStatus(unsigned value, unsigned maximum) {
    PutField(kValueColumn, 14,
             MakeBar(15, static_cast<uint16_t>(value), static_cast<uint16_t>(maximum)), 0, kBlockBarAttr);
}

void ResetStatusScreen() { plainMessages = PlainMessages{}; }
