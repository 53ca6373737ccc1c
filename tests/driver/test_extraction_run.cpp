// The extraction command in a batch run on the PbSO4 round-robin X-ray
// pattern: the job ends ok, the listing shows the agreement of every cycle,
// and the intensities of the reflection file follow |F|² of the published
// structure (gemmi).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>

#include "common/test_support.h"
#include "driver_test_support.h"

namespace fs = std::filesystem;
using namespace zarn::testing;

namespace {

// Agreement that the doublet decomposition of the PbSO4 pattern reaches.
constexpr float DOUBLET_RP_LIMIT = 8.5f, DOUBLET_RWP_LIMIT = 11.5f;

class ExtractionRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(zarn_program())) << "build the zarn target first: " << zarn_program();
        dir = fresh_temp_dir(std::string("extr_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        xdg = dir / "xdg";
        fs::create_directories(xdg);
        fs::copy_file(shared_data() / "powder" / "pbso4" / "PBSO4_xray.gda", dir / "PBSO4_xray.gda");
    }
    void TearDown() override { fs::remove_all(dir); }

    void job(const std::string& commands, const std::string& wavelength = "1.5405") {
        write_file(dir / "pbso4.zar",
                   "%job PbSO4\n"
                   "%data\n"
                   "   pattern PBSO4_xray.gda\n"
                   "   wavelength " + wavelength + "\n"
                   "   cell 8.48 5.40 6.96 90.0 90.0 90.0\n"
                   "   spacegroup P n m a\n"
                   "   content Pb4 S4 O16\n" +
                       commands + "%end\n");
    }
    program_result run() { return run_in(dir, "--nogui pbso4.zar", xdg); }

    /// |F|² of the resolved reflections of the run's ".hkl" file against
    /// gemmi's |F|² of the published structure: their correlation.
    void expect_intensities_follow_the_structure(double least) {
        ASSERT_TRUE(fs::exists(dir / "pbso4.hkl"));
        // The file opens with the job's title.
        const std::string text = read_file(dir / "pbso4.hkl");
        EXPECT_EQ(text.substr(0, text.find('\n')), ">   PbSO4" + std::string(71, ' '));
        const std::string script =
            "import gemmi, numpy as np\n"
            "st = gemmi.read_small_structure('" + (shared_data() / "powder" / "pbso4" / "PbSO4-Wyckoff.cif").string() + "')\n"
            "calc = gemmi.StructureFactorCalculatorX(st.cell)\n"
            "rows = [l.split() for l in open('" + (dir / "pbso4.hkl").string() + "')][1:]\n"
            "I = np.array([float(r[4]) for r in rows])\n"
            "tt = np.array([2 * np.degrees(np.arcsin(1.5405 / (2 * st.cell.calculate_d([int(v) for v in r[:3]]))))"
            " for r in rows])\n"
            "F2 = np.array([abs(calc.calculate_sf_from_small_structure(st, [int(r[0]), int(r[1]), int(r[2])]))**2"
            " for r in rows])\n"
            "n = len(tt)\n"
            "res = [i for i in range(n) if (i == 0 or tt[i] - tt[i-1] > 0.15) and (i == n - 1 or tt[i+1] - tt[i] > 0.15)]\n"
            "print(len(rows), len(res), np.corrcoef(I[res], F2[res])[0, 1])\n";
        std::istringstream in(run_python(script));
        int rows = 0, resolved = 0;
        double corr = 0;
        in >> rows >> resolved >> corr;
        EXPECT_GT(rows, 300);
        EXPECT_GT(resolved, 100);
        EXPECT_GT(corr, least);
    }

    fs::path dir, xdg;
};

