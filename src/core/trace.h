// Trace file: notes, labelled hexadecimal records of the line traffic, screen dumps.
// Every operation does nothing while no trace file is open.
#pragma once
#include <cstdint>
#include <string_view>

void OpenTrace();
void CloseTrace();
bool TraceIsOpen();
void TraceNote(std::string_view text);
void TraceRecord(uint16_t count, const uint8_t* bytes, const char* direction, const char* label);
// The 2000 cells of a screen between BEGIN and END lines that name it.
void TraceScreen(const char* label, std::string_view cells);
// Raw text written as it stands (the completion line).
void TraceText(std::string_view text);
