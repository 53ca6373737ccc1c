// Labels of the working atoms by species.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "structure/atom_labels.h"

namespace zarn {
namespace {

TEST(SpeciesLabels, RunningNumbersPerSpeciesAndQForPeaksWithoutOne) {
    current_crystal_release();
    element_list& species = current_crystal().job_species;
    resize_element_list(species, 2, false);
    std::snprintf(species(1).symbol, sizeof species(1).symbol, "%s", "C");
    std::snprintf(species(2).symbol, sizeof species(2).symbol, "%s", "cl");
    alloc_atomi_arrays(1);
    atomi_state& w = atomi_module();
    const std::vector<int> codes{100, 0, -100, 200, 4100, 0, 105, 200};
    for (std::size_t k = 0; k < codes.size(); ++k) w.work_element_code[k] = codes[k];
    w.work_label[8] = "keep";
    label_atoms_by_species(1, 8);
    const std::vector<std::string> want{"C1", "Q1", "C2", "Cl1", "2", "Q3", "C3", "Cl2"};
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(w.work_label[k], want[k]) << k;
    EXPECT_EQ(w.work_label[8], "keep");
    // A range counts from 1 again.
    label_atoms_by_species(4, 5);
    EXPECT_EQ(w.work_label[3], "Cl1");
    EXPECT_EQ(w.work_label[4], "1");
}

}  // namespace
}  // namespace zarn
