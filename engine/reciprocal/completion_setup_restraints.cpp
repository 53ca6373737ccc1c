// Distance and angle restraints of the model refinement, built from the bond
// and angle tables of the map interpretation, and the balance of their
// weights against the observations.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/lsq.h"
#include "crystal/atom_basic.h"
#include "crystal/current_crystal.h"
#include "crystal/unit_cell.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/maincl.h"

namespace zarn {

namespace {

inline constexpr float restraints_light_z_limit = 17.0f;
inline constexpr float restraints_sigma = 0.01f;

/// Atomic number of a working atom: through its species in the job's list,
/// else its element-table entry; 0 when it has neither.
std::int32_t restraints_atomic_number(std::int32_t index) {
    const completion_state& s = completion_module();
    if (index < 1 || index > s.work_atoms.size()) return 0;
    const ATOM_TYPE& atom = s.work_atoms(index);
    const element_list& species = current_crystal().job_species;
    const std::int32_t k = atom_species_index(atom);
    if (k >= species.lower && k < species.lower + species.size()) return species(k).atomic_number;
    return atom.element_index > 0 ? atom_atomic_number(atom) : 0;
}

std::int32_t restraints_largest_species_z() {
    std::int32_t z = 0;
    for (const ELEMENT_TYPE& e : current_crystal().job_species.entries) z = std::max(z, e.atomic_number);
    return z;
}

void restraints_add(restraint_list& list, std::int32_t kind, std::initializer_list<std::int32_t> atoms,
                    float target) {
    RESTRAINT_TYPE r;
    r.kind = kind;
    r.atoms = int_array(atoms);
    r.target = target;
    r.sigma = restraints_sigma;
    insert_restraint(list, r);
}

/// Makes room for the restraint rows behind the observation rows, keeping
/// every value already there.
void restraints_size_rows(std::int32_t rows) {
    lsq_state& lsq = lsq_module();
    if (lsq.funcls_residuals.size() < rows) {
        if (!lsq.funcls_residuals.allocated()) lsq.funcls_residuals.allocate(0);
        lsq.funcls_residuals.values().resize(static_cast<std::size_t>(rows), 0.0);
    }
    if (lsq.funcls_weights.size() < rows) {
        if (!lsq.funcls_weights.allocated()) lsq.funcls_weights.allocate(0);
        lsq.funcls_weights.values().resize(static_cast<std::size_t>(rows), 0.0);
    }
}

double restraints_sum_of_squares(std::int32_t first, std::int32_t count) {
    const double_array& r = lsq_module().funcls_residuals;
    double sum = 0.0;
    for (std::int32_t i = first; i < first + count && i <= r.size(); ++i)
        if (i >= 1) sum += r(i) * r(i);
    return sum;
}

}  // namespace

void build_model_restraints() {
    completion_state& s = completion_module();
    const maincl_assembly_state& tables = maincl_module().assembly;
    const std::vector<std::int32_t>& packed = atomi_module().work_bond_pairs;
    const std::int32_t atom_count = atomi_module().work_atom_count;
    const bool sdirect = s.sdirect_running == 1;

    clear_restraints(s.work_restraints, s.restraint_class_weights);
    s.restraint_class_weights[0] = 1.0e6f;
    s.restraint_class_weights[1] = 1.0e6f;

    // Bonds: the packed pairs give the count and the neighbour counts, the
    // bond records (same order) the atoms and targets.
    std::int32_t bond_count = packed.empty() ? 0 : std::max(packed[0], 0);
    bond_count = std::min<std::int32_t>(bond_count, static_cast<std::int32_t>((packed.size() - 1) / 3));
    bond_count = std::min<std::int32_t>(bond_count, static_cast<std::int32_t>(tables.tabconn.size()));
    std::vector<std::int32_t> neighbours(static_cast<std::size_t>(std::max(atom_count, 0)) + 1, 0);
    for (std::int32_t k = 1; k <= bond_count; ++k)
        for (std::size_t e : {static_cast<std::size_t>(3 * k - 2), static_cast<std::size_t>(3 * k - 1)}) {
            const std::int32_t a = packed[e];
            if (a >= 1 && a <= atom_count) ++neighbours[static_cast<std::size_t>(a)];
        }
    auto in_model = [&](std::int32_t a) { return a >= 1 && a <= atom_count; };
    auto neighbour_count = [&](std::int32_t a) { return in_model(a) ? neighbours[static_cast<std::size_t>(a)] : 0; };

    const std::vector<maincl_angle>& angles = tables.tabang;
    std::vector<bool> excluded(angles.size(), false);
    auto triple = [&](std::size_t u) {
        return std::array<std::int32_t, 3>{static_cast<std::int32_t>(angles[u][0]),
                                           static_cast<std::int32_t>(angles[u][2]),
                                           static_cast<std::int32_t>(angles[u][4])};
    };
    if (!sdirect) {
        for (std::size_t u = 0; u < angles.size(); ++u) {
            const auto t = triple(u);
            if (neighbour_count(t[1]) >= 4 && (neighbour_count(t[0]) <= 1 || neighbour_count(t[2]) <= 1)) {
                excluded[u] = true;
            } else if (!excluded[u]) {
                for (std::size_t v = 0; v < angles.size(); ++v)
                    if (v != u && !excluded[v] && triple(v) == t) excluded[v] = true;
            }
        }
    }

    const std::int32_t zmax = restraints_largest_species_z();
    const bool light = static_cast<float>(zmax) <= restraints_light_z_limit;
    for (std::int32_t k = 1; k <= bond_count; ++k) {
        const auto& rec = tables.tabconn[static_cast<std::size_t>(k - 1)];
        const auto a1 = static_cast<std::int32_t>(rec[0]), a2 = static_cast<std::int32_t>(rec[1]);
        if (!in_model(a1) || !in_model(a2)) continue;
        if (sdirect) {
            restraints_add(s.work_restraints, 1, {a1, a2}, rec[3]);
        } else if (light || static_cast<float>(restraints_atomic_number(a1)) > restraints_light_z_limit ||
                   static_cast<float>(restraints_atomic_number(a2)) > restraints_light_z_limit) {
            restraints_add(s.work_restraints, 1, {a1, a2}, rec[2]);
        }
    }
    s.distance_restraint_count = restraint_count(s.work_restraints);

    if (light) {
        for (std::size_t u = 0; u < angles.size(); ++u) {
            if (excluded[u]) continue;
            const auto t = triple(u);
            if (!in_model(t[0]) || !in_model(t[1]) || !in_model(t[2])) continue;
            restraints_add(s.work_restraints, 2, {t[0], t[1], t[2]}, sdirect ? angles[u][5] : 120.0f);
        }
    }
    s.angle_restraint_count = restraint_count(s.work_restraints) - s.distance_restraint_count;

    if (restraint_count(s.work_restraints) <= 25) {
        s.restraint_class_weights[0] = 1.0e4f;
        s.restraint_class_weights[1] = 1.0e4f;
    }
}

void balance_restraint_weights() {
    completion_state& s = completion_module();
    const std::int32_t n_obs = std::max(s.observation_row_count, 0);
    const std::int32_t n_dist = std::max(s.distance_restraint_count, 0);
    const std::int32_t n_ang = std::max(s.angle_restraint_count, 0);
    s.restraint_class_weights[0] = 1.0f;
    s.restraint_class_weights[1] = 1.0f;
    const CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
    restraints_size_rows(n_obs + restraint_count(s.work_restraints));
    restraint_terms(s.work_atoms, cell, s.work_restraints, s.restraint_class_weights, n_obs, false);

    const auto s_obs = static_cast<float>(restraints_sum_of_squares(1, n_obs));
    const auto s_dist = static_cast<float>(restraints_sum_of_squares(n_obs + 1, n_dist));
    const auto s_ang = static_cast<float>(restraints_sum_of_squares(n_obs + n_dist + 1, n_ang));
    if (s_dist > 1.0e-20f) {
        s.restraint_class_weights[0] = s_obs / s_dist / 3.0f;
        s.secondary_restraint_weights[0] = s.restraint_class_weights[0];
    } else {
        s.restraint_class_weights[0] = s.secondary_restraint_weights[0];
    }
    if (s_ang > 1.0e-20f) {
        s.restraint_class_weights[1] = s_obs / s_ang / 3.0f;
        s.secondary_restraint_weights[1] = s.restraint_class_weights[1];
    } else {
        s.restraint_class_weights[1] = s.secondary_restraint_weights[1];
    }
    restraint_terms(s.work_atoms, cell, s.work_restraints, s.restraint_class_weights, n_obs, false);
}

}  // namespace zarn
