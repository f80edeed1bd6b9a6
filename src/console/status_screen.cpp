// The status display: four drawing primitives over the console grid, and the
// banner and the five boxes drawn where the layout table puts them.  While the
// host screen is mirrored (WATCH=) the screen is the mirror's and nothing here draws.
#include "console/status_screen.h"

#include <algorithm>
#include <array>
#include <string>

#include "console/console.h"
#include "console/progress.h"
#include "console/status_layout.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "term/host_screen.h"
#include "term/terminal_types.h"
#include "xfer/transfer.h"

namespace tavro {

namespace {

// Character codes of code page 437, the PC's text set, except the "!" which is ASCII. The two half
// blocks serve as the left and right edges of the banner.
constexpr uint8_t kGlyphLightShade = 176;
constexpr uint8_t kGlyphMediumShade = 177;
constexpr uint8_t kGlyphLeftHalf = 221;
constexpr uint8_t kGlyphRightHalf = 222;
constexpr uint8_t kGlyphCheckMark = 251;
constexpr uint8_t kGlyphFailed = '!';   // the same on every terminal, in plain ASCII too

// Colour attributes: the high hex digit is the background, the low one the text, so 0x1E is yellow
// on blue. Labels and values share background 7, so a padded value field blends into the box body
// around it.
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

constexpr const BoxArea& kTimeBox = kLayout.timeBox;

// The version is the program's own, the one --version prints.
constexpr const char* kBannerTitle = "M O S K   T A V R O   Version " TAVRO_VERSION "   ";

struct Label {
    int row;
    const char* text;
};

// A label takes its row from the same layout field as the value drawn beside it, so moving a row
// in the layout moves both.
constexpr std::array<Label, 4> kSettingsLabels = {{
    {kLayout.termTypeRow, "Term type"}, {kLayout.pacingRow, "Pacing"}, {kLayout.blockSizeRow, "Block size"},
    {kLayout.errorCheckRow, "Err-check"},
}};

constexpr std::array<Label, 5> kStatusLabels = {{
    {kLayout.bytesRow, "Bytes"}, {kLayout.totalBytesRow, "Total bytes"}, {kLayout.averageCpsRow, "Average CPS"},
    {kLayout.blockStatusRow, "Block status"}, {kLayout.retriesRow, "Retries"},
}};

struct NamedValue {
    int value;
    const char* name;
};

constexpr std::array<NamedValue, 3> kErrorCheckNames = {{
    {kCheckAuto, "AUTO-DETECT"}, {kChecksum, "CHECKSUM"}, {kCrc, "CRC"},
}};

// The result is null for a value the table lacks, so a caller has to test it before use.
template <size_t N>
const char* NameInTable(const std::array<NamedValue, N>& table, int value) {
    for (const NamedValue& row : table)
        if (row.value == value) return row.name;
    return nullptr;
}

// PutField, FillRect and ScrollRect ask this before touching the grid, and the other drawing here
// goes through those three. A new function that writes to the console directly needs the same
// test.
bool Suppressed(const Console& console) { return console.mirrored; }

uint8_t Shown(const Console& console, uint8_t attr) { return console.monochrome ? kMonochromeAttr : attr; }

void DrawLabels(Console& console, const Label* labels, size_t count) {
    for (size_t i = 0; i < count; ++i)
        PutField(console, kLayout.labelColumn, labels[i].row, labels[i].text, 0, kLabelAttr);
}

// The title becomes a string_view, so the box must have one; the layout's error, host error and
// success boxes hold a null title and cannot be passed here.
void DrawLayoutBox(Console& console, const BoxArea& box, uint8_t bodyAttr) {
    DrawBox(console, box.left, box.top, box.right, box.bottom, box.title, kBoxTitleAttr, bodyAttr);
}

// The text is padded with blanks to the 15 cells of the field, so "0" wipes out a longer number
// left by the previous transfer.
void PutValue(Console& console, int row, std::string_view text) {
    PutField(console, kLayout.valueColumn, row, text, kLayout.valueWidth, kValueAttr);
}

// The block status bar fills the value field of its row.
void PutBlockBar(Console& console, unsigned value, unsigned maximum) {
    // Width 0 is enough because MakeBar returns exactly 15 cells. For 7 of 10, 2 x 15 x 7 / 10
    // gives 21 halves: ten full blocks, one half block and four dots. The 16-bit arithmetic is
    // exact for values up to 2184.
    PutField(console, kLayout.valueColumn, kLayout.blockStatusRow,
             MakeBar(static_cast<uint16_t>(kLayout.valueWidth), static_cast<uint16_t>(value),
                     static_cast<uint16_t>(maximum)),
             0, kBlockBarAttr);
}

void ClearTimeBoxLine(Console& console, int row, uint8_t attr) {
    FillRect(console, kTimeBox.left, row, kTimeBox.right, row, ' ', attr);
}

}  // namespace

// Writes one field of exactly width cells: longer text is cut, shorter text padded with blanks.
// Width 0 means the text's own length, so nothing older is erased beyond its end and an empty text
// draws nothing.
void PutField(Console& console, int column, int row, std::string_view text, int width, uint8_t attr) {
    if (Suppressed(console)) return;
    if (width == 0) width = static_cast<int>(text.size());
    attr = Shown(console, attr);
    // The cast makes a negative position large: column -1 becomes 65535 and is then held to the
    // last column, not the first. Callers that compute a column must therefore keep it from going
    // below 0.
    unsigned col = static_cast<uint16_t>(column);
    unsigned line = static_cast<uint16_t>(row);
    if (col > kConsoleColumns - 1) col = kConsoleColumns - 1;
    if (line > kConsoleRows - 1) line = kConsoleRows - 1;
    int written = 0;
    for (char ch : text) {
        // Text that reaches the right edge of the screen stops there and does not wrap to the next
        // row.
        if (written >= width || col >= kConsoleColumns) break;
        // The cursor is set for each cell, so the loop does not depend on where a write leaves it.
        ConsoleSetCursor(console, static_cast<int>(line), static_cast<int>(col));
        ConsoleWriteChar(console, static_cast<uint8_t>(ch), attr, 1);
        ++col;
        ++written;
    }
    for (; written < width && col < kConsoleColumns; ++written, ++col) {
        ConsoleSetCursor(console, static_cast<int>(line), static_cast<int>(col));
        ConsoleWriteChar(console, ' ', attr, 1);
    }
}

// One too long for the box starts at its left edge and is cut at its right edge,
// rather than running off the left.
void PutCentredLine(Console& console, int row, std::string_view raw) {
    // Escaping can lengthen the text, so it comes before the measuring; centring and cutting then
    // count the cells really drawn.
    std::string text = EscapedText(raw);
    int length = static_cast<int>(std::min<size_t>(text.size(), 0x7FFF));
    // The centre is column 38. A text of 20 starts at 28 and is drawn whole; one of 100 would
    // start at -12, is moved to column 3 and keeps its first 72 characters.
    int column = std::max(kTimeBox.left, CentreOf(kTimeBox) - length / 2);
    int width = std::min(length, kTimeBox.right - column + 1);
    if (width > 0) PutField(console, column, row, text, width, kValueAttr);
}

// Both corners are inclusive, so equal left and right fill a single column, as for the colons.
// Unlike PutField it does not hold the position to the screen; the caller passes a rectangle that
// fits.
void FillRect(Console& console, int left, int top, int right, int bottom, uint8_t ch, uint8_t attr) {
    if (Suppressed(console)) return;
    attr = Shown(console, attr);
    for (int row = top; row <= bottom; ++row) {
        ConsoleSetCursor(console, row, left);
        ConsoleWriteChar(console, ch, attr, right - left + 1);
    }
}

// The shadow lies outside the given corners, two columns to the right and one row below, so a box
// needs that much free room. STATUS ends at column 38 and its shadow at 40, just short of the
// boxes that start at 42.
void DrawBox(Console& console, int left, int top, int right, int bottom, std::string_view title, uint8_t titleAttr,
             uint8_t bodyAttr) {
    FillRect(console, left, top, right, top, ' ', titleAttr);
    PutField(console, (left + right) / 2 - static_cast<int>(title.size()) / 2, top, title, 0, titleAttr);
    FillRect(console, left, top + 1, right, bottom, ' ', bodyAttr);
    FillRect(console, right + 1, top + 1, right + 2, bottom + 1, kGlyphLightShade, kShadowAttr);
    FillRect(console, left + 2, bottom + 1, right + 2, bottom + 1, kGlyphLightShade, kShadowAttr);
}

void ScrollRect(Console& console, int left, int top, int right, int bottom, uint8_t attr) {
    if (Suppressed(console)) return;
    // The console call takes rows before columns, the reverse of this function's order.
    ConsoleScrollUp(console, top, left, bottom, right, 1, attr);
}

// Paints the whole background from row 0 to row 24 and so erases any box already there: it has to
// come before the boxes. Within it the shade goes first, then the bars over it, then the title.
void ShowBanner(Console& console) {
    constexpr int kRight = kConsoleColumns - 1;
    FillRect(console, 0, 0, 0, kLayout.bannerBottomRow, kGlyphRightHalf, kEdgeAttr);
    FillRect(console, 1, 0, kRight - 1, kLayout.bannerBottomRow, kGlyphMediumShade, kShadeAttr);
    FillRect(console, kRight, 0, kRight, kLayout.bannerBottomRow, kGlyphLeftHalf, kEdgeAttr);
    FillRect(console, 1, 0, kRight - 1, 0, ' ', kTitleBarAttr);
    PutField(console, kLayout.bannerTitleColumn, 0, kBannerTitle, 0, kTitleBarAttr);
    FillRect(console, 1, kLayout.bannerBarRow, kRight - 1, kLayout.bannerBarRow, ' ', kBarAttr);
    FillRect(console, 1, kLayout.bannerBottomRow, kRight - 1, kLayout.bannerBottomRow, ' ', kBarAttr);
}

// The box is drawn first because it blanks its body, then colons, labels and values. The last two
// calls also work alone, to replace one row once a setting is learned.
void ShowSettings(Console& console, const Settings& settings) {
    const BoxArea& box = kLayout.settingsBox;
    DrawLayoutBox(console, box, kLabelAttr);
    FillRect(console, kLayout.colonColumn, box.top + 1, kLayout.colonColumn, box.bottom, ':', kLabelAttr);
    DrawLabels(console, kSettingsLabels.data(), kSettingsLabels.size());
    ShowTermType(console, settings.termType);
    PutValue(console, kLayout.pacingRow, FormatMessage("%d", settings.pacing));
    PutValue(console, kLayout.blockSizeRow, FormatMessage("%d", settings.blockSize));
    ShowErrorCheck(console, settings.errorCheck);
}

// Under TERMTYPE=AUTO the row says AUTO until the type is learned, then names it.
void ShowTermType(Console& console, TermType termType) {
    if (termType == kTermTypeAuto) {
        PutValue(console, kLayout.termTypeRow, "AUTO");
    } else if (const TerminalType* type = FindTerminalType(termType)) {
        // A type that is not found leaves the row as it was.
        PutValue(console, kLayout.termTypeRow, type->name);
    }
}

void ShowErrorCheck(Console& console, ErrorCheck errorCheck) {
    if (const char* name = NameInTable(kErrorCheckNames, errorCheck)) PutValue(console, kLayout.errorCheckRow, name);
}

void ShowConnectionBox(Console& console) { DrawLayoutBox(console, kLayout.connectionBox, kValueAttr); }

// Rows 4 and 5 of the screen, hence the parameter names. Both fields are padded, so an empty line
// clears the old one.
void ShowConnectionLines(Console& console, std::string_view line4, std::string_view line5) {
    int top = kLayout.connectionBox.top;
    PutField(console, kLayout.connectionColumn, top + 1, EscapedText(line4), kLayout.connectionWidth, kValueAttr);
    PutField(console, kLayout.connectionColumn, top + 2, EscapedText(line5), kLayout.connectionWidth, kValueAttr);
}

void ShowBatchBox(Console& console) { DrawLayoutBox(console, kLayout.batchBox, kValueAttr); }

void ShowStatusBox(Console& console) {
    const BoxArea& box = kLayout.statusBox;
    DrawLayoutBox(console, box, kLabelAttr);
    FillRect(console, kLayout.colonColumn, box.top + 1, kLayout.colonColumn, box.bottom, ':', kLabelAttr);
    DrawLabels(console, kStatusLabels.data(), kStatusLabels.size());
}

void ShowTimeBox(Console& console) {
    DrawLayoutBox(console, kTimeBox, kLabelAttr);
    PutField(console, kLayout.timeLabelColumn, kLayout.clockRow, "Time:", 0, kLabelAttr);
    PutField(console, kLayout.leftLabelColumn, kLayout.clockRow, "Left:", 0, kLabelAttr);
}

// Rows 9 to 15 move up by one, the oldest of seven jobs drops out under the title, and the new one
// takes the bottom row with a blank mark until it ends.
void StartBatchLine(Console& console, const TransferJob& job) {
    const BoxArea& box = kLayout.batchBox;
    ScrollRect(console, box.left, box.top + 1, box.right, box.bottom, kValueAttr);
    PutField(console, kLayout.batchMarkColumn, box.bottom, " ", 1, kValueAttr);
    PutField(console, kLayout.batchNameColumn, box.bottom, EscapedText(job.pcFile), kLayout.batchNameWidth, kValueAttr);
}

// Writes to the bottom row without looking for the job, so it must follow that job's
// StartBatchLine before another job starts. The name is written again to change its colour.
void EndBatchLine(Console& console, const TransferState& transfer) {
    int row = kLayout.batchBox.bottom;
    bool completed = transfer.completionFound;
    const char mark[] = {static_cast<char>(completed ? kGlyphCheckMark : kGlyphFailed), '\0'};
    PutField(console, kLayout.batchMarkColumn, row, mark, 1, completed ? kLabelAttr : kErrorAttr);
    PutField(console, kLayout.batchNameColumn, row, EscapedText(transfer.job.pcFile), kLayout.batchNameWidth,
             kLabelAttr);
}

// Puts every field back to its starting state before the first RefreshProgress, which later
// overwrites only some of them.
void ShowTransferHeader(Console& console, const TransferState& transfer) {
    const TransferJob& job = transfer.job;
    bool upload = transfer.IsUpload();
    console.progressLines = ProgressLines{};
    PutValue(console, kLayout.bytesRow, "0");
    PutValue(console, kLayout.averageCpsRow, "");
    PutBlockBar(console, 0, 1);
    PutValue(console, kLayout.retriesRow, "0");
    PutField(console, kLayout.barColumn, kLayout.clockRow, MakeLongBar(static_cast<uint16_t>(kLayout.barWidth), 0, 1),
             0, kEdgeAttr);
    PutField(console, kLayout.elapsedColumn, kLayout.clockRow, "0:00", kLayout.clockWidth, kValueAttr);
    ClearTimeBoxLine(console, kLayout.messageRow, kValueAttr);
    int titleRow = kTimeBox.top;
    // The whole title row is refilled first, since the new title covers neither the old text nor
    // the old colour from edge to edge.
    if (upload) {
        ClearTimeBoxLine(console, titleRow, kUploadTitleAttr);
        PutField(console, kLayout.uploadTitleColumn, titleRow, "IND$FILE UPLOAD - Press ESC to abort", 0,
                 kUploadTitleAttr);
    } else {
        ClearTimeBoxLine(console, titleRow, kDownloadTitleAttr);
        PutField(console, kLayout.downloadTitleColumn, titleRow, "IND$FILE DOWNLOAD - Press ESC to abort", 0,
                 kDownloadTitleAttr);
    }
    ClearTimeBoxLine(console, kLayout.fileRow, kValueAttr);
    // The names go in raw because PutCentredLine escapes the joined text; escaping them here would
    // do it twice.
    PutCentredLine(console, kLayout.fileRow, job.pcFile + (upload ? "  --->  " : "  <---  ") + job.mfSpec);
    if (upload) {
        // Nothing is known of the time left until the first frame has gone.
        PutField(console, kLayout.leftColumn, kLayout.clockRow, "", kLayout.clockWidth, kValueAttr);
        PutValue(console, kLayout.totalBytesRow,
                 FormatMessage("%llu", static_cast<unsigned long long>(transfer.fileSize)));
    } else {
        PutField(console, kLayout.leftColumn, kLayout.clockRow, "n/a", kLayout.clockWidth, kValueAttr);
        // Has to follow the empty bar drawn above, which spans columns 18 to 57 and would cover
        // this note at 37. RefreshProgress returns before the bar and the Left field when the file
        // size is 0, so both "n/a" texts then stay.
        PutField(console, kLayout.barNoteColumn, kLayout.clockRow, "n/a", 0, kPlainAttr);
        PutValue(console, kLayout.totalBytesRow, "n/a");
    }
}

// Leaves shownMessage alone, so RestoreMessage can bring back the message it covers. The row is
// cleared first because a centred line is not padded, and a shorter text would leave the ends of a
// longer one.
void ShowPassingMessage(Console& console, std::string_view text) {
    ClearTimeBoxLine(console, kLayout.messageRow, kValueAttr);
    PutCentredLine(console, kLayout.messageRow, text);
}

void RestoreMessage(Console& console) { ShowPassingMessage(console, console.shownMessage); }

// Keeps the raw text, as it is escaped each time it is drawn. It is remembered even while the
// screen is mirrored and nothing is drawn.
void ShowMessageOnDisplay(Console& console, std::string_view text) {
    ShowPassingMessage(console, text);
    console.shownMessage = std::string(text);
}

void ShowMessage(Console& console, std::string_view text) {
    ShowMessageOnDisplay(console, text);
    // Without a terminal, a message equal to the one just before it is not written again: A, A, B,
    // A comes out as A, B, A.
    if (!console.onTerminal && text != console.lastPlainMessage) {
        console.lastPlainMessage = std::string(text);
        ConsolePlainLine(console, text);
    }
}

void ShowRetries(Console& console, unsigned retries) {
    PutValue(console, kLayout.retriesRow, FormatMessage("%u", retries));
}

void ShowBlockStatus(Console& console, unsigned value, unsigned maximum) { PutBlockBar(console, value, maximum); }

// Draws nothing. Afterwards RestoreMessage blanks the message row, and the next plain message is
// written even if it repeats the last one, unless it is empty.
void ResetStatusScreen(Console& console) {
    console.lastPlainMessage.clear();
    console.shownMessage.clear();
}

}  // namespace tavro
