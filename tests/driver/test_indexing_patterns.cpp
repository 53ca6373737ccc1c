// Indexing measured patterns end to end, as a user runs it: a data command
// without a cell, the automatic peak list, the peak fit and the built-in
// indexer; the published cell must be ranked first and the run end ok. Also
// lines read from the data command's peak file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver_test_support.h"

namespace fs = std::filesystem;
using namespace zarn::testing;

namespace {

struct measured_pattern {
    const char* name;
    const char* folder;   // under the shared powder data
    const char* pattern;  // the file the job reads
    const char* data_lines;
    std::array<double, 3> edges;  // published a, b, c (Å)
    double beta;                  // published largest angle (degrees)
    double min_m20;  // reached only with the peak positions fitted to the pattern
};

// Published cells: PbSO4 P n m a; cimetidine P 1 21/a 1 (Cernik et al. 1991);
// LaB6 P m -3 m (NIST SRM 660c certificate); fluorapatite P 63/m (Sudarsanan
// et al. 1972, refined in the GSAS tutorial). The Cu Kα1/Kα2 patterns give
// doublets above about 35° 2θ; the indexing must see each line once (the
// largest angle below is γ for the hexagonal cell).
const measured_pattern patterns[] = {
    {"lab6", "lab6", "NIST660CBI.gda", "   wavelength 1.5405 1.5443 0.5\n   content La1 B6\n",
     {4.156826, 4.156826, 4.156826}, 90.0, 100.0},
    {"fluorapatite", "fluorapatite", "FAP.gda", "   wavelength 1.5405 1.5443 0.5\n   content Ca10 P6 O24 F2\n",
     {9.3717, 9.3717, 6.8859}, 120.0, 50.0},
    {"pbso4", "pbso4", "PBSO4_xray.gda", "   wavelength 1.5405 1.5443 0.5\n   content Pb4 S4 O16\n",
     {8.48, 5.40, 6.96}, 90.0, 50.0},
    {"cimetidine", "cimetidine", "cime.dat", "   wavelength 1.52904\n   content C40 H64 N24 S4\n",
     {10.394, 18.819, 6.825}, 106.44, 40.0},
};

class IndexingPatterns : public ::testing::TestWithParam<measured_pattern> {};

void PrintTo(const measured_pattern& p, std::ostream* os) { *os << p.name; }

/// The fields of the first row of the plausible-cell table the cell choice prints.
std::vector<std::string> first_listed_cell(const std::string& listing) {
    const auto title = listing.find("List of plausible cell parameters:");
    if (title == std::string::npos) return {};
    std::istringstream in(listing.substr(title));
    std::string line;
    for (int skip = 0; skip < 5 && std::getline(in, line); ++skip) {
    }
    std::istringstream row(line);
    std::vector<std::string> fields;
    for (std::string f; row >> f;) fields.push_back(f);
    return fields;
}

TEST_P(IndexingPatterns, PublishedCellIsRankedFirst) {
    const measured_pattern& p = GetParam();
    ASSERT_TRUE(fs::exists(zarn_program())) << zarn_program();
    const fs::path dir = fresh_temp_dir(std::string("indexing_") + p.name);
    fs::copy_file(shared_data() / "powder" / p.folder / p.pattern, dir / p.pattern);
    write_file(dir / "job.zar", std::string("%nowindow\n%job indexing test\n%data\n   pattern ") + p.pattern + "\n" +
                                    p.data_lines + "%kalvor\n%end\n");
    fs::create_directories(dir / "xdg");
    const program_result r = run_in(dir, "--nogui job.zar", dir / "xdg");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("ends ok"), std::string::npos) << r.output;
    const std::string out = read_file(dir / "job.out");
    EXPECT_NE(out.find("Peak positions"), std::string::npos);
    // n, program, a, b, c, alpha, beta, gamma, volume, M20, ...
    const auto f = first_listed_cell(out);
    ASSERT_GE(f.size(), 10u) << out;
    EXPECT_EQ(f[1], "K");
    std::array<double, 3> found{std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
    std::array<double, 3> published = p.edges;
    // Any setting of the same cell counts: compare the edges as sets.
    std::sort(found.begin(), found.end());
    std::sort(published.begin(), published.end());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(found[i], published[i], 0.02) << f[2] << " " << f[3] << " " << f[4];
    const double beta = std::max({std::stod(f[5]), std::stod(f[6]), std::stod(f[7])});
    EXPECT_NEAR(beta, p.beta, 0.05);
    EXPECT_GE(std::stod(f[9]), p.min_m20);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Measured, IndexingPatterns, ::testing::ValuesIn(patterns),
                         [](const ::testing::TestParamInfo<measured_pattern>& info) {
                             return std::string(info.param.name);
                         });

TEST(IndexingPeakFile, LinesFromAFileWithAZeroErrorGiveTheCubicCell) {
    // LaB6 (P m -3 m, a 4.15683 Å) lines read as 2θ values from the data
    // command's peak file, every line 0.087° low: the passes with zero
    // shifts find the cubic cell.
    ASSERT_TRUE(fs::exists(zarn_program())) << zarn_program();
    const fs::path dir = fresh_temp_dir("indexing_peak_file");
    fs::copy_file(shared_data() / "powder" / "lab6" / "NIST660CBI.gda", dir / "lab6.gda");
    std::string lines = "#2theta values\n";
    for (int n : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22}) {
        const double x = 1.5405 * std::sqrt(n) / (2.0 * 4.15683);
        lines += std::to_string(2.0 * std::asin(x) * 180.0 / M_PI - 0.087) + "\n";
    }
    // The peak file sits in a folder whose name takes its path past 80
    // characters: the whole path is read.
    const std::string folder = "peak_positions_measured_on_the_lab6_standard_with_a_long_descriptive_folder_name";
    fs::create_directories(dir / folder);
    write_file(dir / folder / "lab6.pea", lines);
    write_file(dir / "job.zar",
               "%nowindow\n%job peak file\n%data\n   pattern lab6.gda\n   wavelength 1.5405\n"
               "   content La1 B6\n   exte " + folder + "/lab6.pea\n   2-theta\n%kalvor\n%end\n");
    fs::create_directories(dir / "xdg");
    const program_result r = run_in(dir, "--nogui job.zar", dir / "xdg");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string out = read_file(dir / "job.out");
    EXPECT_NE(out.find("Peak positions from external file lab6.pea:"), std::string::npos) << out;
    const auto f = first_listed_cell(out);
    ASSERT_GE(f.size(), 10u) << out;
    for (int i = 2; i <= 4; ++i) EXPECT_NEAR(std::stod(f[static_cast<std::size_t>(i)]), 4.1568, 0.002);
    EXPECT_GE(std::stod(f[9]), 100.0);
    fs::remove_all(dir);
}

