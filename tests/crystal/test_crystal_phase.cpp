// Crystal phases: the record's setters and occupancy marks, the phase list,
// the project section (round trip, damaged sections) and the model lists.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "common/crystal_tables.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/elements.h"
#include "crystal/model_util.h"
#include "crystal/spginfom.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

class CrystalPhase : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zarn::testing::load_support_tables(); }
};

ATOM_TYPE atom_at(const std::string& label, float x, float y, float z, std::int32_t code = 100) {
    ATOM_TYPE a;
    a.x = x, a.y = y, a.z = z;
    a.element_code = code;
    a.set_label(label);
    return a;
}

element_list phase_species_of(std::initializer_list<int> zs) {
    element_list list;
    list.allocated = true;
    for (int z : zs) {
        const int index = elements_module().z_entry_map[static_cast<std::size_t>(z)];
        list.entries.push_back(element_record(&index));
    }
    return list;
}

// A phase with something in every component that the project section stores.
CRYSTAL_PHASE_T filled_phase(const std::string& name, const std::string& symbol) {
    CRYSTAL_PHASE_T p;
    p.phase_set_name(name);
    CELL_TYPE cell = cell_from_parameters({7.1f, 8.2f, 9.3f, 90.0f, 101.5f, 90.0f});
    cell.cell_set_constraint_code(1, 7);  // replaced by the group's codes on reading
    p.phase_set_cell(cell);
    p.phase_set_space_group(make_space_group_by_symbol(symbol));
    p.phase_set_elements(phase_species_of({6, 8}));
    p.phase_set_label("C2 O1");
    atom_list atoms{atom_at("C1", 0.1f, 0.2f, 0.3f), atom_at("C2", 0.2f, 0.25f, 0.3f),
                    atom_at("O1", 0.3f, 0.3f, 0.35f, 200)};
    p.phase_set_atoms(atoms);
    BOND_TYPE b;
    b.atom1 = 1, b.atom2 = 2, b.length = 1.5f;
    p.phase_set_bonds(bond_list{b});
    p.model_atoms = atom_list{atom_at("Q1", 0.5f, 0.5f, 0.5f)};
    p.model_present = true;
    REFLECTION_TYPE r;
    r.h = 1, r.k = 0, r.l = -1, r.f_obs = 12.5f, r.phase_calc = 90;
    p.reflections = reflection_list{r, r};
    p.reflections(2).h = 2;
    const std::vector<float> values{1.0f, 2.0f, 3.0f};
    model_array_append(p.models, &atoms, values, &p.bonds);
    p.plot_style = STYLE_TYPE{{2, 3, 4, 5, 6, 7, 8, 9, 0}};
    return p;
}

fs::path write_section(const phase_list& list, const std::string& tag) {
    const fs::path dir = zarn::testing::fresh_temp_dir("phase_" + tag);
    const fs::path file = dir / "phases.bin";
    fio::record_writer out;
    EXPECT_TRUE(out.open(file));
    phase_array_write(out, list);
    EXPECT_TRUE(out.close());
    return file;
}

void read_section(const fs::path& file, phase_list& list, ERROR_TYPE& status) {
    fio::record_reader in;
    ASSERT_TRUE(in.open(file));
    phase_array_read(in, list, status);
}

}  // namespace

