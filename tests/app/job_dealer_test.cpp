// The dealer's rule: jobs in the batch's order to the next free line; two jobs on the
// same PC file or the same data set never at once, and in their order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/job_dealer.h"

using namespace tavro;

namespace {

struct DealCase {
    const char* name;
    unsigned lines;
    std::vector<std::pair<std::string, std::string>> batch;   // PC file, mainframe spec
    // The jobs each round starts, by their place in the batch, when every job of a
    // round ends before the next round begins.
    std::vector<std::vector<size_t>> rounds;
};

std::vector<std::vector<size_t>> Deal(const DealCase& c) {
    JobDealer dealer;
    for (const auto& [pc, mf] : c.batch) AddJob(dealer, TransferJob{Direction::Upload, pc, mf}, "PUT " + pc + " " + mf);
    std::vector<std::vector<size_t>> rounds;
    while (!dealer.waiting.empty()) {
        std::vector<size_t> round;
        while (round.size() < c.lines) {
            std::optional<DealtJob> job = TakeStartableJob(dealer);
            if (!job) break;
            round.push_back(job->order);
        }
        if (round.empty()) break;   // a dealer that starts nothing would loop for ever
        for (size_t order : round) EndJob(dealer, order);
        rounds.push_back(round);
    }
    return rounds;
}

TEST(JobDealer, DealsInOrderAndKeepsConflictingJobsApartAndInOrder) {
    const DealCase cases[] = {
        {"three lines, no conflicts", 3, {{"a", "'X.A'"}, {"b", "'X.B'"}, {"c", "'X.C'"}, {"d", "'X.D'"}},
         {{0, 1, 2}, {3}}},
        {"one line is the batch in order", 1, {{"a", "'X.A'"}, {"b", "'X.B'"}, {"c", "'X.C'"}}, {{0}, {1}, {2}}},
        {"same PC file waits, later jobs go past it", 3,
         {{"a", "'X.A'"}, {"a", "'X.B'"}, {"c", "'X.C'"}, {"d", "'X.D'"}}, {{0, 2, 3}, {1}}},
        {"same PC file through another path", 2, {{"a", "'X.A'"}, {"./sub/../a", "'X.B'"}}, {{0}, {1}}},
        {"same data set, case-blind, quotes and options aside", 3,
         {{"a", "'user.data' ASCII"}, {"b", "'USER.DATA'"}, {"c", "'X.C'"}}, {{0, 2}, {1}}},
        {"members of one partitioned data set one at a time", 2,
         {{"a", "'LIB(ONE)'"}, {"b", "'LIB(TWO)'"}}, {{0}, {1}}},
        {"a chain keeps its order", 3, {{"a", "'X.A'"}, {"b", "'X.A'"}, {"b", "'X.C'"}, {"c", "'X.C'"}},
         {{0}, {1}, {2}, {3}}},
        {"a job waits behind a waiting one it conflicts with", 2,
         {{"a", "'X.A'"}, {"a", "'X.B'"}, {"d", "'X.B'"}, {"e", "'X.E'"}}, {{0, 3}, {1}, {2}}},
        {"different data sets of one name prefix run together", 2, {{"a", "'X.A'"}, {"b", "'X.AB'"}}, {{0, 1}}},
    };
    for (const DealCase& c : cases) EXPECT_EQ(Deal(c), c.rounds) << c.name;
}

TEST(JobDealer, EndedJobsLetTheirFollowersStart) {
    JobDealer dealer;
    AddJob(dealer, TransferJob{Direction::Download, "same", "'X.A'"}, "GET same 'X.A'");
    AddJob(dealer, TransferJob{Direction::Upload, "same", "'X.B'"}, "PUT same 'X.B'");
    std::optional<DealtJob> first = TakeStartableJob(dealer);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->batchLine, "GET same 'X.A'");
    EXPECT_FALSE(TakeStartableJob(dealer)) << "the second job wrote over the file the first one reads";
    EndJob(dealer, first->order);
    std::optional<DealtJob> second = TakeStartableJob(dealer);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->order, 1u);
}

TEST(JobDealer, KeysOfNamesAsTheUserWritesThem) {
    EXPECT_EQ(HostFileKey("  'sys1.proclib(member)' ASCII CRLF"), "SYS1.PROCLIB");
    EXPECT_EQ(HostFileKey(""), "");
    EXPECT_EQ(PcFileKey("x/../y"), PcFileKey("y"));
    EXPECT_EQ(PcFileKey("y"), (std::filesystem::current_path() / "y").string());
}

}  // namespace
