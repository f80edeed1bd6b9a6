// The report tables of the lower layers, filled with the console's functions.
#pragma once

namespace tavro {

struct Console;
struct ConsoleReport;
struct Keyboard;
struct Reports;

// The tables that show on the given console and hear the given keyboard, whose
// owner keeps both for as long as the tables are used: every table's context is
// the console, which keeps the keyboard its tables hear.
Reports ConsoleReportsFor(Console& console, Keyboard& keyboard);
// The console and the keyboard of a console table of ConsoleReportsFor.
Console& ConsoleOf(const ConsoleReport& report);
Keyboard& KeyboardOf(const ConsoleReport& report);

}  // namespace tavro
