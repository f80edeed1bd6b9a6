// The report tables of the lower layers, filled with the console's functions.
#pragma once

struct ConsoleReport;
struct Keyboard;
struct Reports;

// The tables that show on the console and hear the given keyboard, whose owner
// keeps it for as long as the tables are used: the console table's context is
// the keyboard, the others' the console.
Reports ConsoleReportsFor(Keyboard& keyboard);
// The keyboard a console table of ConsoleReportsFor hears.
Keyboard& KeyboardOf(const ConsoleReport& report);
