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

// A sub-structure repeated by a/2 makes the reflections with h = 2n strong:
// PbSO4 intensities from gemmi with those reflections four times stronger.
// The normalisation renormalises the E values for the class it selects, and
// the invariants that follow take the class from the pseudo-translation list:
// its condition, the <E²> line and the strong rows chosen with Emin 1.
TEST(NormalRun, PseudoTranslationClassReachesTheInvariants) {
    ASSERT_TRUE(fs::exists(zarn_program())) << "build the zarn target first: " << zarn_program();
    const fs::path dir = fresh_temp_dir("normal_run_pseudo");
    const fs::path xdg = dir / "xdg";
    fs::create_directories(xdg);
    run_python("import gemmi\n"
               "st = gemmi.read_small_structure('" + (shared_data() / "powder/pbso4/PbSO4-Wyckoff.cif").string() + "')\n"
               "calc = gemmi.StructureFactorCalculatorX(st.cell)\n"
               "sg = gemmi.SpaceGroup('P n m a')\n"
               "with open('" + (dir / "sub.hkl").string() + "', 'w') as f:\n"
               "    for h in gemmi.make_miller_array(st.cell, sg, 1.1, 100):\n"
               "        h = [int(x) for x in h]\n"
               "        i = abs(calc.calculate_sf_from_small_structure(st, h))**2 / 100\n"
               "        if h[0] % 2 == 0: i *= 4\n"
               "        f.write('%4d%4d%4d%10.2f%8.2f\\n' % (h[0], h[1], h[2], i, 1.0))\n");
    write_file(dir / "sub.zar", "%data\n reflections sub.hkl\n wave 1.5406\n cell 8.48 5.398 6.958 90 90 90\n"
                                " space P n m a\n content Pb4 S4 O16\n%normal\n pseudo 2\n%invariants\n%end\n");
    const auto r = run_in(dir, "--nogui sub.zar", xdg);
    const std::string out = read_file(dir / "sub.out");
    ASSERT_EQ(r.exit_code, 0) << r.output << out;
    EXPECT_NE(out.find("ends ok"), std::string::npos) << out;
    EXPECT_NE(out.find("assumed as prior information in subsequent steps."), std::string::npos) << out;
    // The invariants list the class and the fitted line of the normalisation.
    const auto p = out.find("1 pseudo-translation(s) provided");
    ASSERT_NE(p, std::string::npos) << out;
    EXPECT_NE(out.find("1h+0k+0l= 2n", p), std::string::npos) << out.substr(p, 400);
    EXPECT_NE(out.find("< e**2 > computed through least squares straight line", p), std::string::npos);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
