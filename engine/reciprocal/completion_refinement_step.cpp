// The restrained refinement step of structure completion: the model is
// refined stage by stage (coordinates, then coordinates and displacement
// factors), and atoms that came too close to another or drifted far outside
// the cell are removed afterwards.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/lsq.h"
#include "base/number_text.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/current_crystal.h"
#include "crystal/unit_cell.h"
#include "pattern/refinement/refinement_flags.h"
#include "pattern/refinement/rietveld_model.h"
#include "reciprocal/completion_refinement.h"
#include "reciprocal/completion_refinement_internal.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/model_publishing.h"
#include "structure/bond_search.h"

namespace zarn {

void build_strategy_xyz_then_xyzb(std::int32_t /*mode*/, REFINEMENT_STRATEGY_TYPE& strategy, const atom_list& atoms,
                                  std::int32_t radiation) {
    strategy_heavy_light(strategy, "XYZ", atoms, radiation);
    strategy_heavy_light(strategy, "XYZB", atoms, radiation);
}

void build_strategy_xyzb(std::int32_t /*mode*/, REFINEMENT_STRATEGY_TYPE& strategy, const atom_list& atoms,
                         std::int32_t radiation) {
    strategy_heavy_light(strategy, "XYZB", atoms, radiation);
}

void mark_distant_atoms(const atom_list& atoms, std::span<std::int32_t> marks) {
    const std::size_t n = std::min(static_cast<std::size_t>(atoms.size()), marks.size());
    for (std::size_t i = 0; i < n; ++i) {
        const ATOM_TYPE& a = atoms[i];
        if (std::fabs(a.x) > 3.0f || std::fabs(a.y) > 3.0f || std::fabs(a.z) > 3.0f) marks[i] = 1;
    }
}

namespace {

/// Refined atomic parameters: words > 0 and the active constraints' parameters.
std::int32_t refinement_step_atom_parameters(const completion_state& s) {
    std::int32_t a = 0;
    for (const ATOM_TYPE& atom : s.work_atoms)
        for (std::int32_t w : atom.param_codes)
            if (w > 0) ++a;
    return a + count_constraint_parameters(s.work_constraints);
}

/// One minimisation of the stage's parameters; restart is raised when a
/// displacement factor had to be taken out.
void refinement_step_minimise(std::int32_t restraints, std::int32_t& status, std::int32_t& restart) {
    completion_state& s = completion_module();
    lsq_state& lsq = lsq_module();
    clear_constraints(s.work_constraints);
    std::int32_t n = s.scale.index >= 1 ? 1 : 0;
    const std::int32_t a = refinement_step_atom_parameters(s);
    completion_set_atoms_refined(a >= 1);
    n += a;
    const std::int32_t m = s.observation_row_count + restraints;
    allocate_lsq(1, n, m);
    if (lsq.funcls_residuals.size() != m) {
        allocate_funcls(1, m);
        compute_observation_weights();
    }
    // Every parameter's scaling is 1 unless the numbering gives it another.
    for (double& v : lsq.lsq_param_scale) v = 1.0;
    std::int32_t count = 0;
    if (s.scale.index >= 1) {
        lsq.lsq_params(1) = s.scale.value;
        std::string name = s.scale.name;
        name.resize(LSQ_NAME_LENGTH, ' ');
        lsq.lsq_param_names.put(1, name);
        s.scale.index = 1;
        count = 1;
    }
    if (completion_atoms_refined())
        number_atom_parameters(s.work_atoms, s.work_reflections, s.work_constraints, count);
    solve_model_least_squares(m, n, status, restart);
    allocate_lsq(0, 0, 0);
}

}  // namespace

void run_refinement_step(std::int32_t& status, bool assemble) {
    completion_state& s = completion_module();
    current_crystal_state& cc = current_crystal();
    const SPACEG_TYPE& group = cc.current_space_group;
    s.stage_count = 0;
    status = 0;
    const std::int32_t restraints = restraint_count(s.work_restraints);
    clear_constraints(s.work_constraints);
    REFINEMENT_STRATEGY_TYPE strategy;
    strategy_clear(strategy);
    const std::int32_t radiation = job_radiation_type();
    if (restraints == 0)
        build_strategy_xyz_then_xyzb(2, strategy, s.work_atoms, radiation);
    else
        build_strategy_xyzb(3, strategy, s.work_atoms, radiation);
    s.stage_count = strategy_stage_count(strategy);
    CELL_TYPE cell = cell_from_parameters(cc.current_cell);
    s.current_stage = 1;
    while (s.current_stage <= s.stage_count) {
        const REFINEMENT_STAGE_TYPE& stage = strategy.stages[static_cast<std::size_t>(s.current_stage - 1)];
        set_site_multiplicities(s.work_atoms, group, cell, false);
        completion_set_atoms_refined(false);
        set_atom_refinement_flags(s.work_atoms, cell, group, s.work_constraints, "XYZBO", 0);
        set_constraints_active(s.work_constraints, s.work_atoms, 0);
        build_automatic_constraints(s.work_atoms, s.work_bonds, s.work_constraints, group, cell, radiation == 0,
                                    1.2f, 1, cc.job_species, radiation);
        set_atom_refinement_flags(s.work_atoms, cell, group, s.work_constraints, stage.stage_text, 1,
                                  stage.stage_elements.empty() ? nullptr : &stage.stage_elements);
        dm_info_row("Refinement Step:" + int_to_text(s.current_stage) + "/" + int_to_text(s.stage_count) + " (" +
                        stage_describe(stage) + ")",
                    4, 0);
        s.scale.index = 1;
        // Each restart has one displacement factor fewer; a restart that
        // took nothing out would repeat the same minimisation for ever.
        std::int32_t restart = 0, previous = std::numeric_limits<std::int32_t>::max();
        do {
            const std::int32_t refined = refinement_step_atom_parameters(s);
            if (refined >= previous) break;
            previous = refined;
            refinement_step_minimise(restraints, status, restart);
        } while (status <= 0 && restart != 0);
        cell = cell_from_parameters(cc.current_cell);
        search_bonds_options options;
        options.check_angles = true;
        options.regroup = assemble;
        search_bonds(s.work_atoms, &s.work_bonds, cell, group, options);
        if (dm_gui_present()) {
            MODEL_TYPE model;
            model.bonds = s.work_bonds;
            publish_current_structure(s.work_atoms, model);
        }
        copy_atoms_to_work_list(s.work_atoms);
        if (status > 0) break;
        ++s.current_stage;
    }
    std::vector<std::int32_t> marks(static_cast<std::size_t>(s.work_atoms.size()), 0);
    check_critical_distances(s.work_atoms, marks, std::nullopt, 0);
    mark_distant_atoms(s.work_atoms, marks);
    discard_marked_atoms(marks);
}

}  // namespace zarn