TEST(IndexingPeakFile, ExactMonoclinicLinesAreIndexedAsGiven) {
    // The 30 lowest lines of cimetidine (P 1 21/a 1, a 10.394, b 18.819,
    // c 6.825 Å, β 106.44°), exact, from the data command's peak file: they
    // are indexed as given, not refitted to the measured pattern.
    ASSERT_TRUE(fs::exists(zarn_program())) << zarn_program();
    const fs::path dir = fresh_temp_dir("indexing_exact_lines");
    fs::copy_file(shared_data() / "powder" / "cimetidine" / "cime.dat", dir / "cime.dat");
    const double a = 10.394, b = 18.819, c = 6.825, beta = 106.44 * M_PI / 180.0, lambda = 1.52904;
    const double sb = std::sin(beta), cb = std::cos(beta);
    std::vector<double> lines;
    for (int h = -6; h <= 6; ++h)
        for (int k = 0; k <= 10; ++k)
            for (int l = 0; l <= 6; ++l) {
                if ((h == 0 && k == 0 && l == 0) || (k == 0 && h % 2 != 0) || (h == 0 && l == 0 && k % 2 != 0)) continue;
                const double inv_d2 = (h * h / (a * a) + l * l / (c * c) - 2.0 * h * l * cb / (a * c)) / (sb * sb) +
                                      k * k / (b * b);
                const double s = lambda * std::sqrt(inv_d2) / 2.0;
                if (s < 1.0) lines.push_back(2.0 * std::asin(s) * 180.0 / M_PI);
            }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end(), [](double x, double y) { return y - x < 0.01; }), lines.end());
    ASSERT_GE(lines.size(), 30u);
    std::string text = "#2theta values\n";
    for (std::size_t i = 0; i < 30; ++i) text += std::to_string(lines[i]) + "\n";
    write_file(dir / "lines.pea", text);
    write_file(dir / "job.zar",
               "%nowindow\n%job peak file\n%data\n   pattern cime.dat\n   wavelength 1.52904\n"
               "   content C40 H64 N24 S4\n   exte lines.pea\n   2-theta\n%kalvor\n%end\n");
    fs::create_directories(dir / "xdg");
    const program_result r = run_in(dir, "--nogui job.zar", dir / "xdg");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string out = read_file(dir / "job.out");
    EXPECT_EQ(out.find("No plausible cells have been found"), std::string::npos);
    const auto f = first_listed_cell(out);
    ASSERT_GE(f.size(), 10u) << out;
    std::array<double, 3> found{std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
    std::sort(found.begin(), found.end());
    const std::array<double, 3> published{c, a, b};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(found[static_cast<std::size_t>(i)], published[static_cast<std::size_t>(i)], 0.01);
    EXPECT_GE(std::stod(f[9]), 1000.0);
    fs::remove_all(dir);
}

