// Structure completion by resolution-bias minimisation on real data: the
// organic road of `%continue` on the cimetidine pattern, compared with the
// worked model of the FOX project file, and `%refine` with RBM and RBM-REC
// after the PbSO4 road, compared with the published structure.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver_test_support.h"

namespace zarn {
namespace {

using rbm_xyz = std::array<double, 3>;

/// The cimetidine cell (the FOX project's) and the metric distance of a
/// fractional difference reduced to the nearest lattice image.
struct cimetidine_cell {
    double a = 10.3942, b = 18.819, c = 6.82503, beta = 106.437 * M_PI / 180.0;
    rbm_xyz to_cartesian(const rbm_xyz& f) const {
        return {a * f[0] + c * std::cos(beta) * f[2], b * f[1], c * std::sin(beta) * f[2]};
    }
    rbm_xyz to_fractional(const rbm_xyz& r) const {
        const double z = r[2] / (c * std::sin(beta));
        return {(r[0] - c * std::cos(beta) * z) / a, r[1] / b, z};
    }
    double distance(const rbm_xyz& p, const rbm_xyz& q) const {
        double best = 1e9;
        rbm_xyz d{};
        for (int i = 0; i < 3; ++i) d[i] = p[i] - q[i] - std::round(p[i] - q[i]);
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                for (int k = -1; k <= 1; ++k) {
                    const rbm_xyz r = to_cartesian({d[0] + i, d[1] + j, d[2] + k});
                    best = std::min(best, std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]));
                }
        return best;
    }
};

/// The 17 atoms of the worked model (fractional): the molecule's atoms
/// about their centre, turned by its unit quaternion, placed at its centre.
std::vector<rbm_xyz> cimetidine_worked_model() {
    const std::string xml =
        testing::read_file(testing::shared_data() / "powder" / "cimetidine" / "Cimetidine-powder.xml");
    const std::regex atom_re(R"re(<Atom Name="\w+" ScattPow="\w+" x="([-\d.]+)" y="([-\d.]+)" z="([-\d.]+)")re");
    std::vector<rbm_xyz> atoms;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), atom_re); it != std::sregex_iterator(); ++it)
        atoms.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])});
    std::smatch m;
    std::regex_search(xml, m, std::regex(R"re(Q0="([-\d.]+)" Q1="([-\d.]+)" Q2="([-\d.]+)" Q3="([-\d.]+)")re"));
    const double q0 = std::stod(m[1]), q1 = std::stod(m[2]), q2 = std::stod(m[3]), q3 = std::stod(m[4]);
    const std::string molecule = xml.substr(xml.find("<Molecule"));
    rbm_xyz centre{};
    for (int i = 0; i < 3; ++i) {
        const std::string name = std::string(1, "xyz"[i]);
        std::regex_search(molecule, m, std::regex("Name=\"" + name + "\">([-\\d.]+)<"));
        centre[i] = std::stod(m[1]);
    }
    const double R[3][3] = {{q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 - q0 * q3), 2 * (q1 * q3 + q0 * q2)},
                            {2 * (q1 * q2 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 - q0 * q1)},
                            {2 * (q1 * q3 - q0 * q2), 2 * (q2 * q3 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3}};
    rbm_xyz mean{};
    for (const rbm_xyz& a : atoms)
        for (int i = 0; i < 3; ++i) mean[i] += a[i] / static_cast<double>(atoms.size());
    const cimetidine_cell cell;
    std::vector<rbm_xyz> model;
    for (const rbm_xyz& a : atoms) {
        rbm_xyz r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i] += R[i][j] * (a[j] - mean[j]);
        rbm_xyz f = cell.to_fractional(r);
        for (int i = 0; i < 3; ++i) f[i] += centre[i];
        model.push_back(f);
    }
    return model;
}

/// The atoms (x, y, z) of the last table titled `title` in a listing.
std::vector<rbm_xyz> rbm_listed_atoms(const std::string& listing, const std::string& title) {
    std::vector<rbm_xyz> atoms;
    const auto at = listing.rfind(title);
    if (at == std::string::npos) return atoms;
    std::istringstream in(listing.substr(at));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    const std::regex row(R"(^\s*\d+\)\s+\S+\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+))");
    std::smatch m;
    while (std::getline(in, line) && std::regex_search(line, m, row))
        atoms.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3])});
    return atoms;
}

