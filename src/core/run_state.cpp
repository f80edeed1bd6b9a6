/*
 * Turns failures and outside text into what a run keeps and prints. FatalError traces a message
 * and throws it, and MarkRunFailed copies it from the caught unwind into the RunState. The note
 * functions trace a text and keep it as given; StderrLines escapes it when the output is built.
 * StoreText relies on CheckRoom, which ends the run through FatalError when a value is too long.
 */
#include "core/run_state.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "core/trace.h"

namespace tavro {

void FatalError(std::string_view message) {
    TraceNote("");
    TraceNote("ERROR:");
    TraceNote(message);
    TraceNote("");
    // The message is copied, so it outlives the caller's buffer while the stack unwinds.
    throw FatalUnwind{std::string(message)};
}

std::string FormatMessage(const char* format, ...) {
    char area[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut; the last byte holds the terminating null.
    std::vsnprintf(area, sizeof area, format, args);
    va_end(args);
    return area;
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& shown, unsigned char byte) {
    shown += '<';
    shown += kHexDigits[byte >> 4];
    shown += kHexDigits[byte & 0x0F];
    shown += '>';
}

// The length of the well-formed UTF-8 character at the start of text, or 0.
// C1 controls (U+0080 to U+009F) count as not well-formed: terminals act on them.
size_t Utf8CharacterLength(std::string_view text) {
    // Callers pass at least one byte, since the lead is read unchecked; continuation() checks the
    // length for the rest.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    auto continuation = [&](size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    unsigned char lead = byte(0);
    // C0 and C1 could only start overlong forms, so leads begin at C2. C2 9B is U+009B, a C1
    // control, and gives 0; C2 A0 gives 2.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) && !(lead == 0xC2 && byte(1) < 0xA0) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && byte(1) > 0x9F) return 0;   // surrogates
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && byte(1) > 0x8F) return 0;   // beyond U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string EscapedText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F) {
            shown += '^';
            // Flipping bit 6 gives the caret letter: 0x1B becomes 0x5B '[', and 0x7F becomes 0x3F
            // '?'.
            shown += static_cast<char>(byte ^ 0x40);
            ++at;
        } else if (byte < 0x80) {
            shown += static_cast<char>(byte);
            ++at;
        } else if (size_t length = Utf8CharacterLength(text.substr(at)); length > 0) {
            shown.append(text.substr(at, length));
            at += length;
        } else {
            // Only this byte is consumed, so a valid character right after a broken sequence is
            // still recognised.
            AppendHex(shown, byte);
            ++at;
        }
    }
    return shown;
}

void NoteSystemReason(RunState& runState, std::string reason) {
    // Traced before the move below empties the string.
    TraceNote(reason);
    runState.systemReasons.push_back(std::move(reason));
}

void NoteAdvice(RunState& runState, std::string advice) {
    TraceNote(advice);
    runState.advice.push_back(std::move(advice));
}

std::string StderrLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "tavro: " + EscapedText(line) + "\n";
    return text;
}

void MarkRunFailed(RunState& runState, const FatalUnwind& unwind) {
    runState.lastError = unwind.message;
    runState.runFailed = true;
}

void CheckRoom(std::string_view value, size_t room, std::string_view fieldName) {
    if (value.size() > room)
        FatalError(FormatMessage("Value too long for %s.", std::string(fieldName).c_str()));
}

void StoreText(std::string& field, std::string_view value, size_t room, std::string_view fieldName) {
    // Checked first, so a value that is too long leaves the field unchanged.
    CheckRoom(value, room, fieldName);
    field.assign(value);
}

}  // namespace tavro