TEST_F(CrystalPhase, ProjectSectionRoundTrip) {
    phase_list list;
    phase_array_append(list, filled_phase("quartz-like test phase", "P 1 21/c 1"));
    phase_array_append(list, CRYSTAL_PHASE_T{});  // a default phase: undefined group, no atoms
    const fs::path file = write_section(list, "roundtrip");

    phase_list back;
    phase_array_allocate(back, 5);  // replaced by the section
    ERROR_TYPE status;
    read_section(file, back, status);
    ASSERT_FALSE(status.error) << status.message;
    ASSERT_EQ(phase_count(back), 2);

    const CRYSTAL_PHASE_T& p = back(1);
    EXPECT_EQ(p.name, "quartz-like test phase");
    EXPECT_TRUE(p.phase_is_defined());
    EXPECT_EQ(p.space_group.number, 14);
    EXPECT_NEAR(p.phase_cell_parameter(5), 101.5f, 1e-5f);
    // The stored code 7 is replaced by the monoclinic codes of the group.
    EXPECT_EQ(p.phase_cell_codes(), cell_codes_for_group(p.space_group));
    EXPECT_EQ(p.phase_element_count(), 2);
    EXPECT_EQ(p.species(2).atomic_number, 8);
    EXPECT_EQ(p.phase_get_label(), "C2 O1");
    ASSERT_EQ(p.phase_atom_count(), 3);
    EXPECT_EQ(p.atoms(3).label, "O1");
    EXPECT_FLOAT_EQ(p.atoms(3).z, 0.35f);
    ASSERT_EQ(p.phase_bond_count(), 1);
    EXPECT_FLOAT_EQ(p.bonds(1).length, 1.5f);
    EXPECT_TRUE(p.phase_has_model_atoms());
    ASSERT_EQ(p.phase_model_atom_count(), 1);
    EXPECT_EQ(p.model_atoms(1).label, "Q1");
    ASSERT_EQ(p.phase_reflection_count(), 2);
    EXPECT_EQ(p.reflections(2).h, 2);
    EXPECT_EQ(p.reflections(1).l, -1);
    EXPECT_FLOAT_EQ(p.reflections(1).f_obs, 12.5f);
    ASSERT_EQ(p.phase_model_size(), 1);
    EXPECT_EQ(atom_count(p.models(1).atoms), 3);
    EXPECT_FLOAT_EQ(p.models(1).values[2], 3.0f);
    EXPECT_EQ(p.plot_style.values, (std::array<std::int32_t, 9>{2, 3, 4, 5, 6, 7, 8, 9, 0}));

    // The default phase: its cell is set by the reader, its undefined group is not.
    const CRYSTAL_PHASE_T& q = back(2);
    EXPECT_TRUE(q.phase_has_cell());
    EXPECT_FALSE(q.phase_has_space_group());
    EXPECT_FALSE(q.phase_has_model_atoms());
    EXPECT_EQ(q.phase_model_atom_count(), 0);
    EXPECT_EQ(q.plot_style.values, default_phase_style().values);

    // An absent list is one count record and reads back as an absent list.
    phase_list empty;
    phase_list again = back;
    read_section(write_section(empty, "empty"), again, status);
    EXPECT_FALSE(status.error);
    EXPECT_EQ(phase_count(again), 0);
}

TEST_F(CrystalPhase, DamagedSectionEndsWithErrorAndKeepsTheList) {
    phase_list list;
    phase_array_append(list, filled_phase("first", "P 1 21/c 1"));
    phase_array_append(list, filled_phase("second", "P -1"));
    const fs::path file = write_section(list, "damaged");
    const auto size = fs::file_size(file);

    phase_list previous;
    phase_array_append(previous, filled_phase("kept", "P 1"));
    // Cut the file at many places: every cut must end with an error, never
    // crash, and leave the list that was there before the load.
    for (std::uintmax_t cut : {std::uintmax_t{0}, std::uintmax_t{3}, std::uintmax_t{12}, std::uintmax_t{200},
                               size / 4, size / 2, size - 60, size - 20, size - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(size));
        const fs::path cut_file = file.parent_path() / "cut.bin";
        fs::copy_file(file, cut_file, fs::copy_options::overwrite_existing);
        fs::resize_file(cut_file, cut);
        phase_list target = previous;
        ERROR_TYPE status;
        read_section(cut_file, target, status);
        EXPECT_TRUE(status.error);
        EXPECT_FALSE(status.message.empty());
        ASSERT_EQ(phase_count(target), 1);
        EXPECT_EQ(target(1).name, "kept");
    }
    // The cut through the last (plot-style) record names the style.
    {
        const fs::path cut_file = file.parent_path() / "cut.bin";
        fs::copy_file(file, cut_file, fs::copy_options::overwrite_existing);
        fs::resize_file(cut_file, size - 20);
        phase_list target;
        ERROR_TYPE status;
        read_section(cut_file, target, status);
        EXPECT_EQ(status.message, "Error on reading crystal style");
    }
    // A count record with an absurd count ends with an error, not an allocation.
    {
        const fs::path bad = file.parent_path() / "count.bin";
        fio::record_writer out;
        ASSERT_TRUE(out.open(bad));
        out.put(std::int32_t{2000000000});
        out.end_record();
        ASSERT_TRUE(out.close());
        phase_list target = previous;
        ERROR_TYPE status;
        read_section(bad, target, status);
        EXPECT_EQ(status.message, "Error on reading crystal");
        EXPECT_EQ(phase_count(target), 1);
    }
    // No count record at all.
    {
        const fs::path none = file.parent_path() / "none.bin";
        std::ofstream(none).close();
        phase_list target = previous;
        ERROR_TYPE status;
        read_section(none, target, status);
        EXPECT_EQ(status.message, "Error on reading crystal phases");
    }
}

