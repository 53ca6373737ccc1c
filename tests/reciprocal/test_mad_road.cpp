// The MAD road on a stored job: the normalisation of the two-wavelength
// PbSO4 data (E0a as |E| in a new reflections list, the MAD settings as list
// 38), the phases from the true Pb substructure against the true phases, and
// the change over to the remote wavelength with the phases kept by index.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "base/base2_capture.h"
#include "base/engine_channel.h"
#include "crystal/atomi.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/mad_driver.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/maincl.h"
#include "reciprocal/map_interpretation.h"
#include "reciprocal/mad_peaks.h"
#include "reciprocal/recycling_state.h"
#include "reciprocal/mad_phasing.h"
#include "reciprocal/mad_state.h"
#include "reciprocal/map_symmetry.h"
#include "dm_test_support.h"

namespace zarn {
namespace {

class MadRoad : public testing::DirectMethodsJob {
protected:
    void SetUp() override {
        DirectMethodsJob::SetUp();
        saved_atoms_ = atomi_module();
        saved_stages_ = fourier_stage_hooks();
        saved_job_ = fourier_job_hooks();
        const std::filesystem::path script = testing::test_data().parent_path().parent_path() / "scripts" / "make-mad-fixture.py";
        const std::string cif = testing::shared_file("powder/pbso4/PbSO4-Wyckoff.cif").string();
        stem_ = (dir_ / "pbso4").string();
        const std::vector<double> v = numbers(testing::run_python(
            "import runpy, sys\nsys.argv = ['make-mad-fixture', '" + cif + "', '" + stem_ + "', '--dmin', '0.8']\n"
            "runpy.run_path('" + script.string() + "', run_name='__main__')\n"));
        ASSERT_EQ(v.size(), 5u);
        file_reflections_ = static_cast<int>(v[0]);
        register_map_symmetry_hooks();
        ASSERT_NO_FATAL_FAILURE(install_crystal(testing::pbso4()));
        mad_release();
        mad_state& m = mad_module();
        m.file_stem = stem_;
        m.known_structure = 1;
        fourier_job_hooks().known_structure = [] { return 1; };
        fourier_job_hooks().radiation_type = [] { return 0; };  // X-rays
        m.wavelength_count = 2;
        m.anomalous_species_count = 1;
        m.anomalous_keys[0] = element_index_of_symbol("Pb");
        m.dispersion_terms[0][0] = static_cast<float>(v[1]);
        m.dispersion_terms[0][5] = static_cast<float>(v[2]);
        m.dispersion_terms[0][1] = static_cast<float>(v[3]);
        m.dispersion_terms[0][6] = static_cast<float>(v[4]);
    }
    void TearDown() override {
        mad_release();
        atomi_module() = saved_atoms_;
        fourier_stage_hooks() = saved_stages_;
        fourier_job_hooks() = saved_job_;
        DirectMethodsJob::TearDown();
    }
    static std::vector<double> numbers(const std::string& text) {
        std::vector<double> v;
        std::istringstream in(text);
        for (double x; in >> x;) v.push_back(x);
        return v;
    }
    std::string stem_;
    int file_reflections_ = 0;
    atomi_state saved_atoms_;
    fourier_stage_hooks_type saved_stages_;
    fourier_job_hooks_type saved_job_;
};

TEST_F(MadRoad, NormalisationPhasingAndRemoteWavelength) {
    int status = -1;
    engine_listing().listing_unit = 74;
    const std::vector<std::string> reading = testing::capture_unit(74, [&] { normalize_mad_data(1, status); });
    engine_listing().listing_unit = 6;
    ASSERT_EQ(status, 0);
    const mad_state& m = mad_module();
    const int kept = static_cast<int>(m.reflections.size());
    // R dip against R rem in groups of 50 reflections, then over all: the
    // two wavelengths' amplitudes agree closely.
    {
        int groups = 0;
        bool total = false;
        for (const std::string& line : reading) {
            std::istringstream row(line);
            float c = 0, d1 = 0, d2 = 0;
            int first = 0, last = 0;
            if (!(row >> c >> first >> last >> d1) || line.size() < 28 || line.find('.') != 2) continue;
            if (row >> d2) {
                if (first != 50 * groups + 1 || last != std::min(kept, first + 49)) continue;
                ++groups;
            } else {
                total = first == 1 && last == kept;
            }
            EXPECT_GT(c, 0.5f) << line;
        }
        EXPECT_EQ(groups, (kept + 49) / 50);
        EXPECT_TRUE(total);
    }
    EXPECT_GT(kept, file_reflections_ * 9 / 10);
    EXPECT_EQ(riflessi_module().refl_count, kept);
    EXPECT_GT(list_address(REFLECTIONS_LIST_TYPE), 0);
    EXPECT_GT(list_address(38), 0);
    // Four Pb in Pnma: no atom per asymmetric unit on the table's scale, 500 to phase.
    EXPECT_EQ(refl_param(3), std::min(kept, 500));
    EXPECT_EQ(current_crystal().job_species(m.anomalous_species_index[0]).table_index, m.anomalous_keys[0]);
    // The phasing table of the substructure data: every reflection, E0a as
    // |E| and F_A as |F|, in descending E0a.
    {
        const riflessi_state& rf = riflessi_module();
        std::map<std::array<int, 3>, const mad_reflection*> by_index;
        for (const mad_reflection& r : m.reflections) by_index[{r.h, r.k, r.l}] = &r;
        for (int k = 1; k <= kept; ++k) {
            const auto it = by_index.find({rf.refl_hkl_copy(1, k), rf.refl_hkl_copy(2, k), rf.refl_hkl_copy(3, k)});
            ASSERT_NE(it, by_index.end());
            EXPECT_NEAR(rf.phasing_e(k), std::sqrt(it->second->e2), 1e-5f);
            EXPECT_NEAR(rf.phasing_f(k), it->second->f_a, 1e-3f * (1.0f + it->second->f_a));
            if (k > 1) {
                EXPECT_GE(rf.phasing_e(k - 1), rf.phasing_e(k));
            }
        }
    }

    // Peaks of an E-map on the working list: the first takes the four Pb of
    // the cell (site factor 1/2 in Pnma's 8 positions), the second finds no Pb
    // left, has its site factor scaled by its height and loses its species.
    atomi_state& w = atomi_module();
    w.work_atom_capacity = 10;
    alloc_atomi_arrays(1);
    w.work_atom_count = 2;
    w.work_coords[0] = {0.19f, 0.25f, 0.17f, 100.0f, 0.5f};
    w.work_coords[1] = {0.06f, 0.25f, 0.69f, 40.0f, 0.5f};
    label_work_peaks_by_anomalous_species();
    const int pb = m.anomalous_species_index[0];
    const int n_species = current_crystal().job_species.size();
    EXPECT_EQ(w.work_element_code[0], 100 * pb + 1);
    EXPECT_EQ(maincl_module().izpk[0], 100 * (n_species - pb + 1) + 1);
    EXPECT_EQ(maincl_module().izpk[1], 0);
    EXPECT_EQ(w.work_fragment[0], 0);
    EXPECT_EQ(w.work_element_code[1], 0);
    EXPECT_FLOAT_EQ(w.work_coords[1][4], 0.5f * 40.0f / 100.0f);

    // The E-map peaks of the substructure (Pb, then a weaker S peak) through
    // the peak report of two-wavelength data, as the Fourier procedure hands
    // them over: Pb keeps its species, the S peak is left unlabelled, and the
    // labelled model is what the phasing takes.
    w.work_atom_capacity = 10;
    alloc_atomi_arrays(1);
    w.work_atom_count = 2;
    w.work_coords[0] = {0.1882f, 0.25f, 0.167f, 100.0f, 0.5f};
    w.work_coords[1] = {0.063f, 0.25f, 0.686f, 30.0f, 0.5f};
    w.work_b[0] = w.work_b[1] = 0.79f;
    recycling_module().signed_peak_height = {100.0f, 30.0f};
    recycling_module().recycling_cycle = 0;
    fourier_job_hooks().anomalous_data = [] { return true; };
    fourier_job_hooks().print_level = []() -> int& {
        static int level = 0;
        return level;
    };
    fourier_stage_hooks().write_model_files = [](int) {};
    engine_listing().listing_unit = 71;
    const std::vector<std::string> report = testing::capture_unit(71, [&] { report_emap_peaks(0); });
    engine_listing().listing_unit = 6;
    EXPECT_EQ(w.work_element_code[0], 100 * pb + 1);
    EXPECT_NE(w.work_element_code[1] / 100, pb);
    const auto pb_row = std::find_if(report.begin(), report.end(),
                                     [](const std::string& l) { return l.rfind("    1)   Pb", 0) == 0; });
    EXPECT_NE(pb_row, report.end()) << ::testing::PrintToString(report);
    fourier_job_hooks().anomalous_data = [] { return false; };
    const int unit = 73;
    engine_listing().listing_unit = unit;
    const std::vector<std::string> listing = testing::capture_unit(unit, [&] { phase_from_substructure(status); });
    engine_listing().listing_unit = 6;
    ASSERT_EQ(status, 0);
    // The substructure table: the substructure factors carry f′ of the dip
    // wavelength (negative), and Pb dominates PbSO4, so φ_sub is opposite the
    // true phase for most reflections; the count matches the marks.
    {
        const auto count_line = std::find_if(listing.begin(), listing.end(),
                                             [](const std::string& l) { return l.find(" Uguali numero = ") != std::string::npos; });
        ASSERT_NE(count_line, listing.end());
        const int equal = std::stoi(count_line->substr(count_line->find('=') + 1));
        const auto marks = std::count_if(listing.begin(), count_line, [](const std::string& l) {
            return l.size() == 3 * 5 + 3 * 10 + 5 + 3 * 10 + 5 + 3 * 6 + 3 && l.substr(l.size() - 3) == " = ";
        });
        EXPECT_EQ(marks, equal);
        EXPECT_LT(equal, kept * 2 / 10);
    }
    // The true and the observed dispersive differences in groups of 100
    // reflections: one row per group, the last one shorter, and a clear
    // correlation in every group.
    const auto heading = std::find(listing.begin(), listing.end(), " Corr.   R      |R|               resol1    resol2   %+   %-");
    ASSERT_NE(heading, listing.end());
    const int groups = (kept + 99) / 100;
    ASSERT_GT(listing.end() - heading, groups);
    for (int g = 0; g < groups; ++g) {
        std::istringstream row(heading[g + 1]);
        float c = 0, rel = 0, rel_abs = 0, d1 = 0, d2 = 0;
        int first = 0, last = 0, plus = 0, minus = 0;
        ASSERT_TRUE(row >> c >> rel >> rel_abs >> first >> last >> d1 >> d2 >> plus >> minus) << heading[g + 1];
        EXPECT_EQ(first, 100 * g + 1);
        EXPECT_EQ(last, std::min(kept, 100 * g + 100));
        EXPECT_EQ(plus + minus, last - first + 1);
        EXPECT_GT(c, 0.5f) << heading[g + 1];
        EXPECT_GE(d1, d2);  // strongest reflections first, resolution falling
    }
    // The known structure: after the origin search, the phase errors of each
    // estimate by shells of its coefficient. Pb dominates every reflection of
    // PbSO4, so the coefficients are negative: the errors of all reflections
    // stand in the first row of the negative tables, a few degrees.
    for (const char* label : {"GMad-neg", "Gnew-neg", "SMad-neg", "Snew-neg"}) {
        const auto at = std::find_if(listing.begin(), listing.end(), [&](const std::string& l) { return l.find(label) != std::string::npos; });
        ASSERT_NE(at, listing.end()) << label;
        ASSERT_NE(at + 1, listing.end());
        std::istringstream row(at[1].substr(at[1].find('|') + 1));
        int all = 0;
        float error = 99, weighted = 99;
        ASSERT_TRUE(row >> all >> error >> weighted) << at[1];
        EXPECT_GT(all, kept / 2) << label;
        EXPECT_LT(error, 15.0f) << label;
    }
    // The phasing keeps every reflection's s² and indices (nothing restored
    // from copies the step never filled).
    EXPECT_TRUE(std::all_of(m.reflections.begin(), m.reflections.end(),
                            [](const mad_reflection& r) { return r.s2 > 0.0f && (r.h != 0 || r.k != 0 || r.l != 0); }));
    EXPECT_EQ(m.wavelength_list[0], 2);  // remote: the larger f′
    EXPECT_EQ(m.wavelength_list[1], 1);
    int strong = 0, right = 0;
    std::map<std::array<int, 3>, std::pair<int, float>> phased;
    for (const mad_reflection& r : m.reflections) {
        phased[{r.h, r.k, r.l}] = {r.anomalous_phase, r.weight};
        EXPECT_TRUE(r.phase_sub == 180 || r.phase_sub == 360);
        if (r.weight < 0.8f) continue;
        ++strong;
        if (r.anomalous_phase == r.phase) ++right;
    }
    EXPECT_GT(strong, kept / 4);
    EXPECT_GE(right, strong * 9 / 10) << right << " of " << strong;
    std::printf("anomalous phases: %d of %d with weight >= 0.8 equal to the true phase (%d reflections)\n", right, strong, kept);

    store_remote_wavelength_data(status);
    ASSERT_EQ(status, 0);
    riflessi_state& rf = riflessi_module();
    ASSERT_EQ(rf.refl_count, file_reflections_);
    // The job's reflections in the phasing order, descending remote E, each
    // with the anomalous phase and weight of its indices.
    std::map<std::array<int, 3>, float> remote;
    for (const mad_reflection& r : m.reflections) remote[{r.h, r.k, r.l}] = r.r_rem;
    for (int k = 1; k <= rf.refl_count; ++k) {
        const std::array<int, 3> hkl{rf.refl_hkl_copy(1, k), rf.refl_hkl_copy(2, k), rf.refl_hkl_copy(3, k)};
        ASSERT_EQ(remote.count(hkl), 1u);
        EXPECT_FLOAT_EQ(rf.refl_e(k), remote[hkl]);
        if (k > 1) {
            EXPECT_GE(rf.refl_e(k - 1), rf.refl_e(k));
        }
        const auto it = phased.find(hkl);
        const int phase = it == phased.end() ? 0 : it->second.first;
        EXPECT_EQ(rf.refl_phase(k), phase) << hkl[0] << " " << hkl[1] << " " << hkl[2];
        EXPECT_EQ(rf.refl_weight(k), it == phased.end() ? 0.0f : it->second.second);
    }
    // The reflections list holds the anomalous phases in its records.
    ASSERT_TRUE(reflection_list_to_arrays());
    for (int k = 1; k <= rf.refl_count; ++k) {
        const auto it = phased.find({rf.refl_hkl_codes(k, 1), rf.refl_hkl_codes(k, 2), rf.refl_hkl_codes(k, 3)});
        EXPECT_EQ(rf.refl_phase(k) % 360, it == phased.end() ? 0 : it->second.first % 360);
    }
}

TEST_F(MadRoad, MissingFilesAndEmptyModelsFailTheStep) {
    int status = 0;
    mad_module().file_stem = (dir_ / "nothing").string();
    normalize_mad_data(1, status);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(testing::message_contains("nothing.li6"));

    mad_module().file_stem = stem_;
    normalize_mad_data(0, status);
    ASSERT_EQ(status, 0);
    atomi_module().work_atom_count = 0;  // no substructure atom
    phase_from_substructure(status);
    EXPECT_EQ(status, -1);

    // More than eleven substructure atoms are refused.
    atomi_state& w = atomi_module();
    w.work_atom_capacity = 20;
    alloc_atomi_arrays(1);
    w.work_atom_count = 12;
    for (int a = 0; a < 12; ++a) {
        w.work_coords[static_cast<std::size_t>(a)] = {0.01f * a, 0.1f, 0.2f, 1.0f, 1.0f};
        w.work_element_code[static_cast<std::size_t>(a)] = 101;
    }
    phase_from_substructure(status);
    EXPECT_EQ(status, -1);

    // A group of more operators than the substructure factors take.
    w.work_atom_count = 1;
    const int operators = symmetry_area().op_count;
    symmetry_area().op_count = MAD_SUBSTRUCTURE_MAX_OPERATORS + 1;
    engine_listing().listing_unit = 72;
    const std::vector<std::string> listing = testing::capture_unit(72, [&] { phase_from_substructure(status); });
    engine_listing().listing_unit = 6;
    symmetry_area().op_count = operators;
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(std::any_of(listing.begin(), listing.end(), [](const std::string& l) { return l.find("at most 24 operators") != std::string::npos; }));
}

TEST(MadIndexMatch, FirstEqualKeyOrNone) {
    const std::vector<int> at = match_packed_indices({5, 7, 5, 9}, {9, 5, 4, 7});
    EXPECT_EQ(at, (std::vector<int>{4, 1, 0, 2}));
}

}  // namespace
}  // namespace zarn
