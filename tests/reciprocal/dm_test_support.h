// A direct-methods job for the tests: a fresh list store with the cell,
// symmetry and reflections lists of a known structure whose normalised
// moduli |E| and phases come from gemmi (the independent oracle), the job's
// cell content, and stand-ins for the driver's hooks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "common/test_support.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/invariants.h"
#include "reciprocal/phasing.h"
#include "reciprocal/phase_error.h"
#include "store/cell_list.h"
#include "store/data_modules.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "store/symmetry_list.h"

namespace zarn::testing {

struct oracle_atom {
    std::string element;
    double x, y, z, occupancy;
};

/// A known structure: cell, the group as gemmi and as this engine write it,
/// the atoms of the asymmetric unit and the cell content.
struct known_structure {
    std::array<float, 6> cell;
    std::string gemmi_symbol;
    std::string engine_symbol;
    std::vector<oracle_atom> atoms;
    std::string cell_formula;
};

/// One reflection of the oracle: indices, |F|, phase (degrees), |E|, multiplicity.
struct oracle_reflection {
    int h, k, l;
    double f, phase, e;
    int multiplicity;
};

inline known_structure pbso4() {
    return {{8.48f, 5.398f, 6.958f, 90, 90, 90},
            "P n m a",
            "p n m a",
            {{"Pb", 0.1882, 0.25, 0.167, 1}, {"S", 0.063, 0.25, 0.686, 1}, {"O", -0.095, 0.25, 0.600, 1},
             {"O", 0.181, 0.25, 0.543, 1}, {"O", 0.085, 0.026, 0.806, 1}},
            "Pb4 S4 O16"};
}

/// Fluorapatite from the GSAS experiment file of the shared data.
inline known_structure fluorapatite() {
    return {{9.371724f, 9.371724f, 6.885867f, 90, 90, 120},
            "P 63/m",
            "p 63/m",
            {{"Ca", 0.333333, 0.666667, 0.001913, 1},
             {"Ca", 0.241976, 0.992603, 0.25, 1},
             {"P", 0.397416, 0.367704, 0.25, 1},
             {"F", 0.0, 0.0, 0.25, 1},
             {"O", 0.325053, 0.484763, 0.25, 1},
             {"O", 0.591494, 0.469954, 0.25, 1},
             {"O", 0.339510, 0.258126, 0.070641, 1}},
            "Ca10 P6 F2 O24"};
}

/// A synthetic equal-atom structure in P 21 21 21: 12 carbon atoms at fixed
/// pseudo-random positions (48 in the cell), so that the random-atom
/// statistics of the invariants hold.
inline known_structure synthetic_p212121() {
    known_structure s{{9.7f, 11.3f, 12.9f, 90, 90, 90}, "P 21 21 21", "p 21 21 21", {}, "C48"};
    const double xyz[12][3] = {{0.112, 0.043, 0.311}, {0.287, 0.191, 0.067}, {0.403, 0.377, 0.452},
                               {0.056, 0.268, 0.189}, {0.331, 0.482, 0.263}, {0.219, 0.116, 0.421},
                               {0.467, 0.305, 0.138}, {0.148, 0.419, 0.034}, {0.381, 0.029, 0.377},
                               {0.026, 0.157, 0.483}, {0.274, 0.344, 0.211}, {0.442, 0.221, 0.289}};
    for (const auto& p : xyz) s.atoms.push_back({"C", p[0], p[1], p[2], 1.0});
    return s;
}

/// A simulated organic molecule in P 21 21 21: C10 N2 O2 in general
/// positions (56 atoms in the cell) at fixed pseudo-random sites, no two
/// closer than 1.5 A, as the random-atom statistics of the invariants assume.
inline known_structure organic_p212121() {
    known_structure s{{7.9f, 10.4f, 12.6f, 90, 90, 90}, "P 21 21 21", "p 21 21 21", {}, "C40 N8 O8"};
    const struct {
        const char* element;
        double x, y, z;
    } sites[14] = {{"C", 0.071, 0.112, 0.049},  {"C", 0.243, 0.068, 0.137}, {"C", 0.387, 0.171, 0.093},
                   {"C", 0.336, 0.302, 0.154},  {"C", 0.161, 0.337, 0.221}, {"C", 0.019, 0.246, 0.262},
                   {"C", 0.452, 0.407, 0.331},  {"C", 0.298, 0.452, 0.418}, {"C", 0.127, 0.019, 0.346},
                   {"C", 0.411, 0.093, 0.462},  {"N", 0.214, 0.203, 0.405}, {"N", 0.063, 0.428, 0.118},
                   {"O", 0.487, 0.281, 0.021},  {"O", 0.352, 0.011, 0.279}};
    for (const auto& a : sites) s.atoms.push_back({a.element, a.x, a.y, a.z, 1.0});
    return s;
}

/// The unique reflections down to d_min with |F|, phase and |E| from gemmi:
/// E^2 = |F|^2 / (eps sum_j f_j(s)^2) over the atoms of the cell, f from the
/// atomic form factors (B = 0).
inline std::vector<oracle_reflection> oracle_reflections(const known_structure& st, double d_min) {
    std::ostringstream py;
    py << "import gemmi, math\n"
       << "s = gemmi.SmallStructure()\n"
       << "s.cell = gemmi.UnitCell(" << st.cell[0] << "," << st.cell[1] << "," << st.cell[2] << "," << st.cell[3]
       << "," << st.cell[4] << "," << st.cell[5] << ")\n"
       << "s.spacegroup_hm = '" << st.gemmi_symbol << "'\n";
    for (const auto& a : st.atoms)
        py << "site = gemmi.SmallStructure.Site()\nsite.label='" << a.element << "'\nsite.type_symbol='" << a.element
           << "'\nsite.element=gemmi.Element('" << a.element << "')\nsite.fract=gemmi.Fractional(" << a.x << ","
           << a.y << "," << a.z << ")\nsite.occ=" << a.occupancy << "\nsite.u_iso=0\ns.add_site(site)\n";
    // Sites on special positions get their crystallographic occupancy, so
    // that the structure factors count each atom of the cell once.
    py << "s.setup_cell_images()\n"
       << "s.change_occupancies_to_crystallographic()\n"
       << "sg = gemmi.find_spacegroup_by_name('" << st.gemmi_symbol << "')\n"
       << "ops = sg.operations()\n"
       << "asu = gemmi.ReciprocalAsu(sg)\n"
       << "calc = gemmi.StructureFactorCalculatorX(s.cell)\n"
       << "sites = s.get_all_unit_cell_sites()\n"
       << "dmin = " << d_min << "\n"
       << "hm = [int(s.cell.a/dmin)+1, int(s.cell.b/dmin)+1, int(s.cell.c/dmin)+1]\n"
       << "for h in range(-hm[0], hm[0]+1):\n"
       << " for k in range(-hm[1], hm[1]+1):\n"
       << "  for l in range(-hm[2], hm[2]+1):\n"
       << "   if (h,k,l)==(0,0,0) or not asu.is_in([h,k,l]) or ops.is_systematically_absent([h,k,l]): continue\n"
       << "   d = s.cell.calculate_d([h,k,l])\n"
       << "   if d < dmin: continue\n"
       << "   f = calc.calculate_sf_from_small_structure(s, [h,k,l])\n"
       << "   stol2 = 0.25/(d*d)\n"
       << "   sf2 = sum(site.element.it92.calculate_sf(stol2)**2 for site in sites)\n"
       << "   eps = ops.epsilon_factor([h,k,l])\n"
       << "   orbit = set()\n"
       << "   for op in ops:\n"
       << "     r = op.apply_to_hkl([h,k,l]); orbit.add(tuple(r)); orbit.add(tuple(-x for x in r))\n"
       << "   e = abs(f)/math.sqrt(eps*sf2)\n"
       << "   ph = math.degrees(math.atan2(f.imag, f.real)) % 360.0\n"
       << "   print(h, k, l, abs(f), ph, e, len(orbit))\n";
    std::vector<oracle_reflection> rows;
    std::istringstream in(run_python(py.str()));
    for (oracle_reflection r; in >> r.h >> r.k >> r.l >> r.f >> r.phase >> r.e >> r.multiplicity;) rows.push_back(r);
    return rows;
}

/// Stand-ins for the driver: directive lines set by the test, no window,
/// X-ray data, the known-structure setting of the test.
struct fake_driver {
    std::vector<std::string> lines;
    int known = 1;
    int radiation = 0;
    std::vector<std::string> queued;
    std::vector<std::string> banners;
    std::vector<std::string> messages;
};
inline fake_driver& driver() {
    static fake_driver d;
    return d;
}

inline void install_fake_driver() {
    driver() = fake_driver{};
    dm_link_hooks_type& h = dm_link_hooks();
    h.command_lines = [] { return driver().lines; };
    h.print_routine_banner = [](std::string_view name) { driver().banners.emplace_back(name); };
    h.clear_info_rows = [] {};
    h.set_info_row_count = [](int, int) {};
    h.put_info_row = [](std::string_view, int, int) {};
    h.show_progress = [](int) {};
    h.set_progress = [](int, int) {};
    h.hide_progress = [] {};
    h.put_trial_info_rows = [](int, int, float, float) {};
    h.known_structure = [] { return driver().known; };
    h.radiation_type = [] { return driver().radiation; };
    h.synchrotron = [] { return false; };
    h.queue_phase_command = [](const std::string& line) {
        driver().queued.push_back(line);
        return true;
    };
    h.keep_rerun_directives = [] { return true; };
    // The phase comparison with the reference phases: single-wavelength data.
    fourier_job_hooks().anomalous_data = [] { return false; };
}

inline int capture_message(std::string_view title, std::string_view text, int) {
    driver().messages.push_back(std::string(title) + "|" + std::string(text));
    return 1;
}

inline bool message_contains(std::string_view part) {
    for (const std::string& m : driver().messages)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

inline void load_dm_tables() {
    spginfom_state& s = spginfom_module();
    if (!s.loaded) {
        s.library_file_name = (support_dir() / "syminfo.lib").string();
        ERROR_TYPE error;
        read_syminfo(error);
        ASSERT_FALSE(error.error) << error.message;
    }
    if (elements_module().element_table_count == 0) {
        ERROR_TYPE error;
        read_atom_properties((support_dir() / "AtomProperties.xen").string(), error);
        ASSERT_FALSE(error.error) << error.message;
    }
    spg_data_file_path() = (support_dir() / "zarn.spg").string();
}

/// A job of a known structure in a fresh store. `strong` and `weak` are the
/// counts of the normalisation (reflection parameters 3 and 4).
class DirectMethodsJob : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fresh_temp_dir("dm");
        list_store_release();
        data_modules().workspace_words = STORE_WORKSPACE_WORDS;
        std::int32_t mode = 2;
        allocate_workspace(mode);
        mode = 1;
        allocate_workspace(mode);
        install_fake_driver();
        set_show_message_handler(capture_message);
        int status = 0;
        open_fresh_list_store(dir_ / "job.bin", status);
        ASSERT_EQ(status, 0);
        clear_store_failure();
        direct_methods_release();
        phase_error_release();
        install_fake_driver();
        load_dm_tables();
    }