TEST_F(CrystalPhase, SettersFollowTheCrystalSystem) {
    const SPACEG_TYPE group = make_space_group_by_symbol("P 1 21/c 1");
    CELL_TYPE cell = cell_from_parameters({5, 6, 7, 90, 100, 90});
    for (int i = 1; i <= 6; ++i) cell.cell_set_constraint_code(i, 9);
    CRYSTAL_PHASE_T cell_first, group_first;
    cell_first.phase_set_cell(cell);
    cell_first.phase_set_space_group(group);
    group_first.phase_set_space_group(group);
    group_first.phase_set_cell(cell);
    EXPECT_EQ(cell_first.phase_cell_codes(), cell_codes_for_group(group));
    EXPECT_EQ(group_first.phase_cell_codes(), cell_first.phase_cell_codes());

    // An undefined group of number 0 is ignored; the symbol route reports an unknown symbol.
    CRYSTAL_PHASE_T p;
    p.phase_set_space_group(SPACEG_TYPE{});
    EXPECT_FALSE(p.phase_has_space_group());
    ERROR_TYPE status;
    p.phase_set_space_group_by_symbol("Q 99/z  ", status);
    EXPECT_TRUE(status.error);
    EXPECT_EQ(status.message, "Error reading space group: Q 99/z");
    EXPECT_TRUE(p.phase_is_empty());
    // Space group without cell: phase_set_parts stores neither.
    p.phase_set_parts(nullptr, nullptr, std::nullopt, &group, nullptr);
    EXPECT_FALSE(p.phase_has_space_group());

    CRYSTAL_PHASE_T po;
    po.po_parameter = 1.0f + 1.1920929e-7f;
    EXPECT_FALSE(po.phase_factor_not_one());
    po.po_parameter = 0.999f;
    EXPECT_TRUE(po.phase_factor_not_one());
}

TEST_F(CrystalPhase, OccupancyCorrectionModes) {
    CRYSTAL_PHASE_T p;
    p.phase_set_atoms(atom_list{atom_at("A", 0, 0, 0), atom_at("B", 0, 0, 0), atom_at("C", 0, 0, 0)});
    p.phase_set_occupancy_correction(false);
    EXPECT_EQ(p.occupancy_mode, 0);
    EXPECT_EQ(p.corrected_atoms.size(), 0);
    p.phase_set_atom_mark(3);
    EXPECT_EQ(p.occupancy_mode, 2);
    EXPECT_EQ(p.corrected_atoms.values(), (std::vector<std::int32_t>{3}));
    const std::vector<std::int32_t> rest{1, 2};
    p.phase_set_atom_marks(rest);
    EXPECT_EQ(p.occupancy_mode, 1);
    EXPECT_EQ(p.corrected_atoms.values(), (std::vector<std::int32_t>{1, 2, 3}));
    p.phase_set_atom_mark(2, false);
    EXPECT_EQ(p.occupancy_mode, 2);
    EXPECT_EQ(p.corrected_atoms.values(), (std::vector<std::int32_t>{1, 3}));
}

