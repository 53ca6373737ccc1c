#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/number_text.h"
#include "base/shell_sort_index.h"
#include "crystal/atom_lists.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/structure_factors.h"
#include "crystal/unit_cell.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/known_structure_match.h"
#include "driver/run_info.h"
#include "driver/trials.h"
#include "structure/model_files.h"
#include "reciprocal/decomposition_storage.h"
#include "reciprocal/trial_store.h"
#include "store/list_store.h"
#include "store/phase_set_list.h"
#include "store/reflections_list.h"

namespace zarn {

namespace {

constexpr int T = TRIAL_TABLE_CAPACITY;

std::size_t at(int i) { return static_cast<std::size_t>(i); }
float& fraction(trials_state& t, int a, int b) { return t.match_fraction[at(a * (T + 1) + b)]; }
int& rank_of(trials_state& t, int l, int i) { return t.member_rank[at(l * (T + 1) + i)]; }
int& first_pass_of(trials_state& t, int l, int i) { return t.first_pass_member[at(l * (T + 1) + i)]; }

void clear_tables(trials_state& t) {
    const std::size_t n = at(T + 1), nn = at((T + 1) * (T + 1));
    t.residual.assign(n, 0.0f);
    t.cfom.assign(n, 0.0f);
    t.trial_key.assign(n, 1000.0f);
    t.trial_fom.assign(n, 0.0f);
    t.fom_damping.assign(n, 1.0f);
    t.trial_order.assign(n, 0);
    t.ranked_trials.assign(at(SELECTED_TRIAL_CAPACITY + 1), 0);
    t.trial_atom_count.assign(n, 0);
    t.match_fraction.assign(nn, 0.0f);
    t.group_leader.assign(n, 0);
    t.group_size.assign(n, 0);
    t.first_pass_size.assign(n, 0);
    t.member_rank.assign(nn, 0);
    t.first_pass_member.assign(nn, 0);
    t.group_r_sum.assign(n, 0.0f);
    t.group_cfom_sum.assign(n, 0.0f);
    t.marks.assign(n, 0);
    t.groups = t.isolated = t.position = 0;
}

/// An element of a decomposition-storage array when it is allocated and holds (i, j).
template <typename V>
V* staff_entry(std::string_view name, int i, int j = 1) {
    staff_array* a = find_staff_array(name);
    if (!a || !a->present || i < 1 || j < 1 || i > a->extent[0] || j > a->extent[1]) return nullptr;
    const std::size_t k = at((i - 1) + (j - 1) * a->extent[0]);
    if constexpr (std::is_same_v<V, float>) return a->real && k < a->reals.size() ? &a->reals[k] : nullptr;
    else return !a->real && k < a->ints.size() ? &a->ints[k] : nullptr;
}

/// Trial model i of the E-map models into the working arrays: its first
/// nint(values(1)) atoms (at most the capacity of a model).
int assign_trial_model(int i) {
    const model_list& models = trial_store_module().fourier_trial_models;
    atomi_state& w = atomi_module();
    if (!w.allocated) alloc_atomi_arrays(1);
    if (i < 1 || i > model_count(models)) {
        w.work_atom_count = 0;
        return 0;
    }
    const MODEL_TYPE& m = models(i);
    const int wanted = static_cast<int>(std::lround(m.values[0]));
    const int n = std::clamp(std::min(wanted, m.atoms.size()), 0, TRIAL_MODEL_ATOM_CAPACITY);
    atom_list atoms = m.atoms;
    resize_atoms_keeping(atoms, n);
    if (n == 0) atoms.release();
    atoms_to_work_list(atoms);
    w.work_atom_count = n;
    return n;
}

/// Weight of an atom in the comparison: Z for X-rays, |c| otherwise.
float atom_weight(int code) {
    const element_list& sp = current_crystal().job_species;
    const int s = static_cast<int>(std::lround(std::abs(code) / 100.0));
    if (code == 0 || s < sp.lower || s > sp.upper()) return 0.0f;
    const int z = sp(s).atomic_number;
    if (data_settings().radiation_type == 0) return static_cast<float>(z);
    float c = 0.0f;
    for (int k = sp.lower; k <= sp.upper(); ++k)
        if (sp(k).atomic_number == z) c = std::abs(sp(k).active_c);
    return c;
}

std::string scratch_reference_name() {
    std::filesystem::path p(run_file_name(1));
    p.replace_extension();
    return p.string() + "_random.fra";
}

}  // namespace

/// The working atoms' R value Σ|Fo − k Fc| / ΣFo (k = ΣFo / ΣFc) over the
/// current reflections, as a fraction; 1 when ΣFc or ΣFo vanishes.
float working_model_r_value() {
    current_crystal_state& c = current_crystal();
    atom_list atoms;
    work_list_to_atoms(atoms);
    reflection_list& refl = c.current_reflections;
    const int n = reflection_list_size(refl);
    if (n < 1) return 1.0f;
    structure_factors_of_model(refl, atoms, c.current_space_group, c.job_species, data_settings().radiation_type,
                               false);
    double so = 0.0, sc = 0.0;
    for (int i = 1; i <= n; ++i) {
        so += refl(i).f_obs;
        sc += refl(i).f_calc;
    }
    if (std::abs(sc) <= 1e-8 || so <= 0.0) return 1.0f;
    const double k = so / sc;
    double d = 0.0;
    for (int i = 1; i <= n; ++i) d += std::abs(refl(i).f_obs - k * refl(i).f_calc);
    return static_cast<float>(d / so);
}

void trial_residual_statistics(int n, float& mean_r, float& mean_c, float& var_r, float& var_c) {
    trials_state& t = trials_module();
    mean_r = mean_c = var_r = var_c = 0.0f;
    if (n < 1) return;
    double sr = 0, sc = 0;
    for (int i = 1; i <= n; ++i) {
        sr += t.residual[at(i)];
        sc += t.cfom[at(i)];
    }
    mean_r = static_cast<float>(sr / n);
    mean_c = static_cast<float>(sc / n);
    if (n <= 1) return;  // no spread from one value
    double d1 = 0, d2 = 0, e1 = 0, e2 = 0;
    for (int i = 1; i <= n; ++i) {
        const double d = t.residual[at(i)] - mean_r, e = t.cfom[at(i)] - mean_c;
        d1 += d;
        d2 += d * d;
        e1 += e;
        e2 += e * e;
    }
    var_r = static_cast<float>((d2 - d1 * d1 / n) / (n - 1));
    var_c = static_cast<float>((e2 - e1 * e1 / n) / (n - 1));
}

void compare_trial_models() {
    trials_state& t = trials_module();
    const int N = std::min(model_count(trial_store_module().trial_models), T);
    const atomi_state& w = atomi_module();
    for (int l = 1; l <= N; ++l) {
        const int n = assign_trial_model(l);
        t.trial_atom_count[at(l)] = n;
        bool any = false;
        for (int j = 0; j < n; ++j) any = any || w.work_element_code[at(j)] != 0;
        if (n < 1 || !any) t.marks[at(l)] = l;
    }
    if (N < 2) return;
    t.match_record_switch = 1;
    const current_crystal_state& c = current_crystal();
    const std::string name = t.scratch_reference_name.empty() ? scratch_reference_name() : t.scratch_reference_name;
    for (int e = 1; e <= N - 1; ++e) {
        if (t.marks[at(e)] != 0) continue;
        const int ne = assign_trial_model(e);
        std::vector<float> u(at(ne)), qe(at(ne));
        match_input in;
        for (int j = 0; j < ne; ++j) {
            u[at(j)] = atom_weight(w.work_element_code[at(j)]);
            qe[at(j)] = w.work_coords[at(j)][4];
            const auto& p = w.work_coords[at(j)];
            const int s = static_cast<int>(std::lround(std::abs(w.work_element_code[at(j)]) / 100.0));
            const std::string sym =
                s >= c.job_species.lower && s <= c.job_species.upper() ? c.job_species(s).symbol_text() : "";
            in.reference.push_back({{p[0], p[1], p[2]}, sym});
        }
        {
            std::ofstream ref(name);
            if (!ref) {
                write_listing(" The scratch reference file " + name + " cannot be opened");
            } else {
                for (int j = 0; j < ne; ++j) {
                    const auto& p = w.work_coords[at(j)];
                    ref << fio::fmt_a(w.work_label[at(j)], 16) << "   " << fio::fmt_f(p[0], 9, 3)
                        << fio::fmt_f(p[1], 9, 3) << fio::fmt_f(p[2], 9, 3) << '\n';
                }
                if (!ref) write_listing(" The scratch reference file " + name + " cannot be written");
            }
        }
        for (int l = e + 1; l <= N; ++l) {
            if (t.marks[at(l)] != 0) continue;
            const int nl = assign_trial_model(l);
            match_input mi = in;
            mi.working.clear();
            mi.working_codes.clear();
            for (int j = 0; j < nl; ++j) {
                const auto& p = w.work_coords[at(j)];
                mi.working.push_back({p[0], p[1], p[2]});
                const int code = w.work_element_code[at(j)];
                mi.working_codes.push_back(std::abs(code) >= 100 ? code / 100 : code);
            }
            for (int s = c.job_species.lower; s <= c.job_species.upper(); ++s)
                mi.species_symbols.push_back(c.job_species(s).symbol_text());
            mi.cell = c.current_cell;
            mi.group = c.current_space_group;
            mi.unit = engine_listing().listing_unit;
            const match_outcome out = compare_with_known_structure(mi);
            std::vector<int> matched_to(at(nl), 0);  // per atom of model L: the reference atom
            int found = -1;
            float mean = 0.0f;
            if (out.best_pass >= 1) {
                const match_pass_result& r = out.pass[at(out.best_pass - 1)];
                found = r.found;
                mean = r.mean_distance;
                for (std::size_t m = 0; m < r.match.size(); ++m)
                    if (r.match[m] >= 1 && r.match[m] <= nl) matched_to[at(r.match[m] - 1)] = static_cast<int>(m) + 1;
            }
            write_listing("");
            write_listing(" Found Atoms: (Final mapd) " + fio::fmt_f(std::max(found, 0), 5, 0) + " on" +
                          fio::fmt_i(nl, 5) + fio::fmt_f(ne, 5, 0) + " true dist. " + fio::fmt_f(mean, 8, 3));
            write_listing("");
            const int count = found == -1 ? 0 : found;
            if (int* g = staff_entry<int>("group_matrix_2", e, l)) *g = count;
            if (int* g = staff_entry<int>("group_matrix_2", l, e)) *g = count;
            if (float* g = staff_entry<float>("group_matrix_1", e, l)) *g = mean;
            if (float* g = staff_entry<float>("group_matrix_1", l, e)) *g = mean;
            double sl = 0, se = 0, o = 0;
            for (int j = 0; j < nl; ++j) {
                const float v = atom_weight(w.work_element_code[at(j)]);
                const float q = w.work_coords[at(j)][4];
                sl += double(v) * v * q;
                const int m = matched_to[at(j)];
                if (m >= 1 && m <= ne) {
                    const float mn = std::min(u[at(m - 1)], v);
                    o += double(mn) * mn * q;
                }
            }
            for (int i = 0; i < ne; ++i) se += double(u[at(i)]) * u[at(i)] * qe[at(i)];
            if (se != 0.0) fraction(t, e, l) = static_cast<float>(o / se);
            if (sl != 0.0) fraction(t, l, e) = static_cast<float>(o / sl);
        }
        std::error_code ec;
        if (std::filesystem::exists(name, ec) && !std::filesystem::remove(name, ec))
            write_listing(" The scratch reference file " + name + " cannot be deleted");
        // The model of e is needed again for the next reference.
    }
    t.match_record_switch = 0;
}

void group_equivalent_trials() {
    trials_state& t = trials_module();
    const int N = std::min(model_count(trial_store_module().trial_models), T);
    std::fill(t.group_leader.begin(), t.group_leader.end(), 0);
    std::fill(t.group_size.begin(), t.group_size.end(), 0);
    std::fill(t.first_pass_size.begin(), t.first_pass_size.end(), 0);
    std::fill(t.member_rank.begin(), t.member_rank.end(), 0);
    std::fill(t.first_pass_member.begin(), t.first_pass_member.end(), 0);
    std::fill(t.group_r_sum.begin(), t.group_r_sum.end(), 0.0f);
    std::fill(t.group_cfom_sum.begin(), t.group_cfom_sum.end(), 0.0f);
    t.groups = t.isolated = t.position = 0;
    auto marked = [&](int i) { return t.marks[at(i)] != 0; };
    auto order = [&](int p) { return t.trial_order[at(p)]; };
    auto join = [&](int leader, int q) {
        t.group_leader[at(q)] = leader;
        t.group_r_sum[at(leader)] += t.residual[at(q)];
        t.group_cfom_sum[at(leader)] += t.cfom[at(q)];
        ++t.group_size[at(leader)];
        rank_of(t, leader, q) = t.group_size[at(leader)];
    };
    for (int p = 1; p <= N; ++p) {
        const int M = order(p);
        if (M < 1 || marked(M) || t.group_leader[at(M)] != 0) continue;
        t.group_size[at(M)] = 1;
        rank_of(t, M, M) = 1;
        t.first_pass_size[at(M)] = 1;
        t.group_leader[at(M)] = M;
        t.group_r_sum[at(M)] = t.residual[at(M)];
        t.group_cfom_sum[at(M)] = t.cfom[at(M)];
        int first_pass = 0;
        for (int q = 1; q <= N; ++q) {
            const int Q = order(q);
            if (Q < 1 || marked(Q) || Q == M || t.group_leader[at(Q)] != 0 || fraction(t, M, Q) < 0.7f) continue;
            first_pass_of(t, M, Q) = M;
            write_listing("IN THE GROUP" + fio::fmt_i(M, 5) + "  THERE ARE THE SOLUTIONS" + fio::fmt_i(Q, 5) + "  %  " +
                          fio::fmt_f(fraction(t, M, Q), 9, 3));
            join(M, Q);
            ++t.first_pass_size[at(M)];
            t.marks[at(Q)] = Q;
            ++first_pass;
        }
        bool grouped = false;
        if (first_pass > 0) {
            for (int q = 1; q <= N; ++q) {
                const int Q = order(q);
                if (Q < 1 || Q == M || first_pass_of(t, M, Q) == 0) continue;
                for (int r = 1; r <= N; ++r) {
                    const int R = order(r);
                    if (R < 1 || marked(R) || R == Q || R == M || t.group_leader[at(R)] != 0 ||
                        fraction(t, Q, R) < 0.85f)
                        continue;
                    write_listing("IN THE GROUP" + fio::fmt_i(Q, 5) + "  THERE ARE THE NEW SOLUTIONS" +
                                  fio::fmt_i(R, 5) + "  %  " + fio::fmt_f(fraction(t, Q, R), 9, 3));
                    join(M, R);
                    fraction(t, M, R) = fraction(t, Q, R);
                    t.marks[at(R)] = R;
                }
            }
            grouped = true;
        } else {
            for (int q = 1; q <= N; ++q) {
                const int Q = order(q);
                if (Q < 1 || marked(Q) || Q == M || t.group_leader[at(Q)] != 0 || fraction(t, M, Q) < 0.6f) continue;
                write_listing("IN THE GROUP" + fio::fmt_i(M, 5) + "  THERE ARE THE NEW SOLUTIONS" + fio::fmt_i(Q, 5) +
                              "  %  " + fio::fmt_f(fraction(t, M, Q), 9, 3));
                join(M, Q);
                grouped = true;
            }
        }
        if (grouped) {
            // Leader check: the member compared on the most reflections may
            // take over when it has both the higher CFOM and the lower residual.
            std::vector<float> keys(at(N), 0.0f);
            std::vector<int> idx(at(N), 0);
            bool keyed = false;
            for (int x = 1; x <= N; ++x) {
                if (t.group_leader[at(x)] != M) continue;
                const int* nref = staff_entry<int>("del_set_nref", x);
                keys[at(x - 1)] = nref ? static_cast<float>(*nref) : 0.0f;
                keyed = keyed || keys[at(x - 1)] != 0.0f;
            }
            shell_sort_index(idx, keys, N);
            const int cnew = keyed ? idx[0] : M;
            if (!(cnew == M || t.cfom[at(M)] >= t.cfom[at(cnew)] || t.residual[at(cnew)] >= t.residual[at(M)])) {
                t.group_size[at(cnew)] = t.group_size[at(M)];
                t.first_pass_size[at(cnew)] = t.group_size[at(M)];
                t.group_size[at(M)] = t.first_pass_size[at(M)] = 0;
                t.group_r_sum[at(cnew)] = t.group_r_sum[at(M)];
                t.group_cfom_sum[at(cnew)] = t.group_cfom_sum[at(M)];
                t.marks[at(cnew)] = 0;
                t.marks[at(M)] = M;
                for (int x = 1; x <= N; ++x)
                    if (t.group_leader[at(x)] == M) t.group_leader[at(x)] = cnew;
                for (int k = 1; k <= t.group_size[at(cnew)]; ++k) {
                    rank_of(t, cnew, idx[at(k - 1)]) = k;
                    rank_of(t, M, idx[at(k - 1)]) = 0;
                }
                write_listing("NEW BATCH LEADER  " + fio::fmt_i(cnew, 4) + "  INSTEAD OF" + fio::fmt_i(M, 4));
            }
            ++t.groups;
            ++t.position;
        } else {
            ++t.isolated;
            ++t.position;
            t.group_size[at(M)] = t.first_pass_size[at(M)] = 1;
            write_listing("ISOLATED SET #" + fio::fmt_i(M, 5) + "  " + "  " + fio::fmt_f(t.cfom[at(M)], 9, 4) + "  " +
                          fio::fmt_f(t.residual[at(M)], 9, 4) + "  " +
                          fio::fmt_f(t.cfom[at(M)] - t.residual[at(M)], 9, 4));
        }
    }
    write_listing(" NUMBER OF GROUPS  " + int_to_text(t.groups));
    write_listing(" NUMBER OF ISOLATED SETS  " + int_to_text(t.isolated));
    write_listing(" TOTAL " + int_to_text(t.position));
}

void select_trials(int& status) {
    trials_state& t = trials_module();
    trial_store_state& s = trial_store_module();
    clear_tables(t);
    t.atom_matching_switch = 1;
    int N = model_count(s.trial_models);
    if (N > T) {
        write_listing(" The trial selection takes the first " + int_to_text(T) + " of " + int_to_text(N) + " trials");
        N = T;
    }
    if (N < 1) {
        write_listing(" No trials to select");
        return;
    }
    // The per-trial storage the selection writes to.
    if (!find_staff_array("deleted_model_marks") || !find_staff_array("deleted_model_marks")->present)
        allocate_random_staff_del(1);
    if (!find_staff_array("group_matrix_1") || !find_staff_array("group_matrix_1")->present) allocate_random_staff(1);
    if (!find_staff_array("fom_set_6") || !find_staff_array("fom_set_6")->present) allocate_random_staff_fom(1);
    // Residuals of the E-map models (by trial number).
    for (int i = 1; i <= N; ++i) {
        assign_trial_model(i);
        t.residual[at(i)] = working_model_r_value();
    }
    t.atom_matching_switch = 0;
    // 3. CFOM of each set.
    if (list_address(REFLECTIONS_LIST_TYPE) > 0 && !open_reflection_list()) {
        status = -1;
        return;
    }
    bool from_list = false;
    if (list_address(16) >= 1) {
        std::vector<float> figures(SNAPSHOT_AREA);
        std::vector<std::int32_t> numbers(SNAPSHOT_AREA);
        int ranked = 0;
        if (open_phase_set_list(figures, numbers, ranked)) {
            const int m = std::max(phase_set_module().phases, 1);
            std::vector<float> wts(at(m));
            std::vector<std::int32_t> ph(at(m));
            for (int i = 1; i <= std::min(N, phase_set_module().sets); ++i) {
                std::array<std::int32_t, SET_HEADER_WORDS> header{};
                if (read_phase_set(i, header, wts, ph)) t.cfom[at(i)] = std::bit_cast<float>(header[4]);
            }
            from_list = true;
        }
    }
    if (!from_list)
        for (int i = 1; i <= N; ++i) {
            const int k = trial_index_of_number(s.trial_models, i);
            if (k >= 1) t.cfom[at(i)] = trial_word(s.trial_models(k), TRIAL_SET_CFOM);
        }
    // Residuals of outstanding trials are lowered.
    const int n_stat = std::clamp(s.chosen_trial, 0, N);
    float mean_r, mean_c, var_r, var_c;
    trial_residual_statistics(n_stat, mean_r, mean_c, var_r, var_c);
    if (n_stat >= 2) {
        const float sd_r = std::sqrt(std::max(var_r, 0.0f)), sd_c = std::sqrt(std::max(var_c, 0.0f));
        for (int i = 1; i <= N; ++i) {
            float& r = t.residual[at(i)];
            const float d = r - mean_r;
            if (d < 0.0f && std::abs(d) >= sd_r) {
                r -= 0.3f * r;
                write_listing(" SUMDIF2_MODIFICATO PER EMAP " + int_to_text(i) + " " + real_to_text(r));
            }
            const float e = t.cfom[at(i)] - mean_c;
            if (e > 0.0f && e >= sd_c) {
                r -= 0.3f * r;
                write_listing(" SUMDIF2_MODIFICATO PER CFOM " + int_to_text(i) + " " + real_to_text(r));
            }
        }
    }
    for (int i = 1; i <= N; ++i) {
        if (float* f = staff_entry<float>("fom_set_7", i)) *f = t.residual[at(i)];
        if (float* f = staff_entry<float>("fom_set_6", i)) *f = t.cfom[at(i)];
    }
    // First ranking: lowest residual first.
    for (int i = 1; i <= N; ++i) t.trial_key[at(i)] = 1000.0f - t.residual[at(i)];
    {
        std::vector<int> idx(at(N));
        std::vector<float> keys(t.trial_key.begin() + 1, t.trial_key.begin() + 1 + N);
        shell_sort_index(idx, keys, N);
        for (int p = 1; p <= N; ++p) t.trial_order[at(p)] = idx[at(p - 1)];
    }
    const int w = atomi_module().work_atom_count;
    const bool known = data_settings().known_structure_flag == 1;
    // Phase errors of a trial against the known structure (0 where the table has no entry).
    auto phase_error = [](int c, int i) {
        const float* e = staff_entry<float>("del_phase_errors", c, i);
        return e ? *e : 0.0f;
    };
    for (int p = 1; p <= N; ++p) {
        const int tr = t.trial_order[at(p)];
        std::string line = "Set # " + fio::fmt_i(tr, 3) + "  Emap Rwp value = " + fio::fmt_f(t.residual[at(tr)], 8, 4) +
                           "  on " + fio::fmt_i(w, 4);
        if (known)
            line += " atoms. Phase Error =" + fio::fmt_f(phase_error(1, tr), 8, 4) + fio::fmt_f(phase_error(2, tr), 8, 4);
        else
            line += "         atoms";
        write_listing(line);
    }
    // Pairwise comparison and groups, on the store in trial order.
    t.reference_compare_switch = 1;
    t.scratch_reference_name = scratch_reference_name();
    sort_models(s.trial_models, TRIAL_NUMBER);
    for (int i = 1; i <= N; ++i)
        if (int* m = staff_entry<int>("deleted_model_marks", i)) t.marks[at(i)] = *m != 0 ? i : 0;
    compare_trial_models();
    group_equivalent_trials();
    for (int i = 1; i <= N; ++i)
        if (int* m = staff_entry<int>("deleted_model_marks", i)) *m = t.marks[at(i)];
    // Final figure of merit and ranking: leaders first, members behind them.
    std::fill(t.trial_key.begin(), t.trial_key.end(), -1000.0f);
    std::fill(t.trial_fom.begin(), t.trial_fom.end(), -1000.0f);
    std::fill(t.fom_damping.begin(), t.fom_damping.end(), 1.0f);
    auto figure = [&](int l) {
        const float c = t.cfom[at(l)], r = t.residual[at(l)];
        return c > r ? (c - r) * t.fom_damping[at(l)] : 0.0f;
    };
    for (int p = 1; p <= N; ++p) {
        const int l = t.trial_order[at(p)];
        if (l >= 1 && t.group_size[at(l)] != 0) {
            if (t.first_pass_size[at(l)] >= 0.5f * N) t.fom_damping[at(l)] = 0.6f;
            t.trial_fom[at(l)] = figure(l);
        }
        if (l >= 1) t.trial_key[at(l)] = t.trial_fom[at(l)];
    }
    {
        std::vector<int> idx(at(N));
        std::vector<float> keys(t.trial_key.begin() + 1, t.trial_key.begin() + 1 + N);
        shell_sort_index(idx, keys, N);
        int k = 0;
        for (int p = 1; p <= N; ++p) {
            const int l = idx[at(p - 1)];
            if (t.group_size[at(l)] == 0) t.trial_fom[at(l)] = figure(l);
            if (keys[at(p - 1)] == -1000.0f) continue;
            t.ranked_trials[at(++k)] = l;
            if (known)
                write_listing("SORTED GROUP LEADER    " + fio::fmt_i(k, 4) + "  " + fio::fmt_i(l, 4) + "  " +
                              fio::fmt_f(phase_error(1, l), 12, 3) + fio::fmt_f(phase_error(2, l), 12, 3) +
                              fio::fmt_f(t.trial_fom[at(l)], 12, 3));
            else
                write_listing("SORTED GROUP LEADER  " + fio::fmt_i(k, 4) + "  " + fio::fmt_i(l, 4) + "  " +
                              fio::fmt_f(t.trial_fom[at(l)], 12, 3));
            std::vector<std::pair<int, int>> members;
            for (int x = 1; x <= N; ++x)
                if (x != l && rank_of(t, l, x) > 0) members.push_back({rank_of(t, l, x), x});
            std::sort(members.begin(), members.end());
            for (const auto& [r, x] : members) {
                if (k >= SELECTED_TRIAL_CAPACITY) break;
                t.ranked_trials[at(++k)] = x;
                write_listing("SORTED GROUP LEADER    " + fio::fmt_i(k, 4) + "  " + fio::fmt_i(x, 4) + "  " +
                              fio::fmt_f(phase_error(1, x), 12, 3) + fio::fmt_f(phase_error(2, x), 12, 3));
            }
        }
        // Ranks into the store, found by trial number; an entry left out
        // of the ranking is marked apart from the rank-1 trial.
        t.reference_compare_switch = 0;
        t.atom_matching_switch = 1;
        for (int i = 1; i <= model_count(s.trial_models); ++i) trial_word(s.trial_models(i), TRIAL_RANKED) = -1.0f;
        for (int i = 1; i <= k; ++i) {
            const int e = trial_index_of_number(s.trial_models, t.ranked_trials[at(i)]);
            if (e < 1) continue;
            trial_word(s.trial_models(e), TRIAL_DONE) = static_cast<float>(i);
            trial_word(s.trial_models(e), TRIAL_RF) = 100.0f * t.trial_fom[at(t.ranked_trials[at(i)])];
            trial_word(s.trial_models(e), TRIAL_RANKED) = 1.0f;
        }
        // The store in rank order, the unranked entries behind.
        std::vector<MODEL_TYPE> ranked, rest;
        for (int i = 1; i <= model_count(s.trial_models); ++i)
            (trial_word(s.trial_models(i), TRIAL_RANKED) > 0.0f ? ranked : rest).push_back(s.trial_models(i));
        std::stable_sort(ranked.begin(), ranked.end(), [](const MODEL_TYPE& a, const MODEL_TYPE& b) {
            return trial_word(a, TRIAL_DONE) < trial_word(b, TRIAL_DONE);
        });
        int i = 0;
        for (MODEL_TYPE& m : ranked) s.trial_models(++i) = std::move(m);
        for (MODEL_TYPE& m : rest) s.trial_models(++i) = std::move(m);
        s.current_trial = 0;  // positions changed: no entry is on show
        std::vector<int> list(t.ranked_trials.begin() + 1, t.ranked_trials.begin() + 1 + N);
        int limit = N;
        report_systematic_decomposition(0, N, list, limit, status);
    }
}

void report_systematic_decomposition(int code, int count, const std::vector<int>& list, int& limit, int& status) {
    trials_state& t = trials_module();
    trial_store_state& s = trial_store_module();
    current_crystal_state& c = current_crystal();
    const bool window = driver_module().window_flag > 0 && frontend().setInfoTableText;
    status = 0;
    if (window) {
        clear_info_rows();
        put_info_row("Fourier/Least-Squares procedure", 1);
    }
    t.selected_trials.clear();
    for (int i = 0; i < std::min<int>(count, static_cast<int>(list.size())); ++i) {
        if (list[at(i)] == 0) continue;
        if (static_cast<int>(t.selected_trials.size()) >= SELECTED_TRIAL_CAPACITY) {
            write_listing(" Only the first " + int_to_text(SELECTED_TRIAL_CAPACITY) + " selected trials are completed");
            break;
        }
        t.selected_trials.push_back(list[at(i)]);
    }
    int nsel = static_cast<int>(t.selected_trials.size());
    if (nsel < 20) limit = nsel;
    else nsel = std::clamp(limit, 0, nsel);
    float best_r = 1.0e8f;
    int best_position = 0, best_trial = 0;
    atom_list best_model;
    const std::string base = [] {
        std::filesystem::path p(run_file_name(1));
        p.replace_extension();
        return p.string();
    }();
    for (int k = 1; k <= nsel; ++k) {
        const int tr = t.selected_trials[at(k - 1)];
        s.chosen_trial = k;
        int stop = 0;
        run_trial_fourier(code, tr, 20, stop, status);
        atomi_state& w = atomi_module();
        if (w.work_atom_count > TRIAL_MODEL_ATOM_CAPACITY) {
            write_listing(" The model of trial " + int_to_text(tr) + " is cut to its first " +
                          int_to_text(TRIAL_MODEL_ATOM_CAPACITY) + " atoms");
            w.work_atom_count = TRIAL_MODEL_ATOM_CAPACITY;
        }
        const float r = working_model_r_value();
        write_listing("RF for sol. #" + fio::fmt_i(k, 4) + fio::fmt_i(tr, 4) + "  " + fio::fmt_f(r, 7, 3));
        work_list_to_atoms(c.current_atoms);
        const CELL_TYPE cell = cell_from_parameters(c.current_cell);
        if (c.current_atoms.size() > 0) find_bonds_by_distance(c.current_atoms, cell, c.current_bonds);
        {
            structure_export_request model;
            model.file_name = base + "_syste" + int_to_text(k) + ".cif";
            model.format_code = 1;
            model.atoms = &c.current_atoms;
            model.cell = &cell;
            model.space_group = &c.current_space_group;
            model.content = &c.job_species;
            model.bonds = &c.current_bonds;
            model.remark = "Systematic Decomposition Procedure. Model # " + int_to_text(tr) + " with Rf = " +
                           real_to_text(r);
            ERROR_TYPE written;
            if (!export_structure(model, written))
                write_listing(" WARNING: the model file " + model.file_name + " was not written");
        }
        if (r < best_r) {
            best_r = r;
            best_position = k;
            best_trial = tr;
            best_model = c.current_atoms;  // the whole model: positions, B, occupancies, labels
        }
    }
    if (best_position >= 1) {
        const float rf_min = 100.0f * best_r;
        if (window)
            put_info_row("Model number " + int_to_text(best_trial) + " with RF = " + real_to_text(rf_min, 3) +
                             " was selected.",
                         3);
        write_listing("");
        write_listing(std::string(10, ' ') + std::string(59, '-'));
        write_listing(std::string(15, ' ') + "Best Selected Solution n. " + int_to_text(best_trial) + "  RFmin =   " +
                      fio::fmt_f(rf_min, 7, 3));
        write_listing(std::string(10, ' ') + std::string(59, '-'));
        write_listing("");
        write_listing(std::string(10, ' ') + "Serial   Atom  " + std::string(11, ' ') + "x" + std::string(11, ' ') + "y" +
                      std::string(11, ' ') + "z");
        for (int i = 1; i <= best_model.size(); ++i) {
            const ATOM_TYPE& a = best_model(i);
            write_listing(std::string(9, ' ') + fio::fmt_i(i, 4) + ")" + std::string(5, ' ') +
                          fio::fmt_a(a.label.substr(0, 6), 6) + "  " + fio::fmt_f(a.x, 12, 3) + fio::fmt_f(a.y, 12, 3) +
                          fio::fmt_f(a.z, 12, 3));
        }
        atoms_to_work_list(best_model);
        if (data_settings().known_structure_flag == 1) {
            match_known_structure(0);
            const known_match_result_type& m = known_match_result();
            write_listing("");
            write_listing(" Found Atoms: (Final map) " + fio::fmt_f(m.found_count, 5, 0) + " on" +
                          fio::fmt_i(atomi_module().work_atom_count, 5) + fio::fmt_f(m.reference_count, 5, 0) +
                          " true dist. " + fio::fmt_f(m.mean_distance, 8, 3));
            write_listing("");
        }
    }
    // The current structure: the best model (or the last one run when none was accepted).
    work_list_to_atoms(c.current_atoms);
    const CELL_TYPE cell = cell_from_parameters(c.current_cell);
    if (c.current_atoms.size() > 0) find_bonds_by_distance(c.current_atoms, cell, c.current_bonds);
    else c.current_bonds.release();
    phase_from_atoms(c.current_atoms, c.current_bonds, 1);
    if (driver_module().window_flag == 1 && frontend().showCurrentStructureInViewer) {
        frontend().showCurrentStructureInViewer();
        put_match_info_row(4, 1);
    }
}

}  // namespace zarn
