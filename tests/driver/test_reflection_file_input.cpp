// Jobs that start from a reflection file: the reading, the reduction to
// representatives, the absences, the merging of equivalents, and the
// errors of malformed files.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "driver_test_support.h"

namespace fs = std::filesystem;
using namespace zarn::testing;

namespace {

class ReflectionFileJob : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(zarn_program())) << "build the zarn target first: " << zarn_program();
        dir = fresh_temp_dir(std::string("hkl_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        xdg = dir / "xdg";
        fs::create_directories(xdg);
    }
    void TearDown() override { fs::remove_all(dir); }

    program_result run(const std::string& args) { return run_in(dir, args, xdg); }
    std::string listing(const std::string& name) { return read_file(dir / name); }

    // The count printed in front of `label` in the input summary.
    static int summary_count(const std::string& out, const std::string& label) {
        const auto at = out.find(label);
        if (at == std::string::npos || at < 5) return -1;
        return std::stoi(out.substr(at - 5, 5));
    }

    fs::path dir, xdg;
};

const char* const kPbso4Cell = " cell 8.48 5.398 6.958 90 90 90\n";

// Every reflection of a half sphere of P 1 to d = 1.2 Å, absences and
// equivalents included, with |F|² of the PbSO4 model from gemmi; the
// expected counts (unique in P n m a, absent) from gemmi too.
TEST_F(ReflectionFileJob, PbSO4RoundTripMergesMarksAbsencesAndRunsNormal) {
    const std::string counts = run_python(
        "import gemmi\n"
        "st = gemmi.read_small_structure('" + (shared_data() / "powder/pbso4/PbSO4-Wyckoff.cif").string() + "')\n"
        "calc = gemmi.StructureFactorCalculatorX(st.cell)\n"
        "sg = gemmi.SpaceGroup('P n m a')\n"
        "ops = sg.operations()\n"
        "allh = gemmi.make_miller_array(st.cell, gemmi.SpaceGroup('P 1'), 1.2, 100)\n"
        "uniq = gemmi.make_miller_array(st.cell, sg, 1.2, 100)\n"
        "absent = 0\n"
        "with open('" + (dir / "pbso4.hkl").string() + "', 'w') as f:\n"
        "    for h in allh:\n"
        "        h = [int(x) for x in h]\n"
        "        if ops.is_systematically_absent(h): absent += 1\n"
        "        i = abs(calc.calculate_sf_from_small_structure(st, h))**2 / 100\n"
        "        f.write('%4d%4d%4d%8.2f%8.2f\\n' % (h[0], h[1], h[2], i, 1.0))\n"
        "print(len(allh), len(uniq), absent)\n");
    int n_all = 0, n_unique = 0, n_absent = 0;
    ASSERT_EQ(std::sscanf(counts.c_str(), "%d %d %d", &n_all, &n_unique, &n_absent), 3) << counts;
    ASSERT_GT(n_absent, 0);
    write_file(dir / "job.zar", std::string("%data\n reflections pbso4.hkl\n wave 1.5406\n") + kPbso4Cell +
                                    " space P n m a\n content Pb4 S4 O16\n%normal\n%end\n");
    auto r = run("--nogui job.zar");
    const std::string out = listing("job.out");
    ASSERT_EQ(r.exit_code, 0) << out;
    EXPECT_EQ(summary_count(out, "  input reflections"), n_all - n_absent);
    EXPECT_EQ(summary_count(out, "  independent input reflections"), n_unique);
    EXPECT_EQ(summary_count(out, "  systematically absent reflections rejected"), n_absent);
    EXPECT_EQ(summary_count(out, "  symmetry equivalent reflections rejected"), n_all - n_absent - n_unique);
    EXPECT_NE(out.find("Systematically absent reflections:"), std::string::npos);
    EXPECT_NE(out.find("E statistics: centric"), std::string::npos) << out;
    EXPECT_NE(out.find("ends ok"), std::string::npos);
}