TEST_F(CrystalPhase, ListResizeAndReflectionResize) {
    phase_list list;
    phase_array_allocate(list, 3);
    for (int i = 1; i <= 3; ++i) list(i).phase_set_name("phase " + std::to_string(i));
    phase_array_resize(list, 5);
    ASSERT_EQ(phase_count(list), 5);
    EXPECT_EQ(list(3).name, "phase 3");
    EXPECT_TRUE(list(5).name.empty());
    phase_array_resize(list, 2);
    ASSERT_EQ(phase_count(list), 2);
    EXPECT_EQ(list(2).name, "phase 2");
    phase_array_allocate(list, 2);  // same count: kept
    EXPECT_EQ(list(1).name, "phase 1");
    phase_array_append(list, list(1));  // appending an element of the list itself
    EXPECT_EQ(list(3).name, "phase 1");
    phase_array_allocate(list, 0);
    EXPECT_FALSE(list.allocated());

    CRYSTAL_PHASE_T p;
    REFLECTION_TYPE r;
    p.reflections = reflection_list{r, r, r, r};
    for (int i = 1; i <= 4; ++i) p.reflections(i).h = i;
    p.phase_save_reflections();
    p.phase_resize_reflections(2);
    EXPECT_EQ(p.phase_reflection_count(), 2);
    p.phase_resize_reflections(4);
    EXPECT_EQ(p.reflections(4).h, 4);  // grown back from the saved list
}

TEST_F(CrystalPhase, RegenerationStartsFromFreshRecordsAndModelFactors) {
    CRYSTAL_PHASE_T p;
    p.phase_set_cell(cell_from_parameters({4.0f, 5.0f, 6.0f, 90.0f, 90.0f, 90.0f}));
    p.phase_set_space_group(make_space_group_by_symbol("P 1"));
    const std::array<float, 1> lambda{1.5406f};
    p.phase_generate_reflections(10.0f, 60.0f, lambda);
    const std::int32_t n = p.phase_reflection_count();
    ASSERT_GT(n, 10);
    // Stale values in the phase's own list must not reach the regenerated reflections.
    for (REFLECTION_TYPE& r : p.reflections) {
        r.f_calc = 99.0f;
        r.f_obs = 77.0f;
        r.mark = 5;
    }
    p.phase_generate_reflections(10.0f, 60.0f, lambda);
    ASSERT_EQ(p.phase_reflection_count(), n);
    for (std::int32_t i = 1; i <= n; ++i) {
        EXPECT_EQ(p.reflections(i).f_calc, 0.0f);
        EXPECT_EQ(p.reflections(i).f_obs, 0.0f);
        EXPECT_EQ(p.reflections(i).mark, 0);
        EXPECT_GE(p.reflections(i).two_theta[0], 10.0f);
        EXPECT_LE(p.reflections(i).two_theta[0], 60.0f);
        if (i > 1) {
            EXPECT_GE(p.reflections(i).two_theta[0], p.reflections(i - 1).two_theta[0]);
        }
    }

    // One carbon atom at the origin: every phase is 0 and is stored as 360;
    // the X-ray model leaves out the atoms of element-table entry 1.
    p.phase_set_elements(phase_species_of({6, 1}));
    ATOM_TYPE c = atom_at("C1", 0, 0, 0, 100);
    c.element_index = elements_module().z_entry_map[6];
    ATOM_TYPE h = atom_at("H1", 0.1f, 0.1f, 0.1f, 200);
    h.element_index = 1;
    p.phase_compute_model_factors(atom_list{c}, 0, false);
    EXPECT_TRUE(p.phase_has_model_atoms());
    for (const REFLECTION_TYPE& r : p.reflections) {
        EXPECT_EQ(r.phase_ref, 360);
        EXPECT_GT(r.f_ref, 0.0f);
    }
    // The phase's own factors of the same atom agree with the reference factors.
    p.phase_set_atoms(atom_list{c});
    p.phase_compute_structure_factors(0, false);
    EXPECT_NEAR(p.reflections(1).f_calc, p.reflections(1).f_ref, 1e-3f);
    EXPECT_EQ(p.reflections(1).phase_calc % 360, 0);

    p.phase_compute_model_factors(atom_list{c, h}, 0, false);
    ASSERT_EQ(p.phase_model_atom_count(), 1);
    EXPECT_EQ(p.model_atoms(1).label, "C1");
    // The factors come from all given atoms, the hydrogen included.
    EXPECT_GT(p.reflections(1).f_ref, p.reflections(1).f_calc);
}

