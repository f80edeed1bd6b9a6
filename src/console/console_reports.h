// Fills the report tables of the lower layers with the console's functions.
#pragma once

void InstallConsoleReports();