// The PbSO4 reflections of a P 1 half sphere to d = 1.2 Å with gemmi's
// |F|², written with the indices (l, h, k) of the P b n m setting when
// `pbnm`, and without every reflection equivalent to 1 1 1 or 2 0 1 when
// `gaps`; returns gemmi's counts of all, unique (P n m a) and absent ones.
std::array<int, 3> write_pbso4_file(const fs::path& file, bool pbnm, bool gaps) {
    const std::string counts = run_python(
        "import gemmi\n"
        "st = gemmi.read_small_structure('" + (shared_data() / "powder/pbso4/PbSO4-Wyckoff.cif").string() + "')\n"
        "calc = gemmi.StructureFactorCalculatorX(st.cell)\n"
        "sg = gemmi.SpaceGroup('P n m a')\n"
        "ops = sg.operations()\n"
        "allh = gemmi.make_miller_array(st.cell, gemmi.SpaceGroup('P 1'), 1.2, 100)\n"
        "uniq = gemmi.make_miller_array(st.cell, sg, 1.2, 100)\n"
        "absent = 0\n"
        "with open('" + file.string() + "', 'w') as f:\n"
        "    for h in allh:\n"
        "        h = [int(x) for x in h]\n"
        "        if " + std::string(gaps ? "True" : "False") + " and [abs(x) for x in h] in ([1, 1, 1], [2, 0, 1]): continue\n"
        "        if ops.is_systematically_absent(h): absent += 1\n"
        "        i = abs(calc.calculate_sf_from_small_structure(st, h))**2 / 100\n"
        "        w = (h[2], h[0], h[1]) if " + std::string(pbnm ? "True" : "False") + " else h\n"
        "        f.write('%4d%4d%4d%8.2f%8.2f\\n' % (w[0], w[1], w[2], i, 1.0))\n"
        "print(len(allh), len(uniq), absent)\n");
    std::array<int, 3> n{-1, -1, -1};
    EXPECT_EQ(std::sscanf(counts.c_str(), "%d %d %d", &n[0], &n[1], &n[2]), 3) << counts;
    return n;
}

TEST_F(ReflectionFileJob, StandardTurnsTheIndicesOfTheNamedSettingIntoTheStandardOnes) {
    // The file and the cell in the P b n m setting of P n m a: with
    // "standard" the job works in P n m a, and the counts are those of the
    // standard setting; every reflection of the sphere is there.
    const auto n = write_pbso4_file(dir / "pbnm.hkl", true, false);
    write_file(dir / "job.zar", "%data\n reflections pbnm.hkl\n wave 1.5406\n cell 6.958 8.48 5.398 90 90 90\n"
                                " space P b n m\n standard\n content Pb4 S4 O16\n%end\n");
    const auto r = run("--nogui job.zar");
    const std::string out = listing("job.out");
    ASSERT_EQ(r.exit_code, 0) << out;
    EXPECT_NE(out.find(" Transformed reflections:"), std::string::npos);
    EXPECT_EQ(summary_count(out, "  independent input reflections"), n[1]);
    EXPECT_EQ(summary_count(out, "  systematically absent reflections rejected"), n[2]);
    EXPECT_EQ(out.find("not measured reflections in data"), std::string::npos);
}

TEST_F(ReflectionFileJob, ReflectionsTheDataLackAreCounted) {
    // Every observation of 1 1 1 and of 2 0 1 (with their equivalents) left
    // out: two unique reflections within the data's range are missing.
    write_pbso4_file(dir / "gaps.hkl", false, true);
    write_file(dir / "job.zar", std::string("%data\n reflections gaps.hkl\n wave 1.5406\n") + kPbso4Cell +
                                    " space P n m a\n content Pb4 S4 O16\n%end\n");
    const auto r = run("--nogui job.zar");
    const std::string out = listing("job.out");
    ASSERT_EQ(r.exit_code, 0) << out;
    EXPECT_EQ(summary_count(out, "  not measured reflections in data"), 2) << out;
}