/// Matched worked-model atoms (a model atom within 0.6 A of a symmetry
/// image, best of the eight origins of P 1 21/a 1) and their RMS distance.
std::pair<int, double> cimetidine_match(const std::vector<rbm_xyz>& found) {
    const std::vector<rbm_xyz> worked = cimetidine_worked_model();
    const cimetidine_cell cell;
    auto images = [](const rbm_xyz& p) {
        return std::vector<rbm_xyz>{{p[0], p[1], p[2]},
                                    {0.5 - p[0], 0.5 + p[1], -p[2]},
                                    {-p[0], -p[1], -p[2]},
                                    {0.5 + p[0], 0.5 - p[1], p[2]}};
    };
    std::pair<int, double> best{0, 0.0};
    for (int shift = 0; shift < 8; ++shift) {
        const rbm_xyz t{0.5 * (shift & 1), 0.5 * ((shift >> 1) & 1), 0.5 * ((shift >> 2) & 1)};
        int matched = 0;
        double sum = 0.0;
        for (const rbm_xyz& w : worked) {
            double d = 1e9;
            for (const rbm_xyz& f : found)
                for (const rbm_xyz& e : images(f)) d = std::min(d, cell.distance({e[0] + t[0], e[1] + t[1], e[2] + t[2]}, w));
            if (d < 0.6) {
                ++matched;
                sum += d * d;
            }
        }
        if (matched > best.first) best = {matched, matched > 0 ? std::sqrt(sum / matched) : 0.0};
    }
    return best;
}

// The data command and continue on the cimetidine pattern: the organic
// content takes the road of the resolution-bias minimisation, which ends
// ok with every atom of the worked model within 0.6 A of a model atom.
TEST(RbmRoad, ContinueCompletesCimetidineByResolutionBiasMinimisation) {
    const std::filesystem::path dir = testing::fresh_temp_dir("rbm_road_cimetidine");
    std::filesystem::create_directories(dir / "xdg");
    std::filesystem::copy_file(testing::shared_data() / "powder" / "cimetidine" / "cime.dat", dir / "cime.dat");
    testing::write_file(dir / "cime.zar",
                        "%job cimetidine\n"
                        "%data\n"
                        "   pattern cime.dat\n"
                        "   wavelength 1.52904\n"
                        "   cell 10.394 18.819 6.825 90.0 106.44 90.0\n"
                        "   spacegroup P 1 21/a 1\n"
                        "   content C40 H64 N24 S4\n"
                        "%continue\n");
    const testing::program_result result = testing::run_in(dir, "--nogui cime.zar", dir / "xdg");
    const std::string out = testing::read_file(dir / "cime.out");
    ASSERT_EQ(result.exit_code, 0) << result.output << out;
    EXPECT_NE(out.find("ends ok"), std::string::npos);
    EXPECT_EQ(out.find("is not available in this build"), std::string::npos);
    EXPECT_NE(out.find("Final Model after RBM Procedure in Direct Space"), std::string::npos);
    EXPECT_NE(out.find("  CPU time:"), std::string::npos);
    const std::vector<rbm_xyz> found = rbm_listed_atoms(out, "Final Model");
    ASSERT_GE(found.size(), 15u) << out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
    EXPECT_LE(found.size(), 21u);
    const auto [matched, rms] = cimetidine_match(found);
    EXPECT_GE(matched, 16);
    EXPECT_LT(rms, 0.3);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The PbSO4 road, then refine in direct and in dual space: both end ok and
// compare their model with the published structure.
TEST(RbmRoad, RefineRunsTheDirectAndTheDualSpaceModesAfterThePbSO4Road) {
    const auto run = testing::run_pbso4_pattern_job("rbm_road_pbso4", "1.5405", true,
                                                    "%extraction\n%normal\n%invariants\n%phase\n%fourier\n"
                                                    "   recyfo\n%refine\n   RBM\n%refine\n   rbm-rec\n");
    const std::string& out = run.listing;
    ASSERT_EQ(run.result.exit_code, 0) << run.result.output << out;
    EXPECT_NE(out.find("ends ok"), std::string::npos);
    const auto direct = out.find("Final Model after RBM Procedure in Direct Space");
    const auto dual = out.find(" Final Model after RBM Procedure in Dual Space");
    ASSERT_NE(direct, std::string::npos);
    ASSERT_NE(dual, std::string::npos);
    EXPECT_LT(direct, dual);
    // " Found Atoms: (Last map)    m. on    n   r. true dist.    d   R"
    const std::regex last(R"( Found Atoms: \(Last map\)\s+(\d+)\. on\s+(\d+)\s+(\d+)\. true dist\.\s+([\d.]+)\s+([\d.]+))");
    int runs = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), last); it != std::sregex_iterator(); ++it) {
        ++runs;
        EXPECT_GE(std::stoi((*it)[1]), 3) << (*it)[0];
        EXPECT_EQ(std::stoi((*it)[3]), 5);
        EXPECT_LT(std::stod((*it)[4]), 0.3) << (*it)[0];
    }
    EXPECT_EQ(runs, 2);
    std::error_code ec;
    std::filesystem::remove_all(run.dir, ec);
}

}  // namespace
}  // namespace zarn