TEST(IndexingPeakSearch, LaOH3PeakListHoldsItsLinesWithoutNoise) {
    // La(OH)3 (P 63/m, a 6.52, c 3.85 Å), a laboratory scan with a steep
    // low-angle background, counting noise of 1-3 % of the strongest line
    // and weak broad humps: the automatic peak list holds no peak below the
    // first line (100 at 15.64°) and almost only the lines of the cell.
    ASSERT_TRUE(fs::exists(zarn_program())) << zarn_program();
    const fs::path dir = fresh_temp_dir("indexing_la_oh3");
    fs::copy_file(shared_data() / "powder" / "la_oh3" / "La2O3junio3.xy", dir / "laoh3.xy");
    write_file(dir / "job.zar",
               "%nowindow\n%job La(OH)3\n%data\n   pattern laoh3.xy\n   wavelength 1.540598 1.544426 0.5\n"
               "   content La2 O6 H6\n   peak\n%end\n");
    fs::create_directories(dir / "xdg");
    const program_result r = run_in(dir, "--nogui job.zar", dir / "xdg");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string out = read_file(dir / "job.out");
    const auto table = out.find("Peak positions");
    ASSERT_NE(table, std::string::npos) << out;
    std::istringstream rows(out.substr(table));
    std::vector<double> peaks;
    for (std::string line; std::getline(rows, line);) {
        const auto paren = line.find(')');
        if (paren == std::string::npos || paren > 6) {
            if (!peaks.empty()) break;
            continue;
        }
        peaks.push_back(std::stod(line.substr(paren + 1)));
    }
    const std::string listed = out.substr(table, 3000);
    ASSERT_GE(peaks.size(), 15u) << listed;
    EXPECT_GT(peaks.front(), 15.4) << listed;
    const double a = 6.52, c = 3.85;
    int off = 0;
    for (double t : peaks) {
        double nearest = 180.0;
        for (int h = 0; h <= 8; ++h)
            for (int k = 0; k <= 8; ++k)
                for (int l = 0; l <= 5; ++l) {
                    if (h + k + l == 0) continue;
                    const double inv_d2 = 4.0 / 3.0 * (h * h + h * k + k * k) / (a * a) + l * l / (c * c);
                    for (double lambda : {1.540598, 1.544426}) {
                        const double x = lambda * std::sqrt(inv_d2) / 2.0;
                        if (x < 1.0) nearest = std::min(nearest, std::fabs(2.0 * std::asin(x) * 180.0 / M_PI - t));
                    }
                }
        if (nearest > 0.25) ++off;
    }
    // A few weak lines of another phase remain; the noise does not.
    EXPECT_LE(off, 3) << listed;
    fs::remove_all(dir);
}

TEST(IndexingScoring, PbSO4CellIsScoredWithTheExtinctionSymbolOfPnma) {
    // Each found cell is scored by the space-group determination of its own
    // cell: PbSO4 (P n m a) gets a positive figure and the extinction symbol
    // of P n m a in whichever setting the indexing gives its axes.
    const fs::path dir = fresh_temp_dir("indexing_scoring_pbso4");
    fs::copy_file(shared_data() / "powder" / "pbso4" / "PBSO4_xray.gda", dir / "PBSO4_xray.gda");
    write_file(dir / "job.zar",
               "%nowindow\n%job indexing test\n%data\n   pattern PBSO4_xray.gda\n"
               "   wavelength 1.5405 1.5443 0.5\n   content Pb4 S4 O16\n%kalvor\n%end\n");
    fs::create_directories(dir / "xdg");
    const program_result r = run_in(dir, "--nogui job.zar", dir / "xdg");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string out = read_file(dir / "job.out");
    EXPECT_EQ(out.find("not available in this build"), std::string::npos);
    const auto at = out.find("   Cells sorted according to FOMNEW ");
    ASSERT_NE(at, std::string::npos) << out;
    std::istringstream rows(out.substr(at));
    std::string line;
    for (int skip = 0; skip < 5; ++skip) std::getline(rows, line);
    // Cell #, FomNew, M20, a, b, c, α, β, γ, NIX, volume, shift, then the symbol.
    ASSERT_GT(line.size(), 108u) << line;
    std::istringstream fields(line);
    int number = 0;
    double fom = 0.0;
    fields >> number >> fom;
    EXPECT_EQ(number, 1);
    EXPECT_GT(fom, 0.5);
    std::string symbol = line.substr(line.size() - 20);
    symbol = symbol.substr(symbol.find_first_not_of(' '));
    symbol = symbol.substr(0, symbol.find_last_not_of(' ') + 1);
    const std::vector<std::string> settings = {"P n _ a", "P _ n b", "P b n _", "P c _ n", "P _ c n", "P n a _"};
    EXPECT_NE(std::find(settings.begin(), settings.end(), symbol), settings.end()) << line;
    // The plausible-cell list carries the same symbol.
    EXPECT_NE(out.find(symbol, out.find("List of plausible cell parameters:")), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
