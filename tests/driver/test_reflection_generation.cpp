// The reflection list of the job's cell and group between the pattern limits.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/known_structure_factors.h"
#include "driver/reflection_generation.h"
#include "store/riflessi.h"
#include "structure/structure_cif.h"

namespace zarn {
namespace {

class ReflectionGeneration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ERROR_TYPE error;
        spginfom_state& s = spginfom_module();
        if (!s.loaded) {
            s.library_file_name = "/usr/share/ccp4/syminfo.lib";
            read_syminfo(error);
            ASSERT_FALSE(error.error) << error.message;
        }
    }
    void SetUp() override {
        dir_ = testing::fresh_temp_dir("reflgen");
        fio::open_unit(engine_listing().listing_unit, dir_ / "run.out", fio::open_mode::replace);
        crystal_phase_release();
        current_crystal_release();
        riflessi_release();
    }
    void TearDown() override {
        fio::close_unit(engine_listing().listing_unit);
        std::filesystem::remove_all(dir_);
    }
    void job(const cell6& cell, const char* symbol, float low, float high) {
        install_job_cell(cell);
        install_job_space_group(make_space_group_by_symbol(symbol));
        data_settings().pattern_2theta_min = low;
        data_settings().pattern_2theta_max = high;
    }
    std::vector<std::string> listing_lines() {
        fio::flush_unit(engine_listing().listing_unit);
        std::ifstream in(dir_ / "run.out");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    std::filesystem::path dir_;
};

TEST_F(ReflectionGeneration, CubicListAgainstAnIndependentCount) {
    const float lambda = 1.54056f;
    job({5, 5, 5, 90, 90, 90}, "P m -3 m", 10.0f, 60.0f);
    int status = -1;
    const std::vector<float> w{lambda};
    generate_reflection_list(w, status, true);
    EXPECT_EQ(status, 0);
    // Independent count: Laue class m-3m, one reflection per h >= k >= l >= 0
    // with 2θ inside the window (no absences in P m -3 m).
    int expected = 0;
    for (int h = 0; h < 20; ++h)
        for (int k = 0; k <= h; ++k)
            for (int l = 0; l <= k; ++l) {
                if (h + k + l == 0) continue;
                const double d = 5.0 / std::sqrt(double(h * h + k * k + l * l));
                const double s = lambda / (2.0 * d);
                if (s >= 1.0) continue;
                const double tt = 2.0 * std::asin(s) * 180.0 / M_PI;
                if (tt >= 10.0 && tt <= 60.0) ++expected;
            }
    auto& r = riflessi_module();
    EXPECT_EQ(r.refl_count, expected);
    EXPECT_EQ(current_crystal().current_reflections.size(), expected);
    EXPECT_EQ(job_phase().reflections.size(), expected);
    ASSERT_EQ(r.refl_hkl_codes.rows, expected);
    for (int i = 1; i <= expected; ++i) {
        EXPECT_EQ(r.refl_hkl_codes(i, 4), 1);
        EXPECT_FLOAT_EQ(r.refl_intensities(i, 4), 0.0001f);
        EXPECT_FLOAT_EQ(r.refl_intensities(i, 1), 0.0f);
        EXPECT_EQ(r.refl_hkl_copy(3, i), r.refl_hkl_codes(i, 3));
        // Without a known structure the packed column is the phase-restriction code.
        EXPECT_EQ(r.refl_hkl_codes(i, 5), current_crystal().current_reflections[static_cast<std::size_t>(i - 1)].phase_code);
    }
    // ρ limits: 1/(2d)² at the window's ends.
    const float d_max = lambda / (2.0f * std::sin(30.0f * 3.14159265f / 180.0f));
    EXPECT_NEAR(r.list_rho_max, 1.0f / (4.0f * d_max * d_max), 1e-5f);

    const auto lines = listing_lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "                *       Generated reflections information          *");
    EXPECT_EQ(lines[1], "                *" + std::string(50, ' ') + "*");
    EXPECT_EQ(lines[5].substr(0, 44), "                *         reflections nr. = ");
    EXPECT_EQ(lines[7], std::string(16, ' ') + std::string(52, '*'));
    for (const auto& l : lines) EXPECT_EQ(l.size(), 68u) << l;
}

