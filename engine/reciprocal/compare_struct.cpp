// Comparison of structure models: reference comparison, two-model comparison,
// superposition. See compare_struct.h.
#include "reciprocal/compare_struct.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/bragg.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"
#include "crystal/molecular_geometry.h"
#include "crystal/spginfom.h"
#include "crystal/structure_factors.h"
#include "crystal/unit_cell.h"
#include "directspace/fragment_assembly.h"
#include "reciprocal/phase_error.h"
#include "structure/bond_search.h"

namespace zarn {

compare_struct_state& compare_struct_module() {
    static compare_struct_state state;
    return state;
}

void compare_struct_release() {
    compare_struct_module() = compare_struct_state{};
}

std::array<float, 7> origin_search_result() {
    const phase_error_state& pe = phase_error_module();
    return {pe.best_origin_shift[0], pe.best_origin_shift[1], pe.best_origin_shift[2], pe.best_origin_sign,
            pe.other_sign_shift[0],  pe.other_sign_shift[1],  pe.other_sign_shift[2]};
}

namespace {

constexpr float cmp_largest_real = 3.4028235e38f;

/// No phase comparison could be made: zero shifts, sign +1, no error.
void cmp_clear_origin_result(bool with_error) {
    phase_error_state& pe = phase_error_module();
    pe.best_origin_shift = {0.0f, 0.0f, 0.0f};
    pe.other_sign_shift = {0.0f, 0.0f, 0.0f};
    pe.best_origin_sign = 1.0f;
    if (with_error) pe.mean_phase_error = 0.0f;
}

/// Runs the phase comparison on h, k, l and two phase sets with unit weights.
void cmp_run_phase_comparison(int label, const reflection_list& list, const std::vector<std::int32_t>& first,
                              const std::vector<std::int32_t>& second, int count) {
    const int n = list.size();
    std::vector<std::int32_t> hkl(static_cast<std::size_t>(3 * n));
    for (int i = 0; i < n; ++i) {
        hkl[static_cast<std::size_t>(3 * i)] = list[static_cast<std::size_t>(i)].h;
        hkl[static_cast<std::size_t>(3 * i + 1)] = list[static_cast<std::size_t>(i)].k;
        hkl[static_cast<std::size_t>(3 * i + 2)] = list[static_cast<std::size_t>(i)].l;
    }
    const std::vector<float> weights(static_cast<std::size_t>(n), 1.0f);
    phase_error_best_origin(label, hkl.data(), first.data(), second.data(), std::clamp(count, 0, n), 0,
                            weights.data(), 0);
}

/// A shifted (sign > 0: p - t) or inverted (-(p + t)) copy of a position.
void cmp_move_by_origin(ATOM_TYPE& a, const std::array<float, 3>& t, float sign) {
    if (sign > 0.0f) {
        a.x -= t[0], a.y -= t[1], a.z -= t[2];
    } else {
        a.x = -(a.x + t[0]), a.y = -(a.y + t[1]), a.z = -(a.z + t[2]);
    }
}

/// The first 8 characters of the blank-padded 16-character label.
std::string cmp_label8(const ATOM_TYPE& a) {
    std::string s = a.label.substr(0, std::min<std::size_t>(8, a.label.size()));
    s.resize(8, ' ');
    return s;
}

std::string cmp_application_name() {
    std::string name, version;
    application_name_version(name, version);
    return name;
}

/// Reflections for a comparison: a copy of the list, else the reflections to
/// d = 1.7 A at the wavelength; the count is 0 when none can be made.
int cmp_reflections_for(const reflection_list& given, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                        float wavelength, reflection_list& out) {
    if (given.size() > 0) {
        reflection_list_assign(out, given);
        return out.size();
    }
    const float top = two_theta_from_d(1.7f, wavelength);
    if (!(top > 0.0f) || !(wavelength > 0.0f)) return 0;
    std::int32_t count = 0;
    std::array<std::int32_t, 3> index_max{};
    const float wl[1] = {wavelength};
    generate_reflections(0.0f, top, cell.cell_parameters(), group, wl, out, count, index_max);
    return std::max(count, 0);
}

/// Structure factors of both models on L1 and a copy L2, then the phase comparison.
void cmp_compare_models_phases(reflection_list& l1, const atom_list& atoms1, const atom_list& atoms2,
                               const SPACEG_TYPE& group, const element_list& species, int radiation,
                               bool sf_switch) {
    reflection_list l2;
    reflection_list_assign(l2, l1);
    structure_factors_of_model(l1, atoms1, group, species, radiation, sf_switch);
    structure_factors_of_model(l2, atoms2, group, species, radiation, sf_switch);
    compare_phase_sets(l1, l2);
}

}  // namespace

void compare_phase_sets(reflection_list& list1, reflection_list& list2) {
    const int n = list1.size();
    std::vector<std::int32_t> p1(static_cast<std::size_t>(n)), p2(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        p1[static_cast<std::size_t>(i)] = list1[static_cast<std::size_t>(i)].phase_calc;
        if (i < list2.size()) p2[static_cast<std::size_t>(i)] = list2[static_cast<std::size_t>(i)].phase_calc;
    }
    cmp_run_phase_comparison(1, list1, p1, p2, n);
}

// ---------------------------------------------------------------------------
// Comparison with the reference model
// ---------------------------------------------------------------------------

void compare_with_reference_structure(int report_mode, const atom_list& atoms,
                                      const reflection_list& reflections, std::int32_t n_reflections,
                                      const CELL_TYPE& cell, const SPACEG_TYPE& group, int unit,
                                      const atom_list& model_atoms) {
    compare_struct_state& st = compare_struct_module();
    const std::int32_t n_own = atom_count(atoms);
    if (n_own == 0) return;
    atom_list w;
    copy_atom_list(w, atoms);
    cmp_clear_origin_result(false);

    if (report_mode != 99 && reflections.size() > 0) {
        const int n = reflections.size();
        std::vector<std::int32_t> reference(static_cast<std::size_t>(n)),
            current(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            reference[static_cast<std::size_t>(i)] = reflections[static_cast<std::size_t>(i)].phase_ref;
            current[static_cast<std::size_t>(i)] = reflections[static_cast<std::size_t>(i)].phase_calc;
        }
        cmp_run_phase_comparison(4321, reflections, reference, current, n_reflections);
    }
    const phase_error_state& pe = phase_error_module();
    for (ATOM_TYPE& a : w) cmp_move_by_origin(a, pe.best_origin_shift, pe.best_origin_sign);

    const std::int32_t n_model = atom_count(model_atoms);
    std::vector<float> nearest(static_cast<std::size_t>(n_model), -1.0f);
    st.matched_model_atom.assign(static_cast<std::size_t>(n_own), 0);
    st.matched_distance.resize(static_cast<std::size_t>(n_own));
    const mat3f& g = cell.cell_metric_tensor();
    const int n_ops = std::clamp(group.n_operators, 1, SPG_MAX_OPERATORS);
    double sum = 0.0;
    int matches = 0;
    for (std::int32_t i = 1; i <= n_model; ++i) {
        const vec3 p = atom_position(model_atoms(i));
        float near = 9999.0f, best = 9999.0f;
        std::int32_t bestj = 0;
        vec3 qbest{};
        for (std::int32_t j = 1; j <= n_own; ++j) {
            if (st.matched_model_atom[static_cast<std::size_t>(j - 1)] != 0) continue;
            for (int s = 0; s < n_ops; ++s) {
                const vec3 q = group.n_operators > 0
                                   ? apply_symmetry_operator(atom_position(w(j)),
                                                             group.operators[static_cast<std::size_t>(s)])
                                   : atom_position(w(j));
                float d = 0.0f;
                vec3 v{};
                min_image_distance_with_shift(p, q, g, d, v);
                if (d < near) {
                    near = d;
                    nearest[static_cast<std::size_t>(i - 1)] = d;
                }
                if (d < best && d < st.cmp_distance_limit) {
                    best = d;
                    bestj = j;
                    qbest = q;
                }
            }
        }
        if (bestj == 0) continue;
        st.matched_model_atom[static_cast<std::size_t>(bestj - 1)] = i;
        st.matched_distance[static_cast<std::size_t>(bestj - 1)] = best;
        // The matched atom goes to the lattice image (within two cells) nearest its reference atom.
        float closest = 9999.0f;
        vec3 placed = qbest;
        for (int a = -2; a <= 2; ++a)
            for (int b = -2; b <= 2; ++b)
                for (int c = -2; c <= 2; ++c) {
                    const vec3 t{qbest[0] + static_cast<float>(a), qbest[1] + static_cast<float>(b),
                                 qbest[2] + static_cast<float>(c)};
                    const float d = metric_distance(t, p, g);
                    if (d < closest) {
                        closest = d;
                        placed = t;
                    }
                }
        w(bestj).x = placed[0], w(bestj).y = placed[1], w(bestj).z = placed[2];
        sum += best;
        ++matches;
    }

    // RMSD over the reference atoms that had a candidate; none (an empty
    // reference, or every compared atom taken) gives 0.
    double sq = 0.0;
    int counted = 0;
    for (float d : nearest)
        if (d >= 0.0f) {
            sq += static_cast<double>(d) * d;
            ++counted;
        }
    const float rmsd = counted > 0 ? static_cast<float>(std::sqrt(sq / counted)) : 0.0f;
    const float mean = matches > 0 ? static_cast<float>(sum / matches) : 0.0f;
    st.cmp_rmsd = rmsd;

    const std::string app = cmp_application_name();
    if (report_mode >= 0) {
        const std::string sign = pe.best_origin_sign > 0.0f ? "+" : "-";
        fio::write_line(unit, fio::format("(A,A,I6)", {app, " coordinates: ", n_own}));
        fio::write_line(unit, fio::format("(A,I6)", {"Model coordinates:", n_model}));
        fio::write_line(unit, fio::format("(A,I6)", {"Matches found:    ", matches}));
        fio::write_line(unit, fio::format("(A,3F6.3,A,A1)", {"Shift applied:    ", pe.best_origin_shift[0],
                                                             pe.best_origin_shift[1], pe.best_origin_shift[2],
                                                             "  Sign is ", sign}));
        fio::write_line(unit,
                        fio::format("(A,F6.3,A,I8,A)", {"Mean Phase Error: ", pe.mean_phase_error, " using ",
                                                        pe.phase_error_count, " reflections"}));
        fio::write_line(unit, fio::format("(A,F6.3)", {"Distance limit:   ", st.cmp_distance_limit}));
        fio::write_line(unit, fio::format("(A,F6.3)", {"<Dist>:           ", mean}));
        fio::write_line(unit, fio::format("(A,F6.3)", {"RMSD:             ", rmsd}));
    }
    st.cmp_model_atoms = static_cast<float>(n_model);
    st.cmp_own_atoms = static_cast<float>(n_own);
    st.cmp_matches = static_cast<float>(matches);
    st.cmp_mean_distance = mean;

    if (report_mode > 0 && matches > 0) {
        if (report_mode == 2)
            fio::write_line(
                unit,
                "  --- " + app + " peaks ---------              ------ publ. coord. -------    distance");
        else
            fio::write_line(unit, "----- " + app + " -----    Distance  --- Model coordinates ---");
        for (std::int32_t j = 1; j <= n_own; ++j) {
            const std::int32_t i = st.matched_model_atom[static_cast<std::size_t>(j - 1)];
            if (i == 0) continue;
            const ATOM_TYPE& a = w(j);
            const ATOM_TYPE& r = model_atoms(i);
            const float d = st.matched_distance[static_cast<std::size_t>(j - 1)];
            if (report_mode == 2)
                fio::write_line(
                    unit, fio::format("(I6,2X,3F6.3,F10.0,3X,A8,I6,2X,3F6.3,F10.5)",
                                      {j, a.x, a.y, a.z, a.height, cmp_label8(r), i, r.x, r.y, r.z, d}));
            else
                fio::write_line(unit, fio::format("(A8,3F7.3,F10.5,2X,3F7.3,3X,A)",
                                                  {cmp_label8(a), a.x, a.y, a.z, d, r.x, r.y, r.z, r.label}));
        }
    }
}

// ---------------------------------------------------------------------------
// Two-model comparison
// ---------------------------------------------------------------------------

void compare_two_models(const atom_list& atoms1, const atom_list& atoms2, const reflection_list& reflections,
                        const SPACEG_TYPE& group, const CELL_TYPE& cell, const element_list& species,
                        float wavelength, int radiation, bool sf_switch, std::optional<float> distance_limit,
                        int unit, COMPARE_INFO_TYPE* result) {
    if (result) *result = COMPARE_INFO_TYPE{};
    const std::int32_t count1 = atom_count(atoms1), count2 = atom_count(atoms2);
    if (count1 == 0 || count2 == 0) return;

    COMPARE_INFO_TYPE j;
    j.pair_atom1.assign(static_cast<std::size_t>(count1), 0);
    j.pair_atom2.assign(static_cast<std::size_t>(count1), 0);
    j.pair_distance.assign(static_cast<std::size_t>(count1), 0.0f);
    copy_atom_list(j.atoms2, atoms2);
    copy_atom_list(j.atoms1, atoms1);

    reflection_list l1;
    const int e = cmp_reflections_for(reflections, cell, group, wavelength, l1);
    if (e > 0) {
        cmp_compare_models_phases(l1, atoms1, atoms2, group, species, radiation, sf_switch);
    } else {
        cmp_clear_origin_result(true);
    }
    const phase_error_state& pe = phase_error_module();
    j.shift = pe.best_origin_shift;
    j.sign = pe.best_origin_sign;
    j.phase_error = e > 0 ? pe.mean_phase_error : 0.0f;
    j.n_reflections = e;
    // Model 1 is brought onto model 2. The phase comparison finds the shift s
    // with phases2 = sign * (phases1 + 360 h.s): model 2 is model 1 moved by
    // +s, or inverted to -(x + s).
    for (ATOM_TYPE& a : j.atoms1) {
        if (j.sign > 0.0f)
            a.x += j.shift[0], a.y += j.shift[1], a.z += j.shift[2];
        else
            cmp_move_by_origin(a, j.shift, j.sign);
    }

    j.distance_limit = distance_limit.value_or(COMPARE_DEFAULT_LIMIT);
    std::vector<std::int32_t> taken(static_cast<std::size_t>(count2), 0);
    std::vector<float> closest(static_cast<std::size_t>(count1), cmp_largest_real);
    int with_candidate = 0, heavy_with_candidate = 0;
    const mat3f& g = cell.cell_metric_tensor();
    const int n_ops = std::clamp(group.n_operators, 1, SPG_MAX_OPERATORS);
    std::vector<vec3> e_pos(static_cast<std::size_t>(n_ops));
    for (std::int32_t k = 1; k <= count1; ++k) {
        const vec3 p = atom_position(j.atoms1(k));
        for (int s = 0; s < n_ops; ++s)
            e_pos[static_cast<std::size_t>(s)] =
                group.n_operators > 0
                    ? apply_symmetry_operator(p, group.operators[static_cast<std::size_t>(s)])
                    : p;
        float best = cmp_largest_real;
        std::int32_t bestj = 0;
        vec3 vbest{};
        bool found = false;
        float& ck = closest[static_cast<std::size_t>(k - 1)];
        for (std::int32_t jj = 1; jj <= count2; ++jj) {
            if (taken[static_cast<std::size_t>(jj - 1)] != 0) continue;
            const vec3 q = atom_position(atoms2(jj));
            for (int s = 0; s < n_ops; ++s) {
                float d = 0.0f;
                vec3 v{};
                min_image_distance_with_shift(q, e_pos[static_cast<std::size_t>(s)], g, d, v);
                if (d < ck) {
                    ck = d;
                    found = true;
                }
                if (d < best && d < j.distance_limit) {
                    best = d;
                    bestj = jj;
                    vbest = v;
                }
            }
        }
        if (found) {
            ++with_candidate;
            if (atom_atomic_number(atoms1(k)) != 1) ++heavy_with_candidate;
        } else {
            ck = 0.0f;
        }
        if (bestj > 0) {
            const std::size_t p_at = static_cast<std::size_t>(j.n_pairs);
            ++j.n_pairs;
            j.pair_atom1[p_at] = k;
            j.pair_atom2[p_at] = bestj;
            j.pair_distance[p_at] = best;
            const vec3 q = atom_position(atoms2(bestj));
            j.atoms1(k).x = q[0] + vbest[0], j.atoms1(k).y = q[1] + vbest[1], j.atoms1(k).z = q[2] + vbest[2];
            ++j.n_matches;
            taken[static_cast<std::size_t>(bestj - 1)] = k;
        }
    }

    // Mean squares over the atoms that had a candidate (0 / 0 gives 0).
    double all = 0.0, heavy = 0.0;
    for (std::int32_t k = 1; k <= count1; ++k) {
        const double c = closest[static_cast<std::size_t>(k - 1)];
        all += c * c;
        if (atom_atomic_number(atoms1(k)) != 1) heavy += c * c;
    }
    j.rmsd = with_candidate > 0 ? static_cast<float>(std::sqrt(all / with_candidate)) : 0.0f;
    if (has_hydrogen(atoms1))
        j.rmsd_no_h =
            heavy_with_candidate < 1 ? 0.0f : static_cast<float>(std::sqrt(heavy / heavy_with_candidate));
    else
        j.rmsd_no_h = -j.rmsd;
    if (j.n_matches > 0) {
        double s = 0.0;
        for (int p = 0; p < j.n_matches; ++p) s += j.pair_distance[static_cast<std::size_t>(p)];
        j.mean_distance = static_cast<float>(s / j.n_matches);
    }

    if (unit > 0) {
        fio::write_line(unit, fio::format("(A,I0)", {"Atoms in model1:      ", count1}));
        fio::write_line(unit, fio::format("(A,I0)", {"Atoms in model2:      ", count2}));
        fio::write_line(unit, fio::format("(A,I0)", {"Matches found:        ", j.n_matches}));
        fio::write_line(
            unit, fio::format("(A,3F10.3,A)", {"Shift applied:        ", j.shift[0], j.shift[1], j.shift[2],
                                               j.sign > 0.0f ? " Sign is +" : " Sign is -"}));
        fio::write_line(unit, fio::format("(A,F0.3,A,I0,A)", {"Mean Phase Error:     ", j.phase_error,
                                                              " using ", j.n_reflections, " reflections"}));
        fio::write_line(unit, fio::format("(A,F0.3)", {"Distance limit:       ", j.distance_limit}));
        fio::write_line(unit, fio::format("(A,F0.3)", {"<Dist>                ", j.mean_distance}));
        fio::write_line(unit, std::string(14, '-') + " Model 1 " + std::string(15, '-') +
                                  "     Distance    " + std::string(10, '-') + " Model 2 " +
                                  std::string(10, '-'));
        for (int p = 0; p < j.n_matches; ++p) {
            const ATOM_TYPE& a = j.atoms1(j.pair_atom1[static_cast<std::size_t>(p)]);
            const ATOM_TYPE& b = j.atoms2(j.pair_atom2[static_cast<std::size_t>(p)]);
            fio::write_line(
                unit, fio::format("(A8,3F10.3,F12.5,3F10.3,2X,A8)",
                                  {cmp_label8(a), a.x, a.y, a.z, j.pair_distance[static_cast<std::size_t>(p)],
                                   b.x, b.y, b.z, cmp_label8(b)}));
        }
    }
    if (result) *result = std::move(j);
}

// ---------------------------------------------------------------------------
// Superposition
// ---------------------------------------------------------------------------

void superpose_model(const atom_list& atoms1, const bond_list& bonds1, atom_list& atoms2, bond_list& bonds2,
                     const CELL_TYPE& cell, const SPACEG_TYPE& group,
                     const std::optional<std::array<float, 7>>& search_result, bool clear_dof,
                     bool allow_inversion, bool split_inorganic) {
    if (search_result) {
        const std::array<float, 7>& r = *search_result;
        const std::array<float, 3> t{r[0], r[1], r[2]}, u{r[4], r[5], r[6]};
        if (r[3] > 0.0f) {
            translate_atoms(atoms2, {-t[0], -t[1], -t[2]});
        } else if (group.centric_code != 1 && !allow_inversion) {
            translate_atoms(atoms2, {-u[0], -u[1], -u[2]});  // model 2 keeps its hand
        } else {
            for (ATOM_TYPE& a : atoms2) cmp_move_by_origin(a, t, -1.0f);
        }
    }
    if (atom_count(atoms2) == 0) return;
    move_centroid_into_cell(atoms2);

    std::int32_t nf1 = 0, nf2 = 0;
    fragment_list f1, f2;
    find_fragments(atoms1, cell, bonds1, nf1, f1);
    if (clear_dof)
        for (FRAGMENT_TYPE& f : f1) f.dof_codes[0] = f.dof_codes[1] = f.dof_codes[2] = 0;
    find_fragments(atoms2, cell, bonds2, nf2, f2);

    int dissolved = 0;
    if (split_inorganic) {
        for (std::int32_t f = 1; f <= nf2; ++f) {
            if (f2(f).fragment_size <= 1) continue;
            atom_list members;
            for (std::int32_t m = 1; m <= f2(f).fragment_size; ++m) add_atom(members, atoms2(f2(f).atom_indices(m)));
            if (compound_class_of_atoms(members) != 0) continue;
            const std::vector<std::int32_t> ids(f2(f).atom_indices.begin(), f2(f).atom_indices.end());
            delete_bonds_of_atoms(bonds2, ids);
            for (std::int32_t id : ids) {
                const std::int32_t one[1] = {id};
                add_fragment(f2, atoms2, one);
            }
            f2(f).fragment_size = 0;
            ++dissolved;
        }
        if (dissolved > 0) {
            std::vector<FRAGMENT_TYPE> kept;
            for (const FRAGMENT_TYPE& f : f2)
                if (f.fragment_size > 0) kept.push_back(f);
            f2 = fragment_list(std::move(kept));
        }
    }
    match_fragments_to_reference(f1, f2, atoms1, atoms2, cell, group);
    if (dissolved > 0) search_bonds(atoms2, bonds2, cell, group);
}

void overlay_structures(const atom_list& atoms1, const bond_list& bonds1, atom_list& atoms2,
                        bond_list& bonds2, const reflection_list& reflections, const CELL_TYPE& cell,
                        const SPACEG_TYPE& group, const element_list& species, float wavelength,
                        int radiation, bool sf_switch) {
    reflection_list l1;
    if (cmp_reflections_for(reflections, cell, group, wavelength, l1) > 0)
        cmp_compare_models_phases(l1, atoms1, atoms2, group, species, radiation, sf_switch);
    else
        cmp_clear_origin_result(false);
    superpose_model(atoms1, bonds1, atoms2, bonds2, cell, group, origin_search_result(), true);
}

}  // namespace zarn
