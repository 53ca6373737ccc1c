// Refinement strategies of element groups and their descriptions, atom
// refinement flags through constraints, the site-symmetry fixing of
// coordinates and the atom block of the parameter numbering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/lsq.h"
#include "common/crystal_tables.h"
#include "crystal/elements.h"
#include "crystal/unit_cell.h"
#include "pattern/refinement/refinement_flags.h"
#include "pattern/refinement/rietveld_model.h"
#include "pattern/refinement/setref.h"

namespace zarn {
namespace {

atom_list strategy_test_atoms(const std::vector<std::string>& symbols) {
    atom_list atoms;
    atoms.allocate(static_cast<std::int32_t>(symbols.size()));
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        atoms[i].element_index = element_index_of_symbol(symbols[i]);
        atoms[i].set_label(symbols[i] + std::to_string(i + 1));
    }
    return atoms;
}

class RefinementStrategies : public ::testing::Test {
protected:
    void SetUp() override { testing::load_support_tables(); }
};

TEST_F(RefinementStrategies, ElementGroupsGiveTheirStages) {
    struct group_case {
        std::string text;
        std::vector<std::string> symbols;
        int radiation;
        std::vector<std::string> texts;            // stage texts
        std::vector<std::vector<std::int32_t>> z;  // their element lists
    };
    const std::vector<group_case> cases = {
        {"XYZB@Fe Cl", {"C"}, 0, {}, {}},  // not a group word
        {"XYZB@", {"C"}, 0, {"XYZB@"}, {{}}},
        {"XYZB", {"C"}, 0, {"XYZB"}, {{}}},
        {"B@HEAVY", {"C", "H", "N", "O"}, 0, {}, {}},
        {"XYZ@SEQ", {"C", "Br", "H", "C"}, 0, {"XYZ", "XYZ"}, {{35}, {6}}},
        {"XYZ@SEQ", {"C", "Br", "H"}, 1, {"XYZ", "XYZ", "XYZ"}, {{35}, {6}, {1}}},
        {"XYZ@LIGHT", {"Si", "O", "H"}, 0, {"XYZ"}, {{8, 14}}},
        {"XYZ@HEAVY", {"Fe", "O", "Cu"}, 0, {"XYZ"}, {{26, 29}}},
        {"XYZB@heavy", {"Fe"}, 0, {}, {}},
    };
    for (const group_case& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.radiation));
        REFINEMENT_STRATEGY_TYPE strategy;
        strategy_heavy_light(strategy, c.text, strategy_test_atoms(c.symbols), c.radiation);
        ASSERT_EQ(strategy_stage_count(strategy), static_cast<std::int32_t>(c.texts.size()));
        for (std::size_t k = 0; k < c.texts.size(); ++k) {
            EXPECT_EQ(strategy.stages[k].stage_text, c.texts[k].substr(0, c.texts[k].find('@')));
            EXPECT_EQ(strategy.stages[k].stage_elements, c.z[k]);
        }
        strategy_clear(strategy);
        EXPECT_EQ(strategy_stage_count(strategy), 0);
    }
}

TEST_F(RefinementStrategies, AddedStageTakesTheElementSymbolsAfterTheAt) {
    REFINEMENT_STRATEGY_TYPE strategy;
    strategy_add_stage(strategy, "XYZB@Fe Cl");
    strategy_add_stage(strategy, "B @Fe Xx");
    strategy_add_stage(strategy, "XYZB");
    ASSERT_EQ(strategy_stage_count(strategy), 3);
    EXPECT_EQ(strategy.stages[0].stage_text, "XYZB");
    EXPECT_EQ(strategy.stages[0].stage_elements, (std::vector<std::int32_t>{26, 17}));
    EXPECT_EQ(strategy.stages[1].stage_text, "B");
    EXPECT_EQ(strategy.stages[1].stage_elements, (std::vector<std::int32_t>{26}));
    EXPECT_TRUE(strategy.stages[2].stage_elements.empty());
}

TEST_F(RefinementStrategies, StageDescriptions) {
    const std::vector<std::pair<REFINEMENT_STAGE_TYPE, std::string>> cases = {
        {{"ALLP", {}, {}, -1}, "All parameters"},
        {{"XYZB", {26, 29}, {}, -1}, "X,Y,Z,B for Fe, Cu"},
        {{"XYZ B", {}, {}, -1}, "X,Y,Z,B"},
        {{"scale cell", {}, {}, -1}, "scale,cell"},
        {{"XYZ backgroundterms", {}, {}, -1}, "X,Y,Z,background"},
    };
    for (const auto& [stage, text] : cases) EXPECT_EQ(stage_describe(stage), text) << stage.stage_text;
}

