// The report tables of the lower layers, filled with the console's functions.
#pragma once

struct Reports;

const Reports& ConsoleReports();