TEST_F(CrystalPhase, CalculatedDensity) {
    CRYSTAL_PHASE_T p;
    EXPECT_EQ(p.phase_calculated_density(), 0.0f);
    p.phase_set_cell(cell_from_parameters({10, 10, 10, 90, 90, 90}));
    p.phase_set_space_group(make_space_group_by_symbol("P -1"));
    // Species only: 4 carbon atoms in the cell, Z = 2 operators.
    element_list carbon = phase_species_of({6});
    carbon(1).cell_count = 4.0f;
    p.phase_set_elements(carbon);
    const float weight = carbon(1).atomic_weight;
    EXPECT_NEAR(weight, 12.011f, 0.01f);
    EXPECT_NEAR(p.phase_calculated_density(), 2 * 4 * weight * 1.6605438f / 1000.0f, 1e-5f);
    // Atoms take over: one half-occupied carbon atom.
    ATOM_TYPE c = atom_at("C1", 0.1f, 0.2f, 0.3f);
    c.element_index = carbon(1).table_index;
    c.occupancy = 0.5f;
    p.phase_set_atoms(atom_list{c});
    p.phase_update_density();
    EXPECT_NEAR(p.density, 2 * 0.5f * weight * 1.6605438f / 1000.0f, 1e-6f);
}

// Sodium peroxide: the species list holds O before Na, and the peroxide
// oxygen carries -1, not the element's common -2. Each atom's valence must
// come from the species its element code points at.
TEST_F(CrystalPhase, GlobalInstabilityIndexUsesSpeciesPositions) {
    CRYSTAL_PHASE_T p;
    EXPECT_EQ(p.phase_global_instability_index({}), 0.0f);
    element_list species = phase_species_of({8, 11});
    species(1).charge = -1;
    species(2).charge = 1;
    p.phase_set_elements(species);
    ATOM_TYPE na = atom_at("Na1", 0.0f, 0.0f, 0.0f, 200);
    na.element_index = species(2).table_index;
    ATOM_TYPE o = atom_at("O1", 0.1f, 0.1f, 0.1f, 100);
    o.element_index = species(1).table_index;
    ATOM_TYPE bare = o;  // its code points past the list: the element's usual -2
    bare.element_code = 100 * 3;
    p.phase_set_atoms(atom_list{na, o});
    const std::vector<float> sums{1.05f, 0.95f};
    EXPECT_NEAR(p.phase_global_instability_index(sums), 0.05f, 1e-5f);
    p.phase_set_atoms(atom_list{na, o, bare});
    const std::vector<float> three{1.05f, 0.95f, 1.9f};
    EXPECT_NEAR(p.phase_global_instability_index(three), std::sqrt((0.0025f + 0.0025f + 0.01f) / 3), 1e-5f);
}