TEST_F(ReflectionGeneration, EmptyWindowKeepsTheFormerLists) {
    job({5, 5, 5, 90, 90, 90}, "P m -3 m", 10.0f, 60.0f);
    int status = 0;
    generate_reflection_list(std::vector<float>{1.54056f}, status, false);
    const int before = job_phase().reflections.size();
    ASSERT_GT(before, 0);
    EXPECT_TRUE(listing_lines().empty());  // print false writes nothing
    // A 2θ window below the first reflection of a small cell.
    job({3, 3, 3, 90, 90, 90}, "P m -3 m", 1.0f, 2.0f);
    generate_reflection_list(std::vector<float>{1.54056f}, status, true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(riflessi_module().refl_count, 0);
    EXPECT_FALSE(riflessi_module().refl_hkl_codes.present);
    EXPECT_EQ(job_phase().reflections.size(), before);
    EXPECT_EQ(current_crystal().current_reflections.size(), before);
    EXPECT_TRUE(listing_lines().empty());
}

TEST_F(ReflectionGeneration, MoreThan3000ReflectionsGiveStatusOne) {
    job({30, 31, 32, 80, 85, 95}, "P -1", 5.0f, 40.0f);
    int status = 0;
    generate_reflection_list(std::vector<float>{1.54056f}, status, false);
    EXPECT_GT(riflessi_module().refl_count, REFLECTION_REPORT_LIMIT);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(job_phase().reflections.size(), riflessi_module().refl_count);
}

TEST_F(ReflectionGeneration, KnownStructureFromAnFcFileAndItsModel) {
    // An acentric hexagonal group with a screw axis: every row of the "fc"
    // file names an equivalent of a list reflection other than the one in the
    // list, with gemmi's phase of that equivalent. The list must receive
    // gemmi's amplitude and phase of its own reflection.
    ERROR_TYPE error;
    read_atom_properties((testing::shared_data() / "support" / "AtomProperties.xen").string(), error);
    ASSERT_FALSE(error.error) << error.message;
    job({9.37f, 9.37f, 6.88f, 90, 90, 120}, "P 61", 10.0f, 70.0f);
    const std::vector<float> w{1.54056f};
    int status = -1;
    generate_reflection_list(w, status, false);
    ASSERT_EQ(status, 0);
    const reflection_list plain = job_phase().reflections;
    ASSERT_GT(plain.size(), 50);
    std::ostringstream hkl;
    for (const auto& r : plain.values()) hkl << "(" << r.h << "," << r.k << "," << r.l << "),";
    const std::string script = R"(
import gemmi
st = gemmi.SmallStructure()
st.cell = gemmi.UnitCell(9.37, 9.37, 6.88, 90, 90, 120)
st.spacegroup_hm = 'P 61'
for i, (el, x, y, z) in enumerate([('Ca', 0.11, 0.23, 0.05), ('P', 0.41, 0.37, 0.29), ('O', 0.71, 0.13, 0.61)]):
    a = gemmi.SmallStructure.Site(); a.label = el + str(i); a.type_symbol = el; a.element = gemmi.Element(el)
    a.fract = gemmi.Fractional(x, y, z); a.occ = 1.0; a.u_iso = 0.01
    st.add_site(a)
st.setup_cell_images()
calc = gemmi.StructureFactorCalculatorX(st.cell)
ops = list(gemmi.find_spacegroup_by_name('P 61').operations())
rows = []
for n, hkl in enumerate([)" + hkl.str() + R"(]):
    f = calc.calculate_sf_from_small_structure(st, list(hkl))
    print('L', *hkl, abs(f), gemmi.Fractional(0, 0, 0) and __import__('cmath').phase(f) * 180 / __import__('math').pi)
    e = ops[1 + n % (len(ops) - 1)].apply_to_hkl(list(hkl))
    g = calc.calculate_sf_from_small_structure(st, e)
    ph = __import__('cmath').phase(g) * 180 / __import__('math').pi
    rows.append('%4d%4d%4d%8.2f%8.2f%8.2f' % (e[0], e[1], e[2], abs(g), 0.0, ph))
rows.append('%4d%4d%4d%8.2f%8.2f%8.2f' % (40, 0, 1, 99.0, 0.0, 10.0))
open(')" + (dir_ / "known.fc").string() + R"(', 'w').write('\n'.join(rows) + '\n')
)";
    std::istringstream in(testing::run_python(script));
    std::map<std::array<int, 3>, std::pair<double, double>> truth;
    for (std::string tag; in >> tag;) {
        std::array<int, 3> h{};
        double f = 0, p = 0;
        in >> h[0] >> h[1] >> h[2] >> f >> p;
        truth[h] = {f, p};
    }
    ASSERT_EQ(truth.size(), static_cast<std::size_t>(plain.size()));
    {
        std::ofstream fra(dir_ / "known.fra");
        fra << "> the known atoms\nCa 0.11 0.23 0.05 0.8\nP 0.41 0.37 0.29 0.8\nO 0.71 0.13 0.61 0.8\n";
    }
    data_settings().known_structure_flag = 1;
    set_run_file_name(3, (dir_ / "KNOWN.FC").string());  // the extension in capitals takes the same route
    std::filesystem::rename(dir_ / "known.fc", dir_ / "KNOWN.FC");
    std::filesystem::rename(dir_ / "known.fra", dir_ / "KNOWN.fra");
    generate_reflection_list(w, status, false);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(data_settings().known_structure_flag, 1);
    const auto& r = riflessi_module();
    const reflection_list& list = current_crystal().current_reflections;
    ASSERT_EQ(list.size(), plain.size());
    for (int i = 0; i < list.size(); ++i) {
        const REFLECTION_TYPE& x = list[static_cast<std::size_t>(i)];
        const auto& [f, p] = truth.at({x.h, x.k, x.l});
        EXPECT_NEAR(x.f_ref, f, 0.006) << x.h << " " << x.k << " " << x.l;
        double d = std::fmod(std::fabs(x.phase_ref - p), 360.0);
        d = std::min(d, 360.0 - d);
        EXPECT_LE(d, 1.0) << x.h << " " << x.k << " " << x.l << ": " << x.phase_ref << " vs " << p;
        EXPECT_GE(x.phase_ref, 1);
        EXPECT_LE(x.phase_ref, 360);
        EXPECT_EQ(r.refl_hkl_codes(i + 1, 5) / 32, x.phase_ref);
    }
    EXPECT_EQ(refl_param(10), 1);
    // The model file's atoms become the first phase's model.
    ASSERT_EQ(known_structure_module().atoms.size(), 3);
    EXPECT_FLOAT_EQ(known_structure_module().atoms(2).y, 0.37f);
    EXPECT_EQ(job_phase().model_atoms.size(), 3);

    // A model file or a CIF alone: amplitudes and phases calculated from its
    // atoms (B 0.8 for gemmi's U 0.01) in the job's cell, group and species.
    element_list& species = current_crystal().job_species;
    species.release();
    for (int z : {20, 15, 8}) add_element_to_content(species, z, 1.5406f, 0);
    {
        // The same atoms as the atom sites of a CIF (U 0.01, a charged type symbol).
        std::ofstream cif(dir_ / "known.cif");
        cif << "data_known\n_cell_length_a 9.37\nloop_\n_atom_site_label\n_atom_site_type_symbol\n"
               "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n"
               "Ca1 Ca2+ 0.11 0.23 0.05 0.01\nP1 P 0.41 0.37 0.29 0.01\nO1 O2- 0.71 0.13 0.61 0.01\n";
    }
    {
        atom_list sites;
        ERROR_TYPE cif_error;
        read_cif_structure_atoms((dir_ / "known.cif").string(), sites, cif_error);
        ASSERT_FALSE(cif_error.error) << cif_error.message;
        ASSERT_EQ(sites.size(), 3);
        EXPECT_NEAR(sites(1).b_iso, 0.7896f, 1e-3f);
        EXPECT_FLOAT_EQ(sites(2).y, 0.37f);
        EXPECT_EQ(sites(1).element_index, element_index_of_symbol("Ca"));
        EXPECT_EQ(sites(3).element_index, element_index_of_symbol("O"));
    }
    for (const char* model : {"KNOWN.fra", "known.cif"}) {
        SCOPED_TRACE(model);
        set_run_file_name(3, (dir_ / model).string());
        generate_reflection_list(w, status, false);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(data_settings().known_structure_flag, 1);
        EXPECT_EQ(refl_param(10), 1);
        double fmax = 0.0;
        for (const auto& [h, fp] : truth) fmax = std::max(fmax, fp.first);
        int compared = 0;
        for (int i = 0; i < list.size(); ++i) {
            const REFLECTION_TYPE& x = list[static_cast<std::size_t>(i)];
            const auto& [f, p] = truth.at({x.h, x.k, x.l});
            EXPECT_NEAR(x.f_ref, f, 0.02 * fmax) << x.h << " " << x.k << " " << x.l;
            if (f < 0.1 * fmax) continue;
            ++compared;
            double d = std::fmod(std::fabs(x.phase_ref - p), 360.0);
            EXPECT_LE(std::min(d, 360.0 - d), 3.0) << x.h << " " << x.k << " " << x.l << ": " << x.phase_ref << " vs " << p;
        }
        EXPECT_GT(compared, 20);
        ASSERT_EQ(known_structure_module().atoms.size(), 3);
        EXPECT_FLOAT_EQ(known_structure_module().atoms(3).z, 0.61f);
    }
    // A model file that cannot be read gives the known structure up.
    set_run_file_name(3, (dir_ / "missing.fra").string());
    generate_reflection_list(w, status, false);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(data_settings().known_structure_flag, 0);
    data_settings().known_structure_flag = 1;
    set_run_file_name(3, (dir_ / "KNOWN.FC").string());
    species.release();

    // An unreadable "fc" file gives the known structure up, and the list is
    // made without it.
    std::filesystem::remove(dir_ / "KNOWN.FC");
    generate_reflection_list(w, status, false);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(data_settings().known_structure_flag, 0);
    EXPECT_EQ(refl_param(10), 0);
}

TEST(KnownStructurePhases, ReducedToOneToThreeSixty) {
    for (auto [in, out] : std::vector<std::pair<int, int>>{{0, 360}, {360, 360}, {-90, 270}, {450, 90}, {-360, 360}, {1, 1}})
        EXPECT_EQ(known_phase_in_range(in), out) << in;
}

}  // namespace
}  // namespace zarn
