// The status display: drawing primitives and the fixed layout of boxes.
// Every operation does nothing while the host screen is mirrored (WATCH=).
// Monochrome (VIDEO=B, or a terminal without colours) draws every text and fill
// in attribute 7.
#pragma once
#include <cstdint>
#include <string_view>

#include "xfer/transfer.h"

namespace tavro {

struct Console;

// The text left-aligned in a field of width cells (0: the text's length),
// padded with spaces, cut at column 79; never wraps.
void PutField(Console& console, int column, int row, std::string_view text, int width, uint8_t attr);
void FillRect(Console& console, int left, int top, int right, int bottom, uint8_t ch, uint8_t attr);
// A titled box with its two-column shadow to the right and one row below.
void DrawBox(Console& console, int left, int top, int right, int bottom, std::string_view title,
             uint8_t titleAttr, uint8_t bodyAttr);
// Moves the rectangle up a row; the bottom row becomes spaces in attr (kept in monochrome).
void ScrollRect(Console& console, int left, int top, int right, int bottom, uint8_t attr);

// A line of the time box centred on it, escaped, in the value colour.
void PutCentredLine(Console& console, int row, std::string_view text);

void ShowBanner(Console& console);
struct Settings;

void ShowSettings(Console& console, const Settings& settings);
void ShowErrorCheck(Console& console, ErrorCheck errorCheck);   // SETTINGS row 7
void ShowTermType(Console& console, TermType termType);       // SETTINGS row 4: a type's name, or AUTO for 0
void ShowConnectionBox(Console& console);
void ShowConnectionLines(Console& console, std::string_view line4, std::string_view line5);
void ShowBatchBox(Console& console);
void ShowStatusBox(Console& console);
void ShowTimeBox(Console& console);
void StartBatchLine(Console& console, const TransferJob& job);   // the job's PC file as the newest batch line
// Its mark: a check mark for a transfer that completed, "!" in the error colour for
// one that did not.
void EndBatchLine(Console& console, const TransferState& transfer);
void ShowTransferHeader(Console& console, const TransferState& transfer);
// Centred on the message line; without a terminal, a changed text also goes
// to stderr as a plain line.
void ShowMessage(Console& console, std::string_view text);
// The message line of the display alone, with no plain line on stderr.
void ShowMessageOnDisplay(Console& console, std::string_view text);
// A text that stands on the message line for a while (a wait counting its
// seconds): no plain line for it, and RestoreMessage puts back what ShowMessage
// last showed.
void ShowPassingMessage(Console& console, std::string_view text);
void RestoreMessage(Console& console);
void ShowRetries(Console& console, unsigned retries);
void ShowBlockStatus(Console& console, unsigned value, unsigned maximum);

// Tests: forget the last plain-mode message and the message shown.
void ResetStatusScreen(Console& console);

}  // namespace tavro
