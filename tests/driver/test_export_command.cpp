// The export and crystal commands: the keys of an export command, and whole
// PbSO4 jobs that import the published structure and export it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "driver/commandsmod.h"
#include "driver/export_command.h"
#include "driver_test_support.h"

namespace fs = std::filesystem;
using namespace zarn::testing;

namespace zarn {
namespace {

COMMAND_TYPE export_command(const std::vector<std::string>& lines) {
    COMMAND_TYPE c;
    c.code = CMD_EXPORT;
    c.lines = lines;
    c.line_count = static_cast<int>(lines.size());
    return c;
}

TEST(ExportCommand, KeyLines) {
    const struct {
        std::vector<std::string> lines;
        bool ok;
        int choice;
        float d;
        const char* error;
    } cases[] = {
        {{"out.hkl"}, true, 1, -1.0f, ""},
        {{"out.hkl", "SFTY FCAL", "dval 1.2"}, true, 2, 1.2f, ""},
        {{"out.hkl", "sftype f cal"}, true, 2, -1.0f, ""},
        {{"out.hkl", "sftype fcal", "sftype fobs", "dvalue 0"}, true, 1, 0.0f, ""},
        {{"out.hkl", "sftype fca"}, false, 0, 0, "Error reading directive sftype fca"},
        {{"out.hkl", "sftype fcal fobs"}, false, 0, 0, "Error reading directive sftype fcal fobs"},
        {{"out.hkl", "sft fcal"}, false, 0, 0, "Error reading directive sft fcal"},
        {{"out.hkl", "sftypex fcal"}, false, 0, 0, "Error reading directive sftypex fcal"},
        {{"out.hkl", "dvalue -1"}, false, 0, 0, "Error reading directive dvalue -1"},
        {{}, false, 0, 0, "Error reading directive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? std::string("no line") : c.lines.back());
        export_settings s;
        ERROR_TYPE status;
        EXPECT_EQ(read_export_command(export_command(c.lines), s, status), c.ok);
        if (c.ok) {
            EXPECT_EQ(s.file_name, c.lines[0]);
            EXPECT_EQ(s.choice, c.choice);
            EXPECT_FLOAT_EQ(s.d_value, c.d);
        } else {
            EXPECT_EQ(std::string(status.message), c.error);
        }
    }
}

class StructureJobs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(zarn_program())) << "build the zarn target first: " << zarn_program();
        dir = fresh_temp_dir(std::string("export_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        xdg = dir / "xdg";
        fs::create_directories(xdg);
        for (const char* f : {"PBSO4_xray.gda", "PbSO4-Wyckoff.cif"})
            fs::copy_file(shared_data() / "powder" / "pbso4" / f, dir / f);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::vector<std::string> lines_of(const fs::path& p) {
        std::ifstream in(p);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    fs::path dir, xdg;
};

// The data lines of the example, the published structure, an extraction and
// four exports: the job ends ok and gemmi reads the structure back.
TEST_F(StructureJobs, CrystalExtractionAndExports) {
    write_file(dir / "job.zar",
               "%job PbSO4\n%data\n   pattern PBSO4_xray.gda\n   wavelength 1.5405 1.5443 0.5\n"
               "   cell 8.48 5.40 6.96 90.0 90.0 90.0\n   spacegroup P n m a\n   content Pb4 S4 O16\n"
               "%crystal PbSO4-Wyckoff.cif\n%extraction\n"
               "%export pbso4_out.cif\n%export pbso4_out.hkl\n%export pbso4_out.xy\n%export pbso4_out.pdb\n%end\n");
    const program_result r = run_in(dir, "--nogui job.zar", xdg);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(read_file(dir / "job.out").find("ends ok"), std::string::npos);
    // Every site where the published file has it (fractional coordinates).
    std::istringstream sites(run_python(
        "import gemmi\n"
        "a = gemmi.read_small_structure(r'" + (dir / "PbSO4-Wyckoff.cif").string() + "')\n"
        "b = gemmi.read_small_structure(r'" + (dir / "pbso4_out.cif").string() + "')\n"
        "print(len(b.sites), b.find_spacegroup().number)\n"
        "print(max(b.cell.orthogonalize(x.fract).dist(b.cell.orthogonalize(y.fract)) for x, y in zip(a.sites, b.sites)))\n"));
    int n = 0, number = 0;
    double largest = 1.0;
    sites >> n >> number >> largest;
    EXPECT_EQ(n, 5);
    EXPECT_EQ(number, 62);
    EXPECT_LT(largest, 0.001);
    const auto xy = lines_of(dir / "pbso4_out.xy");
    EXPECT_EQ(xy.size(), 6002u) << "a header and 6,001 points";
    const auto hkl = lines_of(dir / "pbso4_out.hkl");
    ASSERT_GT(hkl.size(), 100u);
    bool strongest = false;
    for (const std::string& l : hkl) strongest = strongest || l.find("1000.00    0.01") != std::string::npos;
    EXPECT_TRUE(strongest);
    EXPECT_TRUE(fs::exists(dir / "pbso4_out.pdb"));
}

TEST_F(StructureJobs, BadExportLineEndsInError) {
    write_file(dir / "job.zar",
               "%job PbSO4\n%data\n   pattern PBSO4_xray.gda\n   wavelength 1.5405\n"
               "   cell 8.48 5.40 6.96 90.0 90.0 90.0\n   spacegroup P n m a\n   content Pb4 S4 O16\n"
               "%crystal PbSO4-Wyckoff.cif\n%export out.hkl\n   sftype fca\n%end\n");
    const program_result r = run_in(dir, "--nogui job.zar", xdg);
    EXPECT_NE(r.exit_code, 0);
    const std::string listing = read_file(dir / "job.out");
    EXPECT_NE(listing.find("Error reading directive sftype fca"), std::string::npos) << listing;
    EXPECT_FALSE(fs::exists(dir / "out.hkl"));
}

// A CIF as the job's input is imported; an unreadable one ends in error naming it.
TEST_F(StructureJobs, CifAsInput) {
    const program_result ok = run_in(dir, "--nogui PbSO4-Wyckoff.cif", xdg);
    EXPECT_EQ(ok.exit_code, 0) << ok.output;
    write_file(dir / "broken.cif", "data_x\n_cell_length_a 'open\n");
    const program_result bad = run_in(dir, "--nogui broken.cif", xdg);
    EXPECT_NE(bad.exit_code, 0);
    const std::string listing = read_file(dir / "broken.out");
    EXPECT_NE(listing.find("Structure file broken.cif: Problems reading a CIF file"), std::string::npos) << listing;
    EXPECT_NE(listing.find("ends in error"), std::string::npos);
}

}  // namespace
}  // namespace zarn
