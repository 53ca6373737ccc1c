// Readiness queries of the global-optimisation dialog and the Fourier
// dialog's suggested number of peaks.
#include <gtest/gtest.h>

#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "driver/data_command.h"
#include "driver/solution_entries.h"

namespace zarn {
namespace {

TEST(SolutionEntries, ReadinessOfPhaseOne) {
    crystal_phase_release();
    EXPECT_EQ(phase_needs_symmetry_info(), 1);
    EXPECT_EQ(phase_needs_model(), 1);
    CRYSTAL_PHASE_T phase;
    phase.cell_set = true;
    phase.space_group_set = true;  // but the group is not one the library knows
    phase_array_append(crystal_phase_module().phases, phase);
    EXPECT_EQ(phase_needs_symmetry_info(), 1);
    crystal_phase_module().phases(1).space_group.defined = true;
    EXPECT_EQ(phase_needs_symmetry_info(), 0);
    EXPECT_EQ(phase_needs_model(), 1);
    crystal_phase_release();
}

TEST(SolutionEntries, FourierPeakSuggestion) {
    current_crystal_release();
    auto& cur = current_crystal();
    cur.current_space_group.n_operators = 1;
    resize_element_list(cur.job_species, 2, false);
    cur.job_species(1).atomic_number = 6;
    cur.job_species(1).cell_count = 48;
    cur.job_species(2).atomic_number = 1;
    cur.job_species(2).cell_count = 48;

    struct row {
        int radiation, ops, expected;
    };
    for (const row r : {row{0, 1, 48}, row{1, 1, 96}, row{2, 1, 96}, row{0, 4, 5}, row{0, 2, 12}}) {
        SCOPED_TRACE(r.radiation * 10 + r.ops);
        data_settings().radiation_type = r.radiation;
        cur.current_space_group.n_operators = r.ops;
        int atoms = -1, peaks = -1;
        get_fourier_defaults(&atoms, &peaks);
        EXPECT_EQ(atoms, 0);
        EXPECT_EQ(peaks, r.expected);
    }
    data_settings().radiation_type = 0;
    current_crystal_release();
}

}  // namespace
}  // namespace zarn
