// A batch job on the PbSO4 round-robin X-ray pattern that extracts the
// intensities and normalises them: the Wilson plot of the measured data gives
// a plausible room-temperature B, and the E statistics are reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "common/test_support.h"
#include "driver_test_support.h"

namespace fs = std::filesystem;
using namespace zarn::testing;

namespace {

TEST(NormalRun, Pbso4ExtractionThenNormalisation) {
    ASSERT_TRUE(fs::exists(zarn_program())) << "build the zarn target first: " << zarn_program();
    // A known structure read from its CIF.
    const auto run = run_pbso4_pattern_job("normal_run_pbso4", "1.5405", true, "%extraction\n%normal\n");
    const fs::path& dir = run.dir;
    const auto& r = run.result;
    const std::string out = read_file(dir / "pbso4.out");
    ASSERT_EQ(r.exit_code, 0) << r.output << out;
    EXPECT_EQ(out.find("ends in error"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir / "pbso4.hkl"));

    // The closing line of the normalisation: B, K and the verdict.
    const auto at = out.rfind(" B =");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string closing = out.substr(at, out.find('\n', at) - at);
    std::istringstream line(closing.substr(4));
    float b = 0.0f, k = 0.0f;
    std::string kword, eq;
    line >> b >> kword >> eq >> k;
    // PbSO4 at room temperature: isotropic B of about 1.4 (Pb) to 2 (O) Å².
    EXPECT_GT(b, 0.8f) << closing;
    EXPECT_LT(b, 2.8f) << closing;
    EXPECT_GT(k, 0.0f) << closing;
    EXPECT_NE(closing.find("E statistics: "), std::string::npos) << closing;
    // The statistics of the extracted data: <|E²−1|> lies between its
    // acentric (0.736) and centric (0.968) values. Extracted powder
    // intensities are smoother than single-crystal ones (weak reflections
    // under strong neighbours take part of their intensity), which pulls the
    // value of this centrosymmetric structure towards the acentric one.
    const auto m = out.rfind("   mod(E**2-1)");
    ASSERT_NE(m, std::string::npos) << out;
    std::istringstream moments(out.substr(m + 14, 40));
    float all = 0.0f;
    moments >> all;
    EXPECT_GT(all, 0.736f - 0.03f);
    EXPECT_LT(all, 0.968f + 0.03f);
    std::cout << "[ PbSO4    ]" << closing << "; <|E^2-1|> = " << all << "\n";
    fs::remove_all(dir);
}


// The same pattern on to phasing: the invariants and the phase sets of the
// extracted and normalised intensities, with the published structure as the
// known one, so that the listing gives the phase error of the best set.
TEST(NormalRun, Pbso4PatternToRankedPhaseSets) {
    ASSERT_TRUE(fs::exists(zarn_program())) << "build the zarn target first: " << zarn_program();
    const auto run = run_pbso4_pattern_job("phase_run_pbso4", "1.5405", true, "%extraction\n%normal\n%invariants\n%phase\n");
    const fs::path& dir = run.dir;
    const auto& r = run.result;
    const std::string out = read_file(dir / "pbso4.out");
    ASSERT_EQ(r.exit_code, 0) << r.output << out;
    EXPECT_EQ(out.find("ends in error"), std::string::npos) << out;
    // Triplets among the strongest reflections: the index limits of the
    // extracted list reach the invariants.
    const auto t = out.find("triplet(s) calculated and");
    ASSERT_NE(t, std::string::npos) << out;
    EXPECT_GT(std::stoi(out.substr(out.rfind('\n', t) + 1, t - out.rfind('\n', t) - 1)), 100) << out.substr(t - 20, 80);
    // The best set against the published structure, over permissible origins.
    const auto b = out.find(" The Lowest Phase Error Set is");
    ASSERT_NE(b, std::string::npos) << out;
    std::istringstream best(out.substr(b + 30, 40));
    int set = 0;
    float error = 0.0f;
    best >> set >> error;
    EXPECT_GE(set, 1);
    EXPECT_LT(error, 20.0f) << out.substr(b, 60);
    std::cout << "[ PbSO4    ] lowest phase error " << error << " deg (set " << set << ")\n";
    fs::remove_all(dir);
}

}  // namespace
