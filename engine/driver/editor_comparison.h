// The structure editor's comparison of two shown models: its one record of
// the last two-model comparison, which the front end's overlay table reads
// (the counts, the scalars, the pairs and the two placed atom lists).
#pragma once

#include "crystal/atom_lists.h"
#include "reciprocal/compare_struct.h"

namespace zarn {

struct editor_comparison_state {
    COMPARE_INFO_TYPE record;  // rewritten by every editor comparison
};
editor_comparison_state& editor_comparison_module();
/// Back to the empty record (the job reset).
void editor_comparison_release();

/// The figures the overlay dialog shows, in the order the editor hands them out.
struct overlay_comparison_figures {
    int pairs = 0;            // length of the pair lists
    int matches = 0;          // distinct atoms of model 2 among the pairs
    int atoms1 = 0;
    int atoms2 = 0;
    float distance_limit = 0.0f;
    float mean_distance = 0.0f;
    float rmsd = 0.0f;
    float rmsd_no_h = 0.0f;
    float phase_error = 0.0f;
    int reflections = 0;
};

/// Compares model 1 (the reference) with model 2 on the current reflections,
/// space group, cell and species with the job's wavelength and radiation;
/// writes the comparison to the listing and keeps the whole result in the
/// editor's record. A limit of 0 or less takes the default 0.6 A.
overlay_comparison_figures compare_editor_models(const atom_list& model1, const atom_list& model2,
                                                 float distance_limit);

}  // namespace zarn