TEST_F(ReflectionFileJob, TheSpaceGroupOfReflectionDataIsDetermined) {
    // No group: the reflections are read again under P m m m and P n _ a
    // (P n m a) is ranked first.
    write_pbso4_file(dir / "pbso4.hkl", false, false);
    write_file(dir / "job.zar", std::string("%data\n reflections pbso4.hkl\n wave 1.5406\n") + kPbso4Cell +
                                    " content Pb4 S4 O16\n%normal\n%end\n");
    const auto r = run("--nogui job.zar");
    const std::string out = listing("job.out");
    ASSERT_EQ(r.exit_code, 0) << out;
    EXPECT_NE(out.find("ends ok"), std::string::npos);
    const auto at = out.find(" Extinction Group         Fig.Mer    \n");
    ASSERT_NE(at, std::string::npos) << out;
    const auto first = out.find('\n', at) + 1;
    EXPECT_EQ(out.substr(first, 24), "     P n _ a            ") << out.substr(at, 300);
    EXPECT_NE(out.find(" The following spacegroup has been selected: "), std::string::npos);
}

// Equivalents of one reflection are merged to their mean; indices beyond
// 255 keep distinct reflections apart (0 0 512 and 0 1 0 shared a packed
// code once).
TEST_F(ReflectionFileJob, EquivalentsMergeAndLargeIndicesStayDistinct) {
    struct merge_case {
        const char* name;
        std::string cell_and_group;
        std::string lines;
        int input, independent, equivalent;
    } cases[] = {
        {"mirror normal to b", " cell 5 6 7 90 100 90\n space P 1 2/m 1\n",
         "1 2 3 10 1\n-1 -2 -3 20 1\n1 -2 3 30 1\n", 3, 1, 2},
        {"large cell", " cell 5 1200 1200 90 90 90\n space P 1\n",
         "0 0 512 10 1\n0 1 0 20 1\n0 -1 0 30 1\n0 300 -300 5 1\n0 -300 300 7 1\n", 5, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "x.hkl", c.lines);
        write_file(dir / "job.zar", "%data\n reflections x.hkl\n wave 1.5406\n" + c.cell_and_group + "%end\n");
        auto r = run("--nogui job.zar");
        const std::string out = listing("job.out");
        ASSERT_EQ(r.exit_code, 0) << out;
        EXPECT_EQ(summary_count(out, "  input reflections"), c.input) << out;
        EXPECT_EQ(summary_count(out, "  independent input reflections"), c.independent);
        EXPECT_EQ(summary_count(out, "  symmetry equivalent reflections rejected"), c.equivalent);
    }
}

// A file that cannot be read ends the data step in error with a message
// naming the file and the line, and the program does not crash.
TEST_F(ReflectionFileJob, MalformedFilesEndTheStepInError) {
    struct bad_case {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"bad number", "1 0 0 100 1\n1 1 0 abc 1\n", "Error reading row 2 in reflection file bad.hkl"},
        {"letters for an index", "1 0 0 100 1\nx 1 0 5 1\n", "Error reading row 2 in reflection file bad.hkl"},
        {"cut inside a number", "1 0 0 100 1\n1 1 0 1.5e\n", "Error reading row 2 in reflection file bad.hkl"},
        {"beyond sin theta 1", "1 0 0 100 1\n0 0 9 10 1\n",
         "Inconsistence between cell constants and reflections"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "bad.hkl", c.text);
        write_file(dir / "job.zar", std::string("%data\n reflections bad.hkl\n wave 1.5406\n") +
                                        " cell 5 5 5 90 90 90\n space P 1\n%end\n");
        auto r = run("--nogui job.zar");
        const std::string out = listing("job.out");
        EXPECT_EQ(r.exit_code, 1) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    fs::remove(dir / "bad.hkl");
    auto r = run("--nogui job.zar");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(listing("job.out").find("bad.hkl"), std::string::npos);
}

}  // namespace
