#include "sim_log.h"

#include <cstdint>
#include <ctime>

namespace hostsim {

SimLog g_log;

double NowSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool OpenLog(const std::string& path) {
    g_log.file = std::fopen(path.c_str(), "w");
    g_log.start = NowSeconds();
    // Every byte is logged: a large buffer keeps the log from slowing the line down.
    if (g_log.file) std::setvbuf(g_log.file, nullptr, _IOFBF, 1 << 20);
    return g_log.file != nullptr;
}

void CloseLog() {
    if (g_log.file) std::fclose(g_log.file);
    g_log.file = nullptr;
}

bool LogEnabled() { return g_log.file != nullptr; }

namespace {

void AppendKey(LogRecord& record, std::string_view key) {
    record.text += ",\"";
    record.text += key;
    record.text += "\":";
}

}  // namespace

LogRecord BeginRecord(std::string_view event) {
    LogRecord record;
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "{\"t\":%.6f", NowSeconds() - g_log.start);
    record.text = stamp;
    AddText(record, "ev", event);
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
        record.text += digits[u >> 4];
        record.text += digits[u & 15];
    }
    record.text += '"';
}

void WriteRecord(LogRecord& record) {
    if (!g_log.file) return;
    record.text += "}\n";
    std::fputs(record.text.c_str(), g_log.file);
}

void LogBytes(std::string_view event, std::string_view bytes) {
    if (!LogEnabled() || bytes.empty()) return;
    LogRecord record = BeginRecord(event);
    AddHex(record, "hex", bytes);
    WriteRecord(record);
}

void LogKey(std::string_view key) {
    if (!LogEnabled()) return;
    LogRecord record = BeginRecord("key");
    AddText(record, "key", key);
    WriteRecord(record);
}

void LogFault(std::string_view kind) {
    if (!LogEnabled()) return;
    LogRecord record = BeginRecord("fault");
    AddText(record, "kind", kind);
    WriteRecord(record);
    std::fflush(g_log.file);   // a test may act on the client once the fault is on record
}

}  // namespace hostsim
