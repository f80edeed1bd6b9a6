/*
 * Builds log records as single lines of JSON and writes them to a stdio stream. BeginRecord starts
 * the text with the time and event, the Add functions append fields, and WriteRecord closes the
 * object and hands it over in one call. The record stays in memory until then, which lets several
 * threads share one stream without mixing their lines.
 */
#include "sim_log.h"

#include <cstdint>
#include <ctime>

namespace hostsim {

// A monotonic clock, so setting the system time cannot make intervals jump or go negative.
double NowSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool OpenLog(SimLog& log, const std::string& path) {
    // Mode "w" empties an existing file.
    log.file = std::fopen(path.c_str(), "w");
    log.start = NowSeconds();
    // Every byte is logged: a large buffer keeps the log from slowing the line down.
    if (log.file) std::setvbuf(log.file, nullptr, _IOFBF, 1 << 20);
    return log.file != nullptr;
}

// Only this handle is cleared; copies keep the old pointer, so no line may log after this call.
void CloseLog(SimLog& log) {
    if (log.file) std::fclose(log.file);
    log.file = nullptr;
}

bool LogEnabled(const SimLog& log) { return log.file != nullptr; }

std::string MessagePrefix(const SimLog& log) {
    return log.line > 0 ? "hostsim: line " + std::to_string(log.line) + ": " : "hostsim: ";
}

namespace {

// The leading comma is always right because BeginRecord puts "t" first. Keys are not escaped, so
// they must be plain text.
void AppendKey(LogRecord& record, std::string_view key) {
    record.text += ",\"";
    record.text += key;
    record.text += "\":";
}

}  // namespace

LogRecord BeginRecord(const SimLog& log, std::string_view event) {
    LogRecord record;
    record.file = log.file;
    char stamp[40];
    // The object is left open here; WriteRecord adds the closing brace.
    std::snprintf(stamp, sizeof stamp, "{\"t\":%.6f", NowSeconds() - log.start);
    record.text = stamp;
    AddText(record, "ev", event);
    if (log.line > 0) AddCount(record, "line", static_cast<unsigned long long>(log.line));
    return record;
}

void AddText(LogRecord& record, std::string_view key, std::string_view value) {
    AppendKey(record, key);
    record.text += '"';
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            record.text += '\\';
            record.text += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            record.text += esc;
        } else {
            record.text += c;
        }
    }
    record.text += '"';
}

void AddNumber(LogRecord& record, std::string_view key, double value) {
    char number[40];
    std::snprintf(number, sizeof number, "%.6f", value);
    AppendKey(record, key);
    record.text += number;
}

void AddCount(LogRecord& record, std::string_view key, unsigned long long value) {
    AppendKey(record, key);
    record.text += std::to_string(value);
}

void AddHex(LogRecord& record, std::string_view key, std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    AppendKey(record, key);
    record.text += '"';
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // High half first: 0x1B gives "1b".
        record.text += digits[u >> 4];
        record.text += digits[u & 15];
    }
    record.text += '"';
}

// Call it once per record, since it appends the ending to the text.
void WriteRecord(LogRecord& record) {
    if (!record.file) return;
    record.text += "}\n";
    std::fputs(record.text.c_str(), record.file);
}

void LogBytes(const SimLog& log, std::string_view event, std::string_view bytes) {
    // Checked before the record is built, so a run without a log spares the formatting.
    if (!LogEnabled(log) || bytes.empty()) return;
    LogRecord record = BeginRecord(log, event);
    AddHex(record, "hex", bytes);
    WriteRecord(record);
}

void LogKey(const SimLog& log, std::string_view key) {
    if (!LogEnabled(log)) return;
    LogRecord record = BeginRecord(log, "key");
    AddText(record, "key", key);
    WriteRecord(record);
}

void LogFault(const SimLog& log, std::string_view kind) {
    if (!LogEnabled(log)) return;
    LogRecord record = BeginRecord(log, "fault");
    AddText(record, "kind", kind);
    WriteRecord(record);
    std::fflush(log.file);   // a test may act on the client once the fault is on record
}

}  // namespace hostsim