// P -1 with a 10 A cube: an atom on an inversion centre, one 0.2 A from the
// centre at the origin, and one on a general position.
TEST_F(CrystalPhase, SetSiteMultiplicities) {
    CRYSTAL_PHASE_T p;
    p.phase_set_cell(cell_from_parameters({10, 10, 10, 90, 90, 90}));
    p.phase_set_space_group(make_space_group_by_symbol("P -1"));
    ATOM_TYPE centre = atom_at("A", 0.5f, 0.0f, 0.5f);
    centre.occupancy = 0.7f;
    const atom_list start{centre, atom_at("B", 0.02f, 0.0f, 0.0f), atom_at("C", 0.1f, 0.2f, 0.3f)};
    p.phase_set_atoms(start);
    p.phase_set_site_multiplicities(false);
    EXPECT_FLOAT_EQ(p.atoms(1).site_factor, 0.5f);
    EXPECT_FLOAT_EQ(p.atoms(1).occupancy, 0.7f);  // the chemical occupancy is not the site factor
    EXPECT_FLOAT_EQ(p.atoms(2).site_factor, 0.5f);
    EXPECT_FLOAT_EQ(p.atoms(2).x, 0.02f);
    EXPECT_FLOAT_EQ(p.atoms(3).site_factor, 1.0f);
    p.phase_set_atoms(start);
    p.phase_set_site_multiplicities();  // moves by default
    EXPECT_NEAR(p.atoms(2).x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p.atoms(2).site_factor, 0.5f);
    EXPECT_FLOAT_EQ(p.atoms(3).x, 0.1f);
}

namespace {
int torsion_axes_found = 2;
void fake_torsion_search(CRYSTAL_PHASE_T& phase) {
    phase.rotations.allocate(torsion_axes_found);  // fresh axes, not refined
}
void fake_absorption(std::span<float> factors, std::span<const float> two_theta, int kind, float p1, float) {
    for (std::size_t i = 0; i < factors.size(); ++i)
        factors[i] = static_cast<float>(kind) * p1 * two_theta[i];
}
}  // namespace

TEST_F(CrystalPhase, HookedServicesKeepFlagsAndFillFactors) {
    crystal_phase_hooks().find_torsion_axes = fake_torsion_search;
    CRYSTAL_PHASE_T p;
    p.phase_find_torsion_axes();
    EXPECT_TRUE(p.neighbours_valid);
    ASSERT_EQ(p.phase_rotation_count(), 2);
    p.rotations(2).refined = 1;
    p.phase_find_torsion_axes(true);  // same count: the flags survive
    EXPECT_EQ(p.phase_scan_rotations(), 1);
    torsion_axes_found = 3;
    p.phase_find_torsion_axes(true);  // another count: fresh flags
    EXPECT_EQ(p.phase_scan_rotations(), 0);
    // Unset services end the step; they are never skipped.
    crystal_phase_hooks().find_torsion_axes = nullptr;
    EXPECT_THROW(p.phase_find_torsion_axes(), EngineStop);
    EXPECT_THROW(p.phase_prepare_fragments(), EngineStop);

    crystal_phase_hooks().absorption_correction_factors = fake_absorption;
    REFLECTION_TYPE r;
    r.two_theta = {10.0f, 20.0f};
    p.reflections = reflection_list{r};
    p.absorption_kind = 2;
    p.absorption_params = {0.5f, 0.0f};
    p.phase_absorption_factors(1);
    EXPECT_FLOAT_EQ(p.reflections(1).absorption[0], 10.0f);
    EXPECT_FLOAT_EQ(p.reflections(1).absorption[1], 1.0f);  // only the first wavelength
    crystal_phase_hooks().absorption_correction_factors = nullptr;
    EXPECT_THROW(p.phase_absorption_factors(1), EngineStop);
}

namespace {
std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
}  // namespace