    void TearDown() override {
        close_list_store(true);
        list_store_release();
        set_show_message_handler(nullptr);
        symmetry_area_release();
        symmetry_list_release();
        cell_list_release();
        riflessi_release();
        direct_methods_release();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    /// Cell, group and content of the structure, and its reflections down to
    /// d_min as the reflections list (strongest first).
    /// With `powder_codes` the reflections list carries what a powder list
    /// of an older run held: 0/180 (13) for every reflection that no
    /// operator turns into its negative.
    void make_job(const known_structure& st, double d_min, int strong, int weak, bool powder_codes = false) {
        powder_codes_ = powder_codes;
        ASSERT_NO_FATAL_FAILURE(install_crystal(st));
        rows_ = oracle_reflections(st, d_min);
        ASSERT_GT(rows_.size(), 20u);
        std::stable_sort(rows_.begin(), rows_.end(), [](const auto& a, const auto& b) { return a.e > b.e; });
        write_reflections(strong, weak);
    }

    /// The powder data of the job: every reflection its own group, observed
    /// intensity |F|^2, no peak widths.
    void observed_intensities() {
        riflessi_state& r = riflessi_module();
        for (int i = 1; i <= r.refl_count; ++i) {
            const float f = r.refl_f(i);
            r.refl_intensities(i, 4) = f * f;
            r.refl_intensities(i, 1) = r.refl_multiplicity(i) * f * f;
            r.refl_hkl_codes(i, 4) = 1;
            r.refl_width(i) = -1.0f;
        }
        ASSERT_TRUE(create_reflection_list());
    }

    /// The PbSO4 job's invariants and phase sets, with observed intensities
    /// and no driver lines.
    void phase_pbso4() {
        make_job(pbso4(), 0.95, 90, 40);
        observed_intensities();
        driver().lines = {};
        int status = 1;
        compute_invariants(status);
        ASSERT_EQ(status, 0);
        assign_phases(status);
        ASSERT_EQ(status, 0);
    }

    /// Cell, group and content of the structure, in the crystal and in the
    /// cell and symmetry lists.
    void install_crystal(const known_structure& st) {
        symmetry_area_release();
        set_symmetry_symbol(st.engine_symbol);
        int status = 99;
        interpret_space_group_symbol(0, {0, 0, 0}, status);
        ASSERT_EQ(status, 0) << st.engine_symbol;
        current_crystal_release();
        current_crystal().current_cell = {st.cell[0], st.cell[1], st.cell[2], st.cell[3], st.cell[4], st.cell[5]};
        set_current_space_group(make_space_group_by_symbol(st.engine_symbol));
        cell_content_from_formula(st.cell_formula, status, &current_crystal().job_species);
        ASSERT_EQ(status, 0);
        select_radiation_coefficients(current_crystal().job_species, 0);
        const std::array<float, 13> c{st.cell[0], st.cell[1], st.cell[2], st.cell[3], st.cell[4], st.cell[5], 0, 0,
                                      0, 0, 0, 0, 0};
        ASSERT_TRUE(store_cell_list(c));
        ASSERT_TRUE(store_symmetry_list());
    }

    /// The reflections list from rows_ (in their order), with the reference
    /// phases and the restriction codes of the engine's own analysis.
    void write_reflections(int strong, int weak) {
        riflessi_state& r = riflessi_module();
        alloc_riflessi_arrays(2);
        r.refl_count = static_cast<int>(rows_.size());
        alloc_riflessi_arrays(1);
        int hmax = 0, kmax = 0, lmax = 0;
        for (int i = 1; i <= r.refl_count; ++i) {
            const oracle_reflection& o = rows_[static_cast<std::size_t>(i - 1)];
            r.refl_hkl_codes(i, 1) = o.h;
            r.refl_hkl_codes(i, 2) = o.k;
            r.refl_hkl_codes(i, 3) = o.l;
            r.refl_hkl_codes(i, 4) = 1;
            const int phase = static_cast<int>(std::lround(o.phase)) % 360;
            const int code = restriction_code(o.h, o.k, o.l);
            r.refl_hkl_codes(i, 5) = 32 * phase + (powder_codes_ && code == 1 ? 13 : code);
            r.refl_e(i) = static_cast<float>(o.e);
            r.refl_f(i) = static_cast<float>(o.f);
            r.refl_multiplicity(i) = o.multiplicity;
            r.refl_two_theta(i) = 10.0f;
            r.refl_phasing_order(i) = static_cast<float>(i);
            // The largest indices over every image, as the reflection
            // generation records them.
            const symmetry_area_type& area = symmetry_area();
            for (int op = 0; op < std::max(area.op_count, 1); ++op) {
                const auto& R = area.sg_rotations[static_cast<std::size_t>(op)];
                const int hp = o.h * R[0][0] + o.k * R[1][0] + o.l * R[2][0];
                const int kp = o.h * R[0][1] + o.k * R[1][1] + o.l * R[2][1];
                const int lp = o.h * R[0][2] + o.k * R[1][2] + o.l * R[2][2];
                hmax = std::max(hmax, std::abs(hp));
                kmax = std::max(kmax, std::abs(kp));
                lmax = std::max(lmax, std::abs(lp));
            }
        }
        set_refl_param(3, strong);
        set_refl_param(4, weak);
        set_refl_param(5, hmax);
        set_refl_param(6, kmax);
        set_refl_param(7, lmax);
        set_refl_param(RP_KNOWN_PHASES, 1);
        set_refl_param(43, 67543);
        ASSERT_TRUE(create_reflection_list());
    }

    /// The phase-restriction code of h itself: 13 in a centrosymmetric
    /// group; else 1 + (12 h.t mod 12) for the first operator with h R = -h
    /// (13 for a multiple of 12), 1 when there is none.
    static int restriction_code(int h, int k, int l) {
        const symmetry_area_type& area = symmetry_area();
        if (area.centrosymmetric != 0) return 13;
        for (int op = 0; op < std::max(area.op_count, 1); ++op) {
            const auto& R = area.sg_rotations[static_cast<std::size_t>(op)];
            const int hp = h * R[0][0] + k * R[1][0] + l * R[2][0];
            const int kp = h * R[0][1] + k * R[1][1] + l * R[2][1];
            const int lp = h * R[0][2] + k * R[1][2] + l * R[2][2];
            if (hp != -h || kp != -k || lp != -l) continue;
            const auto& t = area.sg_translations[static_cast<std::size_t>(op)];
            const int z = static_cast<int>(std::lround(12.0 * (h * t[0] + k * t[1] + l * t[2])));
            const int m = ((z % 12) + 12) % 12;
            return m == 0 ? 13 : 1 + m;
        }
        return 1;
    }

    std::filesystem::path dir_;
    std::vector<oracle_reflection> rows_;
    bool powder_codes_ = false;
};

}  // namespace zarn::testing