TEST_F(ExtractionRun, PbSO4IntensitiesFollowTheStructure) {
    job("%extraction\n");
    const auto r = run();
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string out = read_file(dir / "pbso4.out");
    EXPECT_NE(out.find("ends ok"), std::string::npos);
    // Every entry lists its cycles; the whole pattern ends well below 20 %.
    EXPECT_NE(out.find("  Interval 1\n  Cycle     Rp      Rwp      Rp'\n      1"), std::string::npos) << out;
    const auto at = out.find("  Full pattern  ");
    ASSERT_NE(at, std::string::npos) << out;
    std::istringstream full(out.substr(at + 16, 20));
    float rp = 0, rwp = 0;
    full >> rp >> rwp;
    EXPECT_GT(rp, 1.0f);
    EXPECT_LT(rp, 15.0f);
    EXPECT_LT(rwp, 20.0f);
    // The refined cell stays by the published one.
    const auto cell = out.find("  Refined cell ");
    ASSERT_NE(cell, std::string::npos);
    std::istringstream c(out.substr(cell + 15, 40));
    float a = 0, b = 0, cc = 0;
    c >> a >> b >> cc;
    EXPECT_NEAR(a, 8.482f, 0.01f);
    EXPECT_NEAR(b, 5.400f, 0.01f);
    EXPECT_NEAR(cc, 6.962f, 0.01f);
    expect_intensities_follow_the_structure(0.9);
}

// The pattern was measured with Cu Kα1/Kα2: with both wavelengths the
// command stays an extraction, whose profile carries the second line, and the
// normalisation runs on its intensities.
TEST_F(ExtractionRun, PbSO4DoubletRunsExtractionAndNormalisation) {
    job("%extraction\n%normal\n", "1.5405 1.5443 0.5");
    const auto r = run();
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string out = read_file(dir / "pbso4.out");
    EXPECT_NE(out.find("ends ok"), std::string::npos);
    EXPECT_EQ(out.find("not available"), std::string::npos) << out;
    EXPECT_NE(out.find("Normalization"), std::string::npos);
    const auto at = out.find("  Full pattern  ");
    ASSERT_NE(at, std::string::npos) << out;
    std::istringstream full(out.substr(at + 16, 20));
    float rp = 0, rwp = 0;
    full >> rp >> rwp;
    EXPECT_GT(rp, 1.0f);
    EXPECT_LT(rp, DOUBLET_RP_LIMIT);
    EXPECT_LT(rwp, DOUBLET_RWP_LIMIT);
    // With the second line modelled the resolved intensities follow the
    // structure closely.
    expect_intensities_follow_the_structure(0.95);
    // A background at the level of the counts' noise (not under nearly every
    // count) leaves the weak reflections weak: the E statistics of this
    // centrosymmetric structure read centric, near gemmi's 0.88 for the
    // published structure.
    const auto m = out.rfind("   mod(E**2-1)");
    ASSERT_NE(m, std::string::npos);
    std::istringstream moments(out.substr(m + 14, 40));
    float all = 0.0f;
    moments >> all;
    EXPECT_GT(all, 0.84f);
    EXPECT_NE(out.find("E statistics: centric"), std::string::npos);
}

TEST_F(ExtractionRun, RecycleNeedsAnEarlierExtraction) {
    job("%recycle\n");
    const auto r = run();
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(read_file(dir / "pbso4.out").find("No previous default run"), std::string::npos);
}

