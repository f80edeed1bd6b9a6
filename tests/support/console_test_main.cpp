#include <gtest/gtest.h>

#include "console/console_reports.h"

// The lower layers report to the console in every test, as they do in a run.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    InstallConsoleReports();
    return RUN_ALL_TESTS();
}
