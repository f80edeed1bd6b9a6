#include <gtest/gtest.h>

#include "sim_link.h"

namespace hostsim {
namespace {

TEST(SimLine, ThrottleCarriesCharactersAtTheLineRate) {
    LineDirection line;
    line.cps = 1000;
    const std::size_t first = LineAllowance(line, 10.0);
    EXPECT_EQ(first, 11u) << "10 ms of characters ahead, and the one starting now";
    LineAccount(line, 10.0, 100);
    EXPECT_DOUBLE_EQ(line.freeAt, 10.1);
    EXPECT_EQ(LineAllowance(line, 10.05), 0u) << "the line is still carrying the 100";
    EXPECT_NEAR(LineNextSlot(line, 10.05), 10.09, 1e-9);
    LineAccount(line, 10.095, 50);  // taken on before the line fell idle: one busy interval
    LineAccount(line, 20.0, 10);    // after an idle gap: a second one
    ASSERT_EQ(line.busy.size(), 2u);
    EXPECT_NEAR(BusySeconds(line.busy), 0.16, 1e-9);
    EXPECT_EQ(line.bytes, 160u);
}

// --lead: how much the throttle hands over before the line has carried what went before.
TEST(SimLine, TheLeadSetsHowFarAheadOfTheLineCharactersGo) {
    struct Case {
        double lead;
        std::size_t whenFree;  // characters allowed at once on an idle line of 1000 cps
        double nextSlot;       // when more may go, 100 characters having been taken on at 10.0
    };
    const Case cases[] = {{0.01, 11, 10.09}, {0.001, 2, 10.099}, {0.0, 1, 10.1}};
    for (const Case& c : cases) {
        LineDirection line;
        line.cps = 1000;
        line.lead = c.lead;
        EXPECT_EQ(LineAllowance(line, 10.0), c.whenFree) << "lead " << c.lead;
        LineAccount(line, 10.0, 100);
        EXPECT_NEAR(LineNextSlot(line, 10.05), c.nextSlot, 1e-9) << "lead " << c.lead;
        EXPECT_EQ(LineAllowance(line, c.nextSlot - 1e-4), 0u) << "lead " << c.lead;
        EXPECT_EQ(LineAllowance(line, c.nextSlot + 1e-9), 1u) << "lead " << c.lead;
    }
}

TEST(SimLine, BusyTimeOfBothDirectionsIsTheirUnion) {
    const std::vector<std::pair<double, double>> up = {{0.0, 1.0}, {3.0, 4.0}};
    const std::vector<std::pair<double, double>> down = {{0.5, 2.0}, {5.0, 5.5}};
    EXPECT_DOUBLE_EQ(BusyUnion(up, down), 2.0 + 1.0 + 0.5);
    EXPECT_DOUBLE_EQ(BusyUnion({}, {}), 0.0);
}

TEST(SimLine, UnthrottledLineHasNoLimitAndNoBusyTime) {
    LineDirection line;
    EXPECT_GT(LineAllowance(line, 1.0), 1000000u);
    LineAccount(line, 1.0, 5000);
    EXPECT_TRUE(line.busy.empty());
    EXPECT_EQ(line.bytes, 5000u);
}

}  // namespace
}  // namespace hostsim