// calc names the published structure: every cycle lists R-effe, the
// amplitudes of the extracted intensities against the structure's, which
// gemmi's amplitudes of the structure confirm on the reflection file; a
// recycle then goes on from the extraction (its profile, scale and
// intervals) and ends as well.
TEST_F(ExtractionRun, CalculatedStructureGivesREffeAndARecycleGoesOn) {
    fs::copy_file(shared_data() / "powder" / "pbso4" / "PbSO4-Wyckoff.cif", dir / "model.cif");
    job("%extraction\n   calc model.cif\n%recycle\n   calc model.cif\n", "1.5405 1.5443 0.5");
    const auto r = run();
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string out = read_file(dir / "pbso4.out");
    EXPECT_NE(out.find("ends ok"), std::string::npos);
    EXPECT_NE(out.find("  Cycle     Rp      Rwp      Rp'  R-effe"), std::string::npos) << out;
    // Both runs close with a summary; the recycle has the whole range only.
    const auto first = out.find("  Entry            Rp      Rwp   R-effe");
    ASSERT_NE(first, std::string::npos) << out;
    const auto second = out.find("  Entry            Rp      Rwp   R-effe", first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    float reffe = 0;
    for (const auto at : {first, second}) {
        const auto full = out.find("  Full pattern  ", at);
        ASSERT_NE(full, std::string::npos);
        std::istringstream in(out.substr(full + 16, 30));
        float rp = 0, rwp = 0;
        in >> rp >> rwp >> reffe;
        EXPECT_GT(rp, 1.0f);
        EXPECT_LT(rp, DOUBLET_RP_LIMIT);
    }
    EXPECT_EQ(out.find("  Interval", second), std::string::npos);
    const std::string script =
        "import gemmi, numpy as np\n"
        "st = gemmi.read_small_structure('" + (dir / "model.cif").string() + "')\n"
        "calc = gemmi.StructureFactorCalculatorX(st.cell)\n"
        "rows = [l.split() for l in open('" + (dir / "pbso4.hkl").string() + "')][1:]\n"
        "a = np.sqrt(np.maximum([float(r[4]) for r in rows], 0))\n"
        "F = np.array([abs(calc.calculate_sf_from_small_structure(st, [int(r[0]), int(r[1]), int(r[2])]))"
        " for r in rows])\n"
        "print(100 * np.abs(F.sum() / a.sum() * a - F).sum() / F.sum())\n";
    const double gemmi_r = std::stod(run_python(script));
    EXPECT_GT(gemmi_r, 1.0);
    EXPECT_NEAR(reffe, gemmi_r, 0.5);
}

TEST_F(ExtractionRun, UnwritableReflectionFileFailsTheStep) {
    job("%extraction\n   ncyc 2\n");
    fs::create_directories(dir / "pbso4.hkl" / "taken");
    const auto r = run();
    EXPECT_NE(r.exit_code, 0);
    const std::string out = read_file(dir / "pbso4.out");
    EXPECT_NE(out.find("Write error on file"), std::string::npos) << out;
    EXPECT_NE(out.find("ends in error"), std::string::npos);
}

// Counts of zero everywhere hold nothing to extract: the step ends in error
// with its reason in the listing, and no reflection file is written.
TEST_F(ExtractionRun, CountsOfZeroEndInErrorWithTheReason) {
    std::string text = read_file(dir / "PBSO4_xray.gda");
    // Past the two header lines every count becomes 0 in its own columns.
    std::size_t at = text.find('\n', text.find('\n') + 1) + 1;
    for (; at < text.size(); ++at)
        if (std::isdigit(static_cast<unsigned char>(text[at])))
            text[at] = at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1])) ? ' ' : '0';
    write_file(dir / "PBSO4_xray.gda", text);
    job("%extraction\n");
    const auto r = run();
    EXPECT_NE(r.exit_code, 0);
    const std::string out = read_file(dir / "pbso4.out");
    EXPECT_NE(out.find("no intensity to extract"), std::string::npos) << out;
    EXPECT_NE(out.find("ends in error"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "pbso4.hkl"));
}

// A cell of hundreds of Å would give millions of reflections in the
// pattern's range: the list is refused at once with the reason.
TEST_F(ExtractionRun, CellTooLargeForThePatternIsRefused) {
    write_file(dir / "pbso4.zar",
               "%job PbSO4\n%data\n   pattern PBSO4_xray.gda\n   wavelength 1.5405\n"
               "   cell 600 800 1000 90 90 90\n   spacegroup P 1\n   content Pb4 S4 O16\n%extraction\n%end\n");
    const auto r = run();
    EXPECT_NE(r.exit_code, 0);
    const std::string out = read_file(dir / "pbso4.out");
    EXPECT_NE(out.find("points can hold"), std::string::npos) << out;
    EXPECT_NE(out.find("ends in error"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "pbso4.hkl"));
}

}  // namespace