TEST_F(RefinementStrategies, FlagsGoThroughConstraintsAndKeepFixedWords) {
    atom_list atoms = strategy_test_atoms({"C", "O", "N"});
    atoms(1).param_codes = {-1, 5, 0, 0, -1};
    atoms(3).param_codes = {1, 1, 1, 1, 1};
    constraint_list constraints;
    constraints.allocate(1);
    CONSTRAINT_TYPE& c = constraints(1);
    c.kind = 1;
    c.param_codes = int_array{4, 4};
    c.atom_indices = int_array{2, 3};
    c.coefficients = real_array{1.0f, 1.0f};
    c.term_count = 2;
    c.parameter_count = 1;
    const CELL_TYPE cell = cell_from_parameters({5, 5, 5, 90, 90, 90});
    const SPACEG_TYPE group = testing::library_group("P 1");
    set_atom_refinement_flags(atoms, cell, group, constraints, "XYZBO", 0);
    EXPECT_EQ(atoms(1).param_codes, (std::array<std::int32_t, 5>{-1, 0, 0, 0, -1}));
    EXPECT_EQ(atoms(3).param_codes, (std::array<std::int32_t, 5>{0, 0, 0, 0, 0}));
    // "b" switches the constraint on; the constrained words stay 0.
    set_atom_refinement_flags(atoms, cell, group, constraints, "xyzb", 1);
    EXPECT_EQ(c.active, 1);
    EXPECT_EQ(atoms(2).param_codes, (std::array<std::int32_t, 5>{1, 1, 1, 0, 0}));
    EXPECT_EQ(atoms(1).param_codes, (std::array<std::int32_t, 5>{-1, 1, 1, 1, -1}));
    EXPECT_EQ(count_constraint_parameters(constraints), 1);
    // An element list limits the atoms; an empty one changes none.
    const std::vector<std::int32_t> oxygen = {8}, none;
    set_atom_refinement_flags(atoms, cell, group, constraints, "O", 1, &oxygen);
    EXPECT_EQ(atoms(2).param_codes[4], 1);
    EXPECT_EQ(atoms(1).param_codes[4], -1);
    EXPECT_EQ(atoms(3).param_codes[4], 0);
    set_atom_refinement_flags(atoms, cell, group, constraints, "X", 0, &none);
    EXPECT_EQ(atoms(2).param_codes[0], 1);
    // A kind-2 constraint with a fixed term is not switched on; off it lowers the words.
    c.kind = 2;
    c.param_codes = int_array{1, 1};
    c.atom_indices = int_array{1, 2};
    c.active = 0;
    set_constraint_active(c, atoms, 1);
    EXPECT_EQ(c.active, 0);
    EXPECT_EQ(atoms(2).param_codes[0], 1);
    c.active = 4;
    set_constraint_active(c, atoms, 0);
    EXPECT_EQ(c.active, 0);
    EXPECT_EQ(atoms(1).param_codes[0], -1);
    EXPECT_EQ(atoms(2).param_codes[0], 0);
}

TEST_F(RefinementStrategies, SiteSymmetryFixesCoordinatesAndThePolarOrigin) {
    // PbSO4 (P n m a): Pb on the mirror at y = 1/4, O3 in a general position.
    atom_list atoms = strategy_test_atoms({"Pb", "O"});
    atoms(1).x = 0.1882f, atoms(1).y = 0.25f, atoms(1).z = 0.167f;
    atoms(2).x = 0.085f, atoms(2).y = 0.026f, atoms(2).z = 0.806f;
    atoms(1).param_codes = {-1, 0, 1, -1, 0};
    const CELL_TYPE cell = cell_from_parameters({8.48f, 5.398f, 6.958f, 90, 90, 90});
    apply_site_symmetry_codes(atoms, testing::library_group("P n m a"), cell);
    EXPECT_EQ(atoms(1).param_codes, (std::array<std::int32_t, 5>{0, -1, 1, -1, 0}));
    EXPECT_EQ(atoms(2).param_codes, (std::array<std::int32_t, 5>{0, 0, 0, 0, 0}));
    // P 1 21 1 is polar along b: only the first atom's y fixes the origin.
    atom_list polar = strategy_test_atoms({"C", "C"});
    polar(1).x = 0.1f, polar(1).y = 0.2f, polar(1).z = 0.3f;
    polar(2).x = 0.3f, polar(2).y = 0.1f, polar(2).z = 0.7f;
    apply_site_symmetry_codes(polar, testing::library_group("P 1 21 1"),
                              cell_from_parameters({5, 6, 7, 90, 100, 90}));
    EXPECT_EQ(polar(1).param_codes, (std::array<std::int32_t, 5>{0, -1, 0, 0, 0}));
    EXPECT_EQ(polar(2).param_codes, (std::array<std::int32_t, 5>{0, 0, 0, 0, 0}));
}

TEST_F(RefinementStrategies, AtomParametersAreNumberedWithNamesValuesAndScales) {
    atom_list atoms = strategy_test_atoms({"C", "O", "C"});
    atoms(3).set_label("C2");
    atoms(1).param_codes = {1, 0, -1, 0, 0};
    atoms(3).param_codes = {0, 1, 0, 1, 1};
    atoms(3).y = 0.375f, atoms(3).b_iso = 2.5f, atoms(3).occupancy = 0.75f;
    reflection_list reflections;
    reflections.allocate(2);
    reflections(1).stol2 = 0.1f, reflections(2).stol2 = 0.25f;
    constraint_list none;
    allocate_lsq(1, 6, 10);
    std::int32_t count = 2;
    number_atom_parameters(atoms, reflections, none, count);
    const lsq_state& lsq = lsq_module();
    EXPECT_EQ(count, 6);
    EXPECT_EQ(atoms(1).param_codes, (std::array<std::int32_t, 5>{3, 0, -1, 0, 0}));
    EXPECT_EQ(atoms(3).param_codes, (std::array<std::int32_t, 5>{0, 4, 0, 5, 6}));
    EXPECT_EQ(lsq.lsq_param_names(4).substr(0, 8), "y3 (C2) ");
    EXPECT_EQ(lsq.lsq_param_names(6).substr(0, 12), "occ.3 (C2)  ");
    EXPECT_EQ(lsq.lsq_params(4), 0.375);
    EXPECT_EQ(lsq.lsq_params(5), 2.5);
    EXPECT_EQ(lsq.lsq_param_scale(4), 10.0);
    EXPECT_EQ(lsq.lsq_param_scale(5), static_cast<double>(35.0f / 0.25f));
    EXPECT_EQ(lsq.lsq_param_scale(6), 1.0);
    allocate_lsq(0, 0, 0);
}

}  // namespace
}  // namespace zarn
