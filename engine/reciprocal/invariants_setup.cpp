// Set-up of an invariants run: the working values (sigma ratio, equivalent
// number of atoms, default free vectors, super-index multipliers, operators,
// pseudo-translation weights) and the invariant reflection table of strong
// and weak reflections.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/symmetry_area.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/invariants.h"
#include "store/cell_list.h"
#include "store/dm_data_modules.h"
#include "store/list_store.h"
#include "store/pseudo_translation_list.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "store/symmetry_list.h"

namespace zarn {

namespace {

void write_row(int row, int m, float g) {
    riflessi_state& r = riflessi_module();
    invariant_row(row, 1) = r.refl_hkl_copy(1, m);
    invariant_row(row, 2) = r.refl_hkl_copy(2, m);
    invariant_row(row, 3) = r.refl_hkl_copy(3, m);
    invariant_row(row, 4) = static_cast<std::int32_t>(0.5f + 100.0f * r.refl_e(m));
    invariant_row(row, 5) = r.refl_phase(m);
    invariant_row(row, 6) = static_cast<std::int32_t>(1000.0f * g);
    invariant_row(row, 7) = r.refl_restriction(m);
}

void fail(int& status, const std::string& text) {
    status = -1;
    show_message("ERROR", text, MSG_ERROR);
}

}  // namespace

void pseudo_translation_weight(float& g, int h, int k, int l) {
    const invariants_state& s = invariants_module();
    const std::size_t count = static_cast<std::size_t>(std::clamp(s.pseudo_count, 0, 3));
    g = pseudo_translation_weight_of({s.pseudo_conditions.data(), count}, static_cast<float>(s.u), h, k, l);
}

void set_up_invariants(int& status, float& suggested_coefficient) {
    invariants_state& s = invariants_module();
    invariant_options& o = s.opt;
    dm_job_words_type& jw = dm_job_words();
    riflessi_state& rf = riflessi_module();
    // Cell, symmetry and the reflection-list parameters.
    s.pt_weight.assign(static_cast<std::size_t>(std::max(rf.refl_count, 0)), 0.0f);
    list_store().ws_next_free = 1;
    std::int32_t tag = 0;
    if (!load_cell_list() || !load_symmetry_list() || !open_reflection_list_parameters(tag)) {
        status = -1;
        return;
    }
    s.n_all = refl_param(RP_COUNT);
    s.strong_count = refl_param(RP_STRONG);
    s.weak_count = refl_param(RP_WEAK);
    s.known = dm_known_structure() == 1 ? 1 : 0;
    const symmetry_area_type& area = symmetry_area();
    s.nsym = std::max(area.op_count, 1);
    s.centric = area.centrosymmetric != 0 ? 1 : 0;
    if (s.nsym > MAX_DM_OPERATORS)
        return fail(status, "The direct-methods steps take at most " + std::to_string(MAX_DM_OPERATORS) +
                                " symmetry operators; the group has " + std::to_string(s.nsym));
    // The sigma ratio and the equivalent number of atoms.
    if (refl_param(RP_SIGMA_FLAG) != 0)
        s.rho = refl_param_real(RP_SIGMA_RATIO);
    else
        s.rho = sigma3_sigma2_ratio(current_crystal().job_species, dm_radiation_type());
    if (!(s.rho > 0.0f) || !std::isfinite(s.rho))
        return fail(status, "The cell content is not known: no sigma3/sigma2 ratio for the invariants");
    s.inv_rho2 = 1.0f / (s.rho * s.rho);
    s.w = s.nsym * (1 + s.centric);
    s.n_eq = static_cast<int>(s.inv_rho2 + 0.05f);
    // Default number of free vectors.
    if (o.numk == 0) o.numk = std::min(s.n_eq / s.w + 30, 70);
    // Caps.
    s.sensitive_cap = 500;
    s.negative_cap = 500;
    s.positive_triplets = 0;
    // Super-index multipliers.
    s.hmax = refl_param(RP_HMAX);
    s.kmax = refl_param(RP_HMAX + 1);
    s.lmax = refl_param(RP_HMAX + 2);
    s.m2 = 2 * s.lmax + 1;
    s.m1 = (2 * s.kmax + 1) * s.m2;
    const long long smax = static_cast<long long>(s.hmax) * s.m1 + static_cast<long long>(s.kmax) * s.m2 + s.lmax;
    if (smax > SUPER_INDEX_LIMIT) {
        write_listing("");
        write_listing("");
        write_listing("actual size of isr ( =" + fio::fmt_i(SUPER_INDEX_LIMIT, 5) +
                      " ) is less then maximum super-index = " + fio::fmt_i(smax, 5));
        show_message("ERROR",
                     "The reflection indices are too large for the invariants: the largest super-index " +
                         std::to_string(smax) + " exceeds " + std::to_string(SUPER_INDEX_LIMIT),
                     MSG_ERROR);
        status = -1;
        return;
    }
    // The codes of the operator images keep each index in -64..63.
    if (std::max({s.hmax, s.kmax, s.lmax}) > 63)
        return fail(status, "The direct-methods steps take indices up to 63; the reflections reach " +
                                std::to_string(std::max({s.hmax, s.kmax, s.lmax})));
    s.s_max = static_cast<int>(smax);
    dm_data_modules().isr_count = s.s_max;
    // Operators, with -R in a centrosymmetric group.
    s.rot.assign(static_cast<std::size_t>(s.w), {});
    s.trans.assign(static_cast<std::size_t>(s.w), {});
    for (int k = 0; k < s.nsym; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        s.rot[kk] = area.sg_rotations[kk];
        s.trans[kk] = area.sg_translations[kk];
        if (s.centric == 1) {
            auto& mr = s.rot[kk + static_cast<std::size_t>(s.nsym)];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) mr[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = -area.sg_rotations[kk][static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            for (int i = 0; i < 3; ++i)
                s.trans[kk + static_cast<std::size_t>(s.nsym)][static_cast<std::size_t>(i)] = -area.sg_translations[kk][static_cast<std::size_t>(i)];
        }
    }
    // Pseudo-translation.
    s.pseudo_count = std::clamp(refl_param(RP_PSEUDO_COUNT), 0, 3);
    s.u = 1;
    s.u2 = 1;
    if (s.pseudo_count > 0) {
        o.emin = 1.0f;
        if (!load_pseudotranslation_list()) {
            status = -1;
            return;
        }
        const pseudo_translation_block& pb = pseudo_translation_module();
        s.pseudo_conditions = pb.conditions;
        // Words 6 and 7 of the list carry the slope and the intercept of the
        // least-squares line of <e^2> against (sin theta / lambda)^2.
        s.pseudo_slope = std::bit_cast<float>(pb.reserved_2);
        s.pseudo_intercept = std::bit_cast<float>(pb.reserved_3);
        o.nrtr = std::min({s.n_all, s.n_all - s.weak_count, 499});
        if (o.nlar == 0) o.nlar = o.nrtr;
        s.strong_count = o.nrtr;
        o.estimate_mode = 2;
        o.numk = -1;
        for (int p = 0; p < s.pseudo_count; ++p) s.u *= std::max(s.pseudo_conditions[static_cast<std::size_t>(p)][3], 1);
        s.u2 = s.u * s.u;
        // Reciprocal cell from the cell list.
        const cell_pointer_block& cp = cell_list_module().pointers;
        for (int k = 0; k < 3; ++k) s.reciprocal[static_cast<std::size_t>(k)] = ws_real(cp.reciprocal + k);
        for (int k = 0; k < 3; ++k) s.reciprocal[static_cast<std::size_t>(3 + k)] = std::cos(ws_real(cp.reciprocal + 3 + k));
        // The suggested coefficient for weak-weak-weak triplets.
        std::vector<std::pair<int, int>> species;  // Z, atoms in the cell
        for (const ELEMENT_TYPE& e : current_crystal().job_species.entries)
            if (e.atomic_number > 0) species.emplace_back(e.atomic_number, static_cast<int>(std::lround(e.cell_count)));
        std::stable_sort(species.begin(), species.end(), [](auto a, auto b) { return a.first > b.first; });
        float coefficient = 0.0f;
        if (!species.empty() && species.front().first > 0 && species.front().second > 0) {
            const int target = static_cast<int>(static_cast<float>(s.w) * static_cast<float>(s.u));
            int sum = 0, ze = species.front().first;
            for (const auto& [z, count] : species) {
                if (count == 0) break;
                sum += count;
                ze = z;
                if (sum >= target) break;
            }
            const int z1 = species.front().first;
            coefficient = -0.5f * static_cast<float>(z1 - ze) / static_cast<float>(z1);
        }
        suggested_coefficient = coefficient;
        s.suggested_coefficient = coefficient;
        if (s.www_coefficient > 99000.0f) s.www_coefficient = coefficient;
    }
    // Counts of the run.
    if (!(o.nrtr != 0 && o.nrtr > s.strong_count / 2)) o.nrtr = s.strong_count;
    if (o.nlar == 0 || o.nlar > o.nrtr) o.nlar = o.nrtr;
    s.weak_count = std::min(s.weak_count, 300);
    if (o.nrps == 0) o.nrps = s.weak_count;
    o.numk = std::min(o.numk, o.nrtr);
    s.strong_count = std::max(o.numk, o.nrtr);
    if (s.n_all - o.nrps <= s.strong_count) o.nrps = s.n_all - s.strong_count;
    o.nrps = std::max(o.nrps, 0);
    if (s.strong_count > INVARIANT_ROWS)
        return fail(status, "The invariant reflection table holds " + std::to_string(INVARIANT_ROWS) +
                                " rows; " + std::to_string(s.strong_count) + " strong reflections were asked for");
    // The full reflection table, strongest first.
    if (!reflection_list_to_phasing_table()) {
        status = -1;
        return;
    }
    s.pt_weight.assign(static_cast<std::size_t>(std::max(rf.refl_count, 0)), 0.0f);
    // Strong rows.
    int counter = 0, written = 0;
    float t = 0.0f;
    if (s.n_all >= 1 && o.emin > rf.refl_e(1)) o.emin = 1.0f;
    for (int m = 1; m <= s.n_all && written < s.strong_count; ++m) {
        const float e = rf.refl_e(m);
        if (e >= o.emin && counter < o.nrtr) {
            ++counter;
            t = e;
        }
        float g = 0.0f;
        if (s.pseudo_count > 0) pseudo_translation_weight(g, rf.refl_hkl_copy(1, m), rf.refl_hkl_copy(2, m), rf.refl_hkl_copy(3, m));
        s.pt_weight[static_cast<std::size_t>(m - 1)] = g;
        write_row(++written, m, g);
    }
    // The counts the run really has.
    if (jw.anomalous_phasing_flag == 0) {
        o.nrtr = counter;
        s.strong_count = counter;
        if (!start_reflection_list(tag, s.strong_count, o.nrps)) {
            status = -1;
            return;
        }
        o.emin = t;
    }
    o.nlar = std::min(o.nlar, o.nrtr);
    s.strong_count = std::max(o.numk, o.nrtr);
    o.nrps = std::max(std::min(o.nrps, s.table_limit - o.nrtr), 0);
    // Weak rows, the weakest first.
    if (!open_reflection_list_parameters(tag) || !reflection_list_to_phasing_table()) {
        status = -1;
        return;
    }
    int row = o.nrtr + o.nrps;
    int count = 0;
    for (int m = std::max(s.n_all - o.nrps + 1, 1); m <= s.n_all && o.nrps > 0; ++m, --row) {
        if (rf.refl_e(m) > o.emax) continue;
        float g = 0.0f;
        if (s.pseudo_count > 0) pseudo_translation_weight(g, rf.refl_hkl_copy(1, m), rf.refl_hkl_copy(2, m), rf.refl_hkl_copy(3, m));
        write_row(row, m, g);
        if (++count == o.nrps) return;
    }
    o.nrps = count;
    if (!start_reflection_list(tag, s.strong_count, o.nrps)) status = -1;
}

}  // namespace zarn
