// Direct methods on the real PbSO4 X-ray pattern in a group without a centre
// of symmetry, and the Patterson half of pemvo on a known structure: whole
// batch jobs, from the pattern to the listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "driver_test_support.h"

namespace zarn {
namespace {

/// The rows of the figure-of-merit table ("set (trial) ..."), up to the
/// empty line that closes it.
int set_table_rows(const std::string& out) {
    const auto head = out.find(" set  (trial)");
    if (head == std::string::npos) return 0;
    std::istringstream in(out.substr(out.find('\n', head) + 1));
    int rows = 0;
    for (std::string line; std::getline(in, line) && line.find_first_not_of(' ') != std::string::npos;) ++rows;
    return rows;
}

// P n 21 a, the group the space-group search installs for PbSO4, has no
// centre of symmetry: the acentric reflections take any phase. The job ends
// ok with ranked phase sets, and with the known structure the best of them
// lies within a few degrees of the published phases over the permissible
// origins (the free origin along the polar axis included).
TEST(DirectMethodsRun, PbSO4InAnAcentricGroupEndsWithPhaseSets) {
    const auto run = testing::run_pbso4_pattern_job("dm_run_pn21a", "1.5405 1.5443 0.5", true,
                                                    "%extraction\n%normal\n%invariants\n%phase\n", "P n 21 a");
    const std::string& out = run.listing;
    ASSERT_EQ(run.result.exit_code, 0) << run.result.output << out;
    EXPECT_NE(out.find("ends ok"), std::string::npos);
    // Four acentric symbols take magic integers (30 intervals of 12 degrees).
    EXPECT_NE(out.find("the total number of permutations is      30"), std::string::npos) << out;
    // The kept sets and the two reference sets of the known structure.
    EXPECT_GE(set_table_rows(out), 10) << out;
    const auto best = out.find(" The Lowest Phase Error Set is");
    ASSERT_NE(best, std::string::npos) << out;
    std::istringstream fields(out.substr(best + 30, 30));
    int rank = 0, compared = 0;
    double error = 1e9;
    fields >> rank >> error >> compared;
    EXPECT_GE(rank, 1);
    EXPECT_LT(error, 10.0);
    EXPECT_GT(compared, 100);
    std::error_code ec;
    std::filesystem::remove_all(run.dir, ec);
}

// pemvo on a known structure reads the reference coordinates from the model
// file named after the job's structure file (pbso4.bin: pbso4.fra) and
// lists the nearest published atom of every Patterson peak.
TEST(DirectMethodsRun, PemvoOnAKnownStructureReadsTheJobsModelFile) {
    const auto run = testing::run_pbso4_pattern_job(
        "dm_run_pemvo", "1.5405 1.5443 0.5", true, "%extraction\n%normal\n%invariants\n%pemvo\n", "P n m a",
        {{"pbso4.fra", "Pb 0.1882 0.25 0.167\nS 0.063 0.25 0.686\nO1 -0.095 0.25 0.600\n"
                       "O2 0.181 0.25 0.543\nO3 0.085 0.026 0.806\n"}});
    const std::string& out = run.listing;
    ASSERT_EQ(run.result.exit_code, 0) << run.result.output << out;
    EXPECT_NE(out.find("ends ok"), std::string::npos);
    EXPECT_EQ(out.find("ERROR in file"), std::string::npos) << out;
    const auto table = out.find("------ coord. pubbl. ------");
    ASSERT_NE(table, std::string::npos) << out;
    // The highest peak is a Pb-Pb vector; its nearest published atom is Pb.
    const auto first = out.find('\n', table) + 1;
    EXPECT_NE(out.substr(first, out.find('\n', first) - first).find("Pb"), std::string::npos) << out.substr(table, 400);
    std::error_code ec;
    std::filesystem::remove_all(run.dir, ec);
}

}  // namespace
}  // namespace zarn