TEST_F(CrystalPhase, ReportLines) {
    const fs::path dir = zarn::testing::fresh_temp_dir("phase_reports");
    // Model values on unit 6: prefix, two blanks, 13-character fields, marked ones as integers.
    model_list models;
    const std::vector<float> v1{12.7f, 0.5f, -3.9f, 1.0e9f};
    model_array_append(models, nullptr, v1);
    ASSERT_TRUE(fio::open_unit(6, dir / "values.txt", fio::open_mode::replace));
    const std::vector<std::int32_t> marked{1, 3};
    write_model_values(models, 4, marked, "@@");
    fio::close_unit(6);
    const auto values = lines_of(dir / "values.txt");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], "@@             12       0.5000           -3   **********");

    // Occupancy-correction lines.
    CRYSTAL_PHASE_T p;
    p.phase_set_atoms(atom_list{atom_at("Fe1", 0, 0, 0), atom_at("O1", 0, 0, 0), atom_at("O2", 0, 0, 0)});
    const int unit = fio::free_unit();
    ASSERT_TRUE(fio::open_unit(unit, dir / "occ.txt", fio::open_mode::replace));
    p.phase_print_occupancy_correction(unit);  // mode 0: nothing
    p.phase_set_atom_mark(2);
    p.phase_print_occupancy_correction(unit);
    p.phase_set_atom_mark(3);
    p.phase_print_occupancy_correction(unit);
    p.phase_set_atom_mark(1);
    p.phase_print_occupancy_correction(unit);
    fio::close_unit(unit);
    EXPECT_EQ(
        lines_of(dir / "occ.txt"),
        (std::vector<std::string>{" Dynamical Occupancy Correction is active on selected atom: O1",
                                  " Dynamical Occupancy Correction is active on 2 selected atoms: O1,O2",
                                  " Dynamical Occupancy Correction is active on all atoms"}));
}

TEST(ModelUtil, RankSortRemoveAndRoundTrip) {
    model_list list;
    const std::vector<std::vector<float>> values{{5, 0, 1}, {2, 3, 2}, {2, 1, 3}, {9, 4, 4}};
    for (const auto& v : values) model_array_append(list, nullptr, v);
    ASSERT_EQ(model_count(list), 4);

    atom_list atoms;
    std::array<float, 10> best{};
    select_best_model(list, 1, atoms, best);
    EXPECT_FLOAT_EQ(best[2], 2.0f);  // the first of the two smallest values(1)
    select_best_model(list, 1, atoms, best, nullptr, 2);
    EXPECT_FLOAT_EQ(best[2], 2.0f);  // model 1 has values(2) = 0 and does not take part

    model_list sorted = list;
    sort_models(sorted, -3);
    EXPECT_FLOAT_EQ(sorted(1).values[2], 4.0f);
    EXPECT_FLOAT_EQ(sorted(4).values[2], 1.0f);
    sorted = list;
    sort_models(sorted, 1, 2);  // values(2) = 0 goes behind the others
    EXPECT_FLOAT_EQ(sorted(4).values[2], 1.0f);
    EXPECT_FLOAT_EQ(sorted(3).values[0], 9.0f);

    model_list removed = list;
    remove_model(removed, 2);
    std::vector<float> third;
    for (const MODEL_TYPE& m : removed) third.push_back(m.values[2]);
    EXPECT_EQ(third, (std::vector<float>{1, 3, 4, 4}));

    const fs::path dir = zarn::testing::fresh_temp_dir("models");
    {
        fio::record_writer out;
        ASSERT_TRUE(out.open(dir / "m.bin"));
        model_write(out, list);
        ASSERT_TRUE(out.close());
    }
    model_list back;
    ERROR_TYPE error;
    {
        fio::record_reader in;
        ASSERT_TRUE(in.open(dir / "m.bin"));
        model_read(in, back, error);
    }
    ASSERT_FALSE(error.error);
    ASSERT_EQ(model_count(back), 4);
    EXPECT_FLOAT_EQ(back(4).values[0], 9.0f);
    // A section that ends after its count record.
    fs::resize_file(dir / "m.bin", 12);
    fio::record_reader in;
    ASSERT_TRUE(in.open(dir / "m.bin"));
    model_read(in, back, error);
    EXPECT_EQ(error.message, "Error on reading structure");
}
