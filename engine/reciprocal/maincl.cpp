#include "reciprocal/maincl.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/numeric_routines.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/unit_cell.h"
#include "directspace/connect_mod_grid.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/trial_store.h"
#include "structure/atom_labels.h"

namespace zarn {

namespace {

maincl_state& S() { return maincl_module(); }

int npeak() { return S().peak_count; }

bool listing_on(int threshold) { return maincl_listing_on(threshold); }

/// Brings a component into [-0.5, 0.5] by whole steps; returns the steps taken.
float reduce_component(float& d) {
    float t = 0.0f;
    while (std::fabs(d) > 0.5f) {
        const float s = d > 0 ? 1.0f : -1.0f;
        d -= s;
        t += s;
    }
    return t;
}

std::array<float, 3> xyz(int k) {
    const auto& r = S().peak_table[static_cast<std::size_t>(k - 1)];
    return {r[2], r[3], r[4]};
}

// Class centroid records (beyond the peaks) are never known positions.
int kblock_of(int k) { return k <= S().peak_count ? S().kblock[static_cast<std::size_t>(k - 1)] : 0; }

int group_of(int k) { return S().peak_group[static_cast<std::size_t>(k - 1)]; }

float gmin(int g1, int g2) {
    if (g1 < 1 || g2 < 1) return 0.8f;
    return S().group_dist_min[static_cast<std::size_t>(g1 - 1)][static_cast<std::size_t>(g2 - 1)];
}
float gmax(int g1, int g2) {
    if (g1 < 1 || g2 < 1) return 0.0f;
    return S().group_dist_max[static_cast<std::size_t>(g1 - 1)][static_cast<std::size_t>(g2 - 1)];
}

/// Is the operator the negation (inversion) of one already in the list?
bool is_inverse_of_listed(const SYMOP_TYPE& op, const std::vector<SYMOP_TYPE>& list) {
    for (const auto& o : list) {
        bool same = true;
        for (int r = 0; r < 3 && same; ++r) {
            for (int c = 0; c < 3; ++c)
                if (o.rotation[r][c] != -op.rotation[r][c]) same = false;
            float d = o.translation[r] + op.translation[r];
            d -= std::round(d);
            if (std::fabs(d) > 1e-4f) same = false;
        }
        if (same) return true;
    }
    return false;
}

int pair_user_code(int i, int j) {
    const auto& w = atomi_module().work_bond_pairs;
    if (w.empty() || w[0] <= 0) return 0;
    const int a = std::min(i, j), b = std::max(i, j);
    const int n = std::min(w[0], MAINCL_MAX_BONDS);
    int code = 0;
    for (int k = 0; k < n; ++k) {
        const std::size_t at = 1 + 3 * static_cast<std::size_t>(k);
        if (w[at] == a && w[at + 1] == b) code = w[at + 2];
    }
    return code;
}

bool in_list(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

/// Angle at the common peak between two fractional vectors of lengths d1 and d2.
float angle_between(const std::array<float, 3>& u, const std::array<float, 3>& v, float d1, float d2) {
    float den = d1 * d2;
    if (den <= 1e-35f) den = 1e-5f;
    float c = metric_dot(u, v) / den;
    if (c > 1.0f && c <= 1.1f) c = 1.0f;
    if (c < -1.0f && c >= -1.1f) c = -1.0f;
    c = std::clamp(c, -1.0f, 1.0f);
    return std::acos(c) * RAD_TO_DEG;
}


/// The current group as operators without inversion and centring, the
/// inversion flag and the centring vectors ((0,0,0) first).
void load_group_symmetry(const SPACEG_TYPE& g) {
    maincl_state& s = S();
    s.copy_cache.clear();
    // Symmetry: operators without inversion and centring, then the centring vectors.
    s.operators.clear();
    s.centring_vectors.clear();
    s.sym_centric = g.centric_code == 1 ? 1 : 0;
    for (int k = 0; k < std::max(g.n_primitive, 0); ++k) {
        const SYMOP_TYPE& op = g.operators[static_cast<std::size_t>(k)];
        if (s.sym_centric == 1 && is_inverse_of_listed(op, s.operators)) continue;
        s.operators.push_back(op);
    }
    for (int k = 0; k < std::max(g.n_centring, 1); ++k)
        s.centring_vectors.push_back(g.n_centring > 0 ? g.centring_vectors[static_cast<std::size_t>(k)] : vec3f{0, 0, 0});
    if (s.operators.empty()) {
        SYMOP_TYPE id;
        for (int r = 0; r < 3; ++r) id.rotation[static_cast<std::size_t>(r)][static_cast<std::size_t>(r)] = 1;
        s.operators.push_back(id);
    }
    const float full = static_cast<float>(s.operators.size() * s.centring_vectors.size()) * (1.0f + s.sym_centric);
    s.inv_multiplicity = 1.0f / std::max(full, 1.0f);
}

}  // namespace

maincl_state& maincl_module() {
    static maincl_state s;
    return s;
}

void maincl_release() { maincl_module() = maincl_state{}; }

int class_of_code(int code) { return std::abs(code) % 100; }
int state_of_code(int code) { return code / 100; }

float check_peak_angle(int peak, float angle) {
    const int g = peak >= 1 && peak <= static_cast<int>(S().peak_group.size()) ? group_of(peak) : 0;
    const int kind = g >= 1 && g <= S().group_count ? S().group_kind[static_cast<std::size_t>(g - 1)] : 2;
    // A peak outside every group is measured against the ordinary limits.
    const int k = kind >= 1 && kind <= 3 ? kind : 2;
    const float lo = S().angle_min[static_cast<std::size_t>(k - 1)];
    const float hi = S().angle_max[static_cast<std::size_t>(k - 1)];
    if (angle >= lo && angle <= hi) return 2.0f;
    if (hi >= 180.0f && angle > hi && 360.0f - angle >= lo && 360.0f - angle <= hi) return 2.0f;
    return -1.0f;
}

bool maincl_quiet() {
    const maincl_controls& c = maincl_module().controls;
    return c.quiet_sdirect != 0 || c.quiet_extract != 0 || c.quiet_fourier != 0 || c.quiet_fourier2 == 1;
}

bool maincl_listing_on(int threshold) { return maincl_module().dm_print_level > threshold && !maincl_quiet(); }

int code_with_class(int code, int c) {
    if (code == 0) return 0;
    return (code < 0 ? -1 : 1) * (100 * (std::abs(code) / 100) + c);
}

float metric_length(const std::array<float, 3>& d) { return std::sqrt(std::max(0.0f, metric_dot(d, d))); }

float peak_distance(int a, int b) {
    const auto u = xyz(a), v = xyz(b);
    return metric_length({u[0] - v[0], u[1] - v[1], u[2] - v[2]});
}

float metric_dot(const std::array<float, 3>& u, const std::array<float, 3>& v) {
    const mat3& g = S().metric;
    float out = 0.0f;
    for (int r = 0; r < 3; ++r) {
        float row = 0.0f;
        for (int c = 0; c < 3; ++c) row += g[static_cast<std::size_t>(3 * r + c)] * v[static_cast<std::size_t>(c)];
        out += u[static_cast<std::size_t>(r)] * row;
    }
    return out;
}

namespace {

/// The distinct copies of peak j (operators, inversion, centring, in that
/// order, duplicates within sqrt(0.6) A dropped), kept while the peak stays
/// where it is: they do not depend on the peak they are compared with.
const maincl_copy_set& distinct_copies(int j, const std::array<float, 3>& pj) {
    maincl_state& s = S();
    if (s.copy_cache.size() < static_cast<std::size_t>(j)) s.copy_cache.resize(static_cast<std::size_t>(j));
    maincl_copy_set& set = s.copy_cache[static_cast<std::size_t>(j - 1)];
    if (set.valid && set.source == pj) return set;
    set.valid = true;
    set.source = pj;
    set.overflow = false;
    set.copies.clear();
    const int nops = static_cast<int>(s.operators.size());
    const int nsign = 1 + s.sym_centric;
    const int ncent = static_cast<int>(s.centring_vectors.size());
    for (int o = 1; o <= nops && !set.overflow; ++o) {
        const SYMOP_TYPE& op = s.operators[static_cast<std::size_t>(o - 1)];
        for (int sg = 0; sg < nsign && !set.overflow; ++sg) {
            const float sign = sg == 0 ? 1.0f : -1.0f;
            for (int h = 1; h <= ncent; ++h) {
                const vec3f& v = s.centring_vectors[static_cast<std::size_t>(h - 1)];
                std::array<float, 3> c{};
                for (int r = 0; r < 3; ++r) {
                    float x = op.translation[static_cast<std::size_t>(r)];
                    for (int k = 0; k < 3; ++k)
                        x += static_cast<float>(op.rotation[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)]) *
                             pj[static_cast<std::size_t>(k)];
                    c[static_cast<std::size_t>(r)] = sign * x + v[static_cast<std::size_t>(r)];
                }
                bool duplicate = false;
                for (const auto& g : set.copies) {
                    std::array<float, 3> d{c[0] - g.position[0], c[1] - g.position[1], c[2] - g.position[2]};
                    for (auto& x : d) reduce_component(x);
                    if (metric_dot(d, d) < 0.6f) {
                        duplicate = true;
                        break;
                    }
                }
                if (duplicate) continue;
                if (set.copies.size() >= static_cast<std::size_t>(MAINCL_MAX_CONTACTS_PER_CALL)) {
                    set.overflow = true;
                    break;
                }
                const int code = 10 * o + h;
                set.copies.push_back({c, sign < 0 ? -code : code});
            }
        }
    }
    return set;
}

}  // namespace

namespace {

/// The contacts of peak i with the copies of peak j; with `only`, just the
/// copies at those positions of the copy set (ascending) are weighed. The
/// others lie beyond the search distance, so the result is the full search's.
bool maincl_contacts_of_copies(int i, int j, bool all_copies, std::vector<maincl_contact>& out, int widen,
                               const std::vector<int>* only) {
    out.clear();
    maincl_state& s = S();
    const auto pi = xyz(i);
    const auto pj = xyz(j);
    const bool restricted = kblock_of(j) == 1 && !(kblock_of(i) != 1 && all_copies);
    const float dmax2 = s.bond_dist_max_sq + 0.5f * static_cast<float>(widen);
    const float dmin2 = s.bond_dist_min_sq - 0.5f * static_cast<float>(widen);
    auto consider = [&](const std::array<float, 3>& c, int base_code, bool reduce) -> int {
        std::array<float, 3> d{pi[0] - c[0], pi[1] - c[1], pi[2] - c[2]};
        std::array<float, 3> t{};
        if (reduce)
            for (int r = 0; r < 3; ++r) t[static_cast<std::size_t>(r)] = reduce_component(d[static_cast<std::size_t>(r)]);
        const float d2 = metric_dot(d, d);
        if (d2 < 0.001f && i == j) return 0;
        const bool too_close = d2 <= dmin2;
        if (!too_close && d2 > dmax2) return 0;
        maincl_contact e;
        e.peak = j;
        e.d2 = d2;
        e.distance = std::sqrt(std::max(0.0f, d2));
        for (int r = 0; r < 3; ++r) {
            float x = d[static_cast<std::size_t>(r)];
            if (std::fabs(x) < 1e-10f) x = x < 0 ? -1e-10f : 1e-10f;
            e.diff[static_cast<std::size_t>(r)] = x;
            e.shift[static_cast<std::size_t>(r)] = t[static_cast<std::size_t>(r)];
            e.position[static_cast<std::size_t>(r)] = c[static_cast<std::size_t>(r)] + t[static_cast<std::size_t>(r)];
        }
        const int code = 1000 * (100 * (static_cast<int>(t[0]) + 5) + 10 * (static_cast<int>(t[1]) + 5) +
                                 (static_cast<int>(t[2]) + 5)) +
                         std::abs(base_code);
        e.code = base_code < 0 ? -code : code;
        out.push_back(e);
        return too_close ? 2 : 1;
    };
    if (restricted) {
        // A known peak is taken at its stored position: no symmetry, no lattice shift.
        consider(pj, 11, false);
        return true;
    }
    const maincl_copy_set& set = distinct_copies(j, pj);
    if (only != nullptr) {
        for (int k : *only)
            if (consider(set.copies[static_cast<std::size_t>(k)].position, set.copies[static_cast<std::size_t>(k)].code,
                         true) == 2)
                return true;
        return !set.overflow;
    }
    for (const auto& copy : set.copies)
        if (consider(copy.position, copy.code, true) == 2) return true;
    return !set.overflow;
}

/// Every copy of every peak sorted into boxes of the directspace box grid,
/// each box at least the search distance thick across its faces, so that a
/// peak meets only the copies in the 27 boxes around its own.
class maincl_contact_boxes {
public:
    bool build(int np, float reach) {
        const mat3& g = S().metric;
        bool ok = false;
        const real_matrix_3x3 gstar = inverse_3x3(g, &ok);
        if (!ok || !(reach > 0.0f)) return false;
        std::array<std::int32_t, 3> counts{};
        for (int a = 0; a < 3; ++a) {
            const float astar = std::sqrt(std::max(gstar[static_cast<std::size_t>(4 * a)], 0.0f));
            // Plane spacing 1 / |a*| over the reach, a little to spare for rounding.
            const float n = astar > 0.0f ? 1.0f / (astar * (1.01f * reach + 0.01f)) : 1.0f;
            counts[static_cast<std::size_t>(a)] = std::clamp(static_cast<std::int32_t>(std::floor(n)), 1, 64);
        }
        if (counts[0] * counts[1] * counts[2] < 27) return false;  // the boxes would hold everything
        build_box_grid_counts(grid_, counts);
        first_.assign(static_cast<std::size_t>(np) + 1, 0);
        owner_.clear();
        for (int j = 1; j <= np; ++j) {
            const auto& set = distinct_copies(j, xyz(j));
            first_[static_cast<std::size_t>(j - 1)] = static_cast<int>(owner_.size());
            for (std::size_t k = 0; k < set.copies.size(); ++k) {
                const auto b = box_of(set.copies[k].position);
                container_append(grid_.boxes(b[0], b[1], b[2]), static_cast<std::int32_t>(owner_.size()));
                owner_.push_back(j);
            }
        }
        first_[static_cast<std::size_t>(np)] = static_cast<int>(owner_.size());
        return true;
    }

    /// Candidate copies around peak i: per peak j, the ascending copy positions.
    void gather(int i, std::vector<std::vector<int>>& per_peak) {
        for (int j : touched_) per_peak[static_cast<std::size_t>(j - 1)].clear();
        touched_.clear();
        ids_.clear();
        const auto home = box_of(xyz(i));
        for (int u = home[0] - 1; u <= home[0] + 1; ++u)
            for (int v = home[1] - 1; v <= home[1] + 1; ++v)
                for (int w = home[2] - 1; w <= home[2] + 1; ++w) {
                    const CONTAINER_TYPE& box = grid_.boxes(grid_.table(1, u), grid_.table(2, v), grid_.table(3, w));
                    for (std::int32_t e = 1; e <= box.count; ++e) ids_.push_back(box.list(e));
                }
        std::sort(ids_.begin(), ids_.end());
        ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
        for (int id : ids_) {
            const int j = owner_[static_cast<std::size_t>(id)];
            auto& list = per_peak[static_cast<std::size_t>(j - 1)];
            if (list.empty()) touched_.push_back(j);
            list.push_back(id - first_[static_cast<std::size_t>(j - 1)]);
        }
    }

private:
    std::array<std::int32_t, 3> box_of(const std::array<float, 3>& p) const {
        std::array<std::int32_t, 3> out{};
        for (int a = 0; a < 3; ++a) {
            float x = p[static_cast<std::size_t>(a)] - std::floor(p[static_cast<std::size_t>(a)]);
            if (!(x < 1.0f) || x < 0.0f) x = 0.0f;
            out[static_cast<std::size_t>(a)] = box_of_coordinate(x, grid_.counts[static_cast<std::size_t>(a)]);
        }
        return out;
    }

    box_grid grid_;
    std::vector<int> first_;  // first copy id of each peak
    std::vector<int> owner_;  // peak of each copy id
    std::vector<int> ids_;
    std::vector<int> touched_;
};

}  // namespace

bool find_symmetry_contacts(int i, int j, bool all_copies, std::vector<maincl_contact>& out, int widen) {
    return maincl_contacts_of_copies(i, j, all_copies, out, widen, nullptr);
}

bool maincl_setup(int mode, int print_level, int& too_few_peaks, int& new_mode) {
    maincl_state& s = S();
    atomi_state& w = atomi_module();
    const current_crystal_state& cc = current_crystal();
    const int np = w.work_atom_count;
    too_few_peaks = 0;
    new_mode = -1;
    if (np > MAINCL_MAX_PEAKS - MAINCL_MAX_CLASSES || np > static_cast<int>(w.work_coords.size())) {
        write_listing(" MAINCL: " + std::to_string(np) + " peaks exceed the " +
                      std::to_string(MAINCL_MAX_PEAKS - MAINCL_MAX_CLASSES) + " the labelling can hold");
        s.status = -1;
        return false;
    }
    s.copy_cache.clear();
    s.peak_table.assign(static_cast<std::size_t>(std::max(np, 0)), maincl_peak_record{});
    s.peak_count = std::max(np, 0);
    if (s.kblock.size() < static_cast<std::size_t>(np)) s.kblock.resize(static_cast<std::size_t>(np), 0);
    if (s.izpk.size() < static_cast<std::size_t>(np)) s.izpk.resize(static_cast<std::size_t>(np), 0);
    static constexpr int defaults[6] = {0, 3, 0, 1, 3, 0};
    s.dm_print_level = std::max(print_level, defaults[std::clamp(mode, 0, 5)]);
    s.bond_dist_max_sq = s.controls.user_bond_max > 0.5f ? s.controls.user_bond_max : 0.0f;
    s.metric = metric_tensor_from_parameters(cc.current_cell);
    load_group_symmetry(cc.current_space_group);
    if (s.controls.whole_cell_flag == 1 || s.controls.p1_request == 1) {
        s.operators.resize(1);
        s.centring_vectors.assign(1, vec3f{0, 0, 0});
        s.sym_centric = 0;
    }
    // Species powers.
    const element_list& species = cc.job_species;
    const int nspec = element_count(species);
    const int radiation = job_radiation_type();
    s.z_by_species.assign(static_cast<std::size_t>(std::max(nspec, 0)), 0.0f);
    for (int j = 1; j <= nspec; ++j) {
        const ELEMENT_TYPE& e = species(j);
        float v = static_cast<float>(e.atomic_number);
        if (radiation == 1) v = std::fabs(e.neutron_b);
        else if (radiation != 0) v = scattering_factor_at_zero(e, 2);
        s.z_by_species[static_cast<std::size_t>(j - 1)] = v;
    }
    s.skip_hydrogen = 0;
    if (radiation == 0 && nspec >= 1 && s.z_by_species[0] < 1.5f) {
        bool coded_h = false;
        for (int k = 0; k < np; ++k) coded_h = coded_h || std::abs(w.work_element_code[static_cast<std::size_t>(k)]) / 100 == 1;
        s.skip_hydrogen = (mode <= 3 || !coded_h) ? 1 : 0;
    }
    // Peak records and starting ranks.
    int unassigned = 0;
    float carbon_sum = 0.0f;
    int carbons = 0;
    for (int k = 1; k <= np; ++k) {
        const std::size_t i = static_cast<std::size_t>(k - 1);
        auto& c = w.work_coords[i];
        const int sp = std::abs(w.work_element_code[i]) / 100;
        int height_position = 1 + s.skip_hydrogen;
        if (mode >= 4) {
            if (w.work_element_code[i] == 0) {
                s.izpk[i] = MAINCL_EXCLUDED;
                ++unassigned;
            } else {
                s.izpk[i] = nspec - sp + 1;
            }
            height_position = std::max(sp, 1);
        } else {
            s.izpk[i] = nspec - s.skip_hydrogen;
        }
        if (c[4] <= 0.0f) c[4] = 1.0f;
        if (c[3] <= 0.0f) c[3] = 100.0f * static_cast<float>(height_position);
        maincl_peak_record& r = s.peak_table[i];
        r[0] = sp >= 1 && sp <= nspec ? static_cast<float>(species(sp).atomic_number) : 0.0f;
        r[1] = static_cast<float>(k);
        r[2] = c[0];
        r[3] = c[1];
        r[4] = c[2];
        r[5] = i < w.work_b.size() ? w.work_b[i] : 0.0f;
        r[6] = c[4];
        r[7] = c[3];
        if (std::lround(r[0]) == 6) {
            carbon_sum += r[7];
            ++carbons;
        }
    }
    if (mode <= 3 && carbons > 0 && s.controls.model_known == 0) {
        const float t = 0.25f * carbon_sum / static_cast<float>(carbons);
        for (auto& r : s.peak_table)
            if (std::lround(r[0]) == 1 && r[7] > t) r[0] = 6.0f;
    }
    if (mode >= 4 && np > 0 && unassigned == np) {
        for (int k = 0; k < np; ++k) s.izpk[static_cast<std::size_t>(k)] = 100;
        new_mode = mode;
    }
    // The labelling works on atomic numbers: species sharing an element share its Z.
    for (int j = 1; j <= nspec; ++j) s.z_by_species[static_cast<std::size_t>(j - 1)] = static_cast<float>(species(j).atomic_number);
    if (np < 2) too_few_peaks = 1;
    return true;
}

namespace {

/// The heavy-peak limit and the distance windows between every pair of groups.
void finish_group_tables() {
    maincl_state& s = S();
    const int g = s.group_count;
    s.heavy_peak_limit = 1;
    for (int gg = 1; gg <= g; ++gg)
        if (s.group_kind[static_cast<std::size_t>(gg - 1)] == 1) s.heavy_peak_limit = s.group_last_peak[static_cast<std::size_t>(gg - 1)];
    for (int a = 0; a < g; ++a)
        for (int b = 0; b < g; ++b) {
            const float sr = s.group_radius_min[static_cast<std::size_t>(a)] + s.group_radius_min[static_cast<std::size_t>(b)];
            const float lo = std::max(0.8f, 0.8f * sr);
            s.group_dist_min[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = lo;
            s.group_dist_max[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = std::max(lo, 1.2f * sr);
        }
}

}  // namespace

void group_peaks_by_content(int& row_count) {
    maincl_state& s = S();
    const element_list& species = current_crystal().job_species;
    const int np = npeak();
    const int N = element_count(species);
    const int K = s.skip_hydrogen;
    const int radiation = job_radiation_type();
    s.group_kind.fill(0);
    s.group_first_species.fill(0);
    s.group_last_species.fill(0);
    s.group_first_peak.fill(0);
    s.group_last_peak.fill(0);
    s.group_radius_min.fill(0);
    for (auto& row : s.group_dist_min) row.fill(0);
    for (auto& row : s.group_dist_max) row.fill(0);
    s.peak_group.assign(static_cast<std::size_t>(np), 0);
    s.heavy_count = 0;
    s.group_count = 1;
    s.species_limits.clear();
    // Species rows, heaviest last in the job list walked first.
    float sum = 0.0f;
    for (int sp = N; sp >= K + 1; --sp) {
        const ELEMENT_TYPE& e = species(sp);
        const float z = s.z_by_species[static_cast<std::size_t>(sp - 1)];
        maincl_species_row row{};
        row[0] = e.cell_count * s.inv_multiplicity;
        row[1] = e.covalent_radius;
        row[2] = z;
        row[6] = static_cast<float>(sp);
        row[7] = z > 18.0f ? 1.0f : 2.0f;
        row[8] = static_cast<float>(sp);
        if (radiation == 0 && z >= 11.0f) ++s.heavy_count;
        sum += row[0];
        s.species_limits.push_back(row);
        if (sum >= static_cast<float>(np)) {
            if (!(sp == K + 1 && std::lround(sum) == np)) s.species_limits.back()[0] -= sum - static_cast<float>(np);
            break;
        }
    }
    row_count = static_cast<int>(s.species_limits.size());
    if (row_count == 0 || np == 0) {
        s.group_kind[0] = 2;
        s.group_first_peak[0] = 1;
        s.group_last_peak[0] = np;
        s.group_radius_min[0] = 1000.0f;
        for (auto& g : s.peak_group) g = 1;
        s.heavy_peak_limit = 1;
        return;
    }
    auto& rows = s.species_limits;
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[1] > b[1]; });
    const float r_max = rows.front()[1], r_min = rows.back()[1];
    s.bond_dist_min_sq = (2 * r_min - 0.35f) * (2 * r_min - 0.35f);
    const float longest = s.bond_dist_max_sq >= 0.5f ? s.bond_dist_max_sq : 2 * r_max + 0.41f;
    s.bond_dist_max_sq = longest * longest;
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[2] > b[2]; });
    s.heavy_count = std::min(s.heavy_count, row_count);
    const int H = s.heavy_count;
    for (int j = 1; j <= row_count; ++j) {
        auto& row = rows[static_cast<std::size_t>(j - 1)];
        if (j > H) row[3] = 0.0f;
        else if (j < row_count) row[3] = rows[static_cast<std::size_t>(j)][2] > 0 ? row[2] / rows[static_cast<std::size_t>(j)][2] : 0.0f;
        else row[3] = row[2];
        row[4] = std::max(0.8f, row[1] + r_min - 0.35f);
        row[5] = std::max(row[4], row[1] + r_max + 0.41f);
    }
    auto height = [&](int p) { return s.peak_table[static_cast<std::size_t>(p - 1)][7]; };
    auto set_group = [&](int g, int kind, int fs, int ls, int fp, int lp) {
        const std::size_t i = static_cast<std::size_t>(g - 1);
        s.group_kind[i] = kind;
        s.group_first_species[i] = fs;
        s.group_last_species[i] = ls;
        s.group_first_peak[i] = fp;
        s.group_last_peak[i] = lp;
    };
    set_group(1, 2, 1, row_count, 1, np);
    int g = 1;
    bool closing = false;  // reached the closing step from a break
    bool opened_empty = false;
    if (H > 0) {
        const float tau = 0.5f * s.inv_multiplicity;
        std::vector<int> p(static_cast<std::size_t>(H + 1), np);
        std::vector<float> t(static_cast<std::size_t>(H + 1), 0.0f);
        float C = 0.0f;
        bool rows_ran_out = true;
        for (int j = 1; j <= H; ++j) {
            C += rows[static_cast<std::size_t>(j - 1)][0];
            float W = 0.0f;
            p[static_cast<std::size_t>(j)] = np;
            for (int q = 1; q <= np; ++q) {
                W += s.peak_table[static_cast<std::size_t>(q - 1)][6];
                if (W > C + tau) break;
                if (W >= C) {
                    p[static_cast<std::size_t>(j)] = q;
                    break;
                }
            }
            const int pj = p[static_cast<std::size_t>(j)];
            const float ratio = rows[static_cast<std::size_t>(j - 1)][3];
            if (ratio < 1.35f) continue;
            t[static_cast<std::size_t>(j)] = 1.167f + 0.222f * ratio;
            const float rho = pj < np && height(pj + 1) > 0 ? height(pj) / height(pj + 1) : 0.0f;
            if (rho < t[static_cast<std::size_t>(j)]) continue;
            // A break.
            const std::size_t gi = static_cast<std::size_t>(g - 1);
            s.group_last_species[gi] = j;
            s.group_kind[gi] = 1;
            s.group_last_peak[gi] = pj;
            if (pj < s.group_first_peak[gi]) {
                if (listing_on(1)) write_listing(" Possible error in the unit cell content");
                s.group_last_peak[gi] = s.group_first_peak[gi];
            }
            if (s.group_last_peak[gi] >= np) {
                closing = true;
                rows_ran_out = false;
                break;
            }
            if (g >= MAINCL_MAX_GROUPS) {
                closing = true;
                rows_ran_out = false;
                break;
            }
            ++g;
            set_group(g, 2, j + 1, row_count, pj + 1, np);
            opened_empty = j + 1 > row_count;
            if (j + 1 > H) {
                closing = true;
                rows_ran_out = false;
                break;
            }
        }
        if (rows_ran_out) {
            // Mixed group after the heavy rows.
            const std::size_t gi = static_cast<std::size_t>(g - 1);
            const int f = s.group_first_peak[gi];
            int b = s.group_first_species[gi];
            float best = -1.0f;
            for (int i = s.group_first_species[gi]; i <= H; ++i)
                if (p[static_cast<std::size_t>(i)] > 1 && rows[static_cast<std::size_t>(i - 1)][3] > best) {
                    best = rows[static_cast<std::size_t>(i - 1)][3];
                    b = i;
                }
            const int pb = p[static_cast<std::size_t>(b)];
            const float hstar = pb < np ? t[static_cast<std::size_t>(b)] * height(pb + 1) : 0.0f;
            const int pH = p[static_cast<std::size_t>(H)];
            bool found = false;
            int m = f;
            if (pb >= f)
                for (m = f; m <= pb; ++m)
                    if (height(m) <= hstar) {
                        found = true;
                        break;
                    }
            int mixed = g;
            if (found) {
                const int first_row = g > 1 ? s.group_first_species[static_cast<std::size_t>(g - 1)] : 1;
                if (m - 1 >= f && g < MAINCL_MAX_GROUPS) {
                    set_group(g, 1, s.group_first_species[gi], b, f, m - 1);
                    mixed = ++g;
                }
                set_group(mixed, 3, first_row, H < row_count ? H + 1 : H, m, H < row_count ? pH : np);
            } else {
                s.group_kind[gi] = 3;
                s.group_last_peak[gi] = pH;
                s.group_last_species[gi] = pH == np ? row_count : H;
            }
            const int mixed_last = s.group_last_peak[static_cast<std::size_t>(mixed - 1)];
            if (H < row_count && mixed_last != np && g < MAINCL_MAX_GROUPS) {
                ++g;
                set_group(g, 2, H + 1, row_count, mixed_last + 1, np);
            }
        }
    }
    if (closing) {
        const std::size_t gi = static_cast<std::size_t>(g - 1);
        if (H == row_count && row_count > 1 && opened_empty && g > 1) {
            --g;
            s.group_last_peak[static_cast<std::size_t>(g - 1)] = np;
        } else {
            s.group_last_species[gi] = row_count;
            s.group_last_peak[gi] = np;
            s.group_kind[gi] = 2;
        }
    }
    s.group_count = g;
    s.group_last_peak[static_cast<std::size_t>(g - 1)] = np;
    for (int gg = 1; gg <= g; ++gg) {
        const std::size_t gi = static_cast<std::size_t>(gg - 1);
        for (int q = std::max(1, s.group_first_peak[gi]); q <= std::min(np, s.group_last_peak[gi]); ++q) {
            s.peak_group[static_cast<std::size_t>(q - 1)] = gg;
            if (s.izpk[static_cast<std::size_t>(q - 1)] != MAINCL_EXCLUDED)
                s.izpk[static_cast<std::size_t>(q - 1)] = s.group_last_species[gi];
        }
    }
    for (int gg = 1; gg <= g; ++gg) {
        const std::size_t gi = static_cast<std::size_t>(gg - 1);
        float r = 1000.0f;
        for (int j = s.group_first_species[gi]; j >= 1 && j <= s.group_last_species[gi] && j <= row_count; ++j)
            r = std::min(r, rows[static_cast<std::size_t>(j - 1)][1]);
        s.group_radius_min[gi] = r;
    }
    finish_group_tables();
    if (radiation != 0)
        for (int gg = 1; gg <= g; ++gg) {
            const std::size_t gi = static_cast<std::size_t>(gg - 1);
            for (int j = s.group_first_species[gi]; j >= 1 && j <= s.group_last_species[gi] && j <= row_count; ++j)
                if (rows[static_cast<std::size_t>(j - 1)][2] > 18.0f) s.group_kind[gi] = 1;
        }
}

bool group_given_peaks(int& row_count) {
    maincl_state& s = S();
    const element_list& species = current_crystal().job_species;
    const atomi_state& w = atomi_module();
    const int np = npeak();
    const int N = element_count(species);
    const int K = s.skip_hydrogen;
    const int radiation = job_radiation_type();
    const float R = s.controls.r_factor_current;
    const bool good_model = R > 0.0f && R < 0.15f;
    const float tolerance = good_model ? 0.54f : 0.35f;
    s.group_kind.fill(0);
    s.group_first_species.fill(0);
    s.group_last_species.fill(0);
    s.group_first_peak.fill(0);
    s.group_last_peak.fill(0);
    s.group_radius_min.fill(100.0f);
    for (auto& row : s.group_dist_min) row.fill(0);
    for (auto& row : s.group_dist_max) row.fill(0);
    s.peak_group.assign(static_cast<std::size_t>(np), 0);
    s.heavy_count = 0;
    s.group_count = 0;
    s.species_limits.clear();
    s.angle_min = {55, 85, 55};
    s.angle_max = {180, 180, 180};
    row_count = std::max(N - K, 0);
    auto names = [&](int p, int sp) {
        const int v = std::abs(w.work_element_code[static_cast<std::size_t>(p - 1)]);
        return v == sp || (v >= 100 && v / 100 == sp);
    };
    float r_max = 0.0f, r_min = 100.0f;
    bool groups_full = false;
    for (int sp = N; sp >= K + 1; --sp) {
        int g = 0;
        maincl_species_row row{};
        for (int p = 1; p <= np; ++p) {
            if (!names(p, sp)) continue;
            if (g == 0) {
                if (s.group_count >= MAINCL_MAX_GROUPS) {
                    groups_full = true;
                    break;
                }
                g = ++s.group_count;
                s.group_first_species[static_cast<std::size_t>(g - 1)] = sp;
                s.group_first_peak[static_cast<std::size_t>(g - 1)] = p;
            }
            s.peak_group[static_cast<std::size_t>(p - 1)] = g;
            s.group_last_peak[static_cast<std::size_t>(g - 1)] = p;
            row[0] += s.peak_table[static_cast<std::size_t>(p - 1)][6];
        }
        if (g == 0) continue;
        const ELEMENT_TYPE& e = species(sp);
        if (radiation == 0 && e.atomic_number >= 11) ++s.heavy_count;
        row[1] = e.covalent_radius;
        r_max = std::max(r_max, row[1]);
        r_min = std::min(r_min, row[1]);
        row[2] = radiation == 0 ? static_cast<float>(e.atomic_number)
                                : radiation == 1 ? e.neutron_b : scattering_factor_at_zero(e, 2);
        row[6] = static_cast<float>(sp);
        const int z = static_cast<int>(std::lround(s.z_by_species[static_cast<std::size_t>(sp - 1)]));
        int kind = good_model ? 1 : 2;
        if (z > 18 || z == 3 || z == 4 || z == 11 || z == 12) kind = 1;
        if (z == 8) kind = 3;
        s.group_kind[static_cast<std::size_t>(g - 1)] = kind;
        row[7] = z > 18 || good_model ? 1.0f : 2.0f;
        s.group_last_species[static_cast<std::size_t>(g - 1)] = sp;
        s.species_limits.push_back(row);
    }
    if (groups_full)
        write_listing(" MAINCL: more than " + std::to_string(MAINCL_MAX_GROUPS) +
                      " species named by the peaks; the peaks of the others join group 1");
    if (s.group_count == 0) {
        // Without groups no later step can run: the run ends here.
        write_listing(" Given peaks cannot be recognized ");
        return false;
    }
    for (auto& g : s.peak_group)
        if (g == 0) g = 1;
    s.bond_dist_min_sq = (2 * r_min - tolerance) * (2 * r_min - tolerance);
    s.bond_dist_max_sq = (2 * r_max + 0.41f) * (2 * r_max + 0.41f);
    for (auto& row : s.species_limits) {
        if (row[0] < 1e-5f) continue;
        row[4] = std::max(0.8f, row[1] + r_min - tolerance);
        row[5] = std::max(row[4], row[1] + r_max + 0.41f);
    }
    for (int g = 1; g <= s.group_count; ++g) {
        const auto& row = s.species_limits[static_cast<std::size_t>(g - 1)];
        if (row[0] > 0.0f) s.group_radius_min[static_cast<std::size_t>(g - 1)] = row[1];
    }
    finish_group_tables();
    return true;
}

namespace {

/// The placed peak (code of state 3 or more) unconsistent with p, or 0.
int placed_unconsistent(int p) {
    const maincl_state& s = S();
    for (int q : s.unconsistent[static_cast<std::size_t>(p - 1)])
        if (s.mclus[static_cast<std::size_t>(q - 1)] >= 300) return q;
    return 0;
}

/// Replaces class `from` by class `to` in every code (state and sign kept).
void relabel_class(int from, int to) {
    for (int& m : S().mclus)
        if (m != 0 && class_of_code(m) == from) m = code_with_class(m, to);
}

bool triple_refused(int p, int j, int k);

/// Maximum number of candidate partners of one coordination choice.
constexpr int MAINCL_MAX_CANDIDATES = 30;

/// The class growing: the current class, the seed and whether the current
/// visit made new candidates.
struct class_grower {
    int c = 1;
    int seed = 1;
    bool first_pass = true;
    bool made = false;
    std::vector<float> rel_height;  // height of each peak over the height of peak 1
    bool all_heavy = false;

    int& code(int p) { return S().mclus[static_cast<std::size_t>(p - 1)]; }
    bool fixed(int p) const { return kblock_of(p) == 1; }
    /// Sets an excluding or dropping code unless the peak is fixed.
    void exclude(int p, int value) {
        if (!fixed(p)) code(p) = value;
    }
    /// Sum of the relative heights of p's accepted partners.
    float partner_heights(int p) const {
        const maincl_state& s = S();
        float sum = 0.0f;
        const auto& list = s.contacts[static_cast<std::size_t>(p - 1)];
        for (int pos : s.accepted[static_cast<std::size_t>(p - 1)])
            sum += rel_height[static_cast<std::size_t>(list[static_cast<std::size_t>(pos)].peak - 1)];
        return sum;
    }
    /// Bond angle j-p-k (contact positions of p) accepted at p, the refused
    /// triples of whole-cell work included.
    bool angle_ok(int p, int pj, int pk) const {
        const auto& list = S().contacts[static_cast<std::size_t>(p - 1)];
        const maincl_contact& a = list[static_cast<std::size_t>(pj)];
        const maincl_contact& b = list[static_cast<std::size_t>(pk)];
        if (check_peak_angle(p, angle_between(a.diff, b.diff, a.distance, b.distance)) < 0) return false;
        return !triple_refused(p, a.peak, b.peak);
    }
    /// A free last seed: dropped beyond the heavy peaks when light species
    /// exist, else a class of its own.
    void settle_free_seed(int p) {
        const maincl_state& s = S();
        if (p > s.heavy_peak_limit && !all_heavy && !fixed(p)) code(p) = 0;
        else code(p) = 300 + c;
    }
    /// After p is placed: later unconsistent partners are excluded; an earlier
    /// placed one excludes p instead. False when p was excluded.
    bool settle_unconsistent(int p, int threshold) {
        for (int q : S().unconsistent[static_cast<std::size_t>(p - 1)]) {
            if (q > p && code(q) > 0) exclude(q, -(100 * p + c));
            if (q < p && code(q) >= threshold && !fixed(p)) {
                code(p) = -(100 * q + c);
                return false;
            }
        }
        return true;
    }
    void merge_into(int d) {
        relabel_class(c, d);
        c = d;
    }
    void visit(int p);
    void choose_coordination(int p, int jpos);
};

void class_grower::visit(int p) {
    maincl_state& s = S();
    if (const int q = placed_unconsistent(p); q != 0 && !fixed(p)) {
        code(p) = -(100 * q + c);
        return;
    }
    const auto& acc = s.accepted[static_cast<std::size_t>(p - 1)];
    const auto& list = s.contacts[static_cast<std::size_t>(p - 1)];
    if (p == seed && acc.empty()) {
        settle_free_seed(p);
        if (code(p) >= 300) settle_unconsistent(p, 0);
        return;
    }
    if (class_of_code(code(p)) != 0) c = class_of_code(code(p));
    code(p) = 300 + c;

    // Taking a partner.
    int jpos = -1;
    if (p == seed && first_pass) {
        for (int pos : acc) {
            const int q = list[static_cast<std::size_t>(pos)].peak;
            if (code(q) <= 0) continue;
            if (const int r = placed_unconsistent(q); r != 0 && !fixed(q)) {
                code(q) = -(100 * r + c);
                continue;
            }
            jpos = pos;
            if (code(q) < 300) code(q) = 200 + c;
            break;
        }
    } else {
        for (int pos : acc)
            if (code(list[static_cast<std::size_t>(pos)].peak) >= 300) {
                jpos = pos;
                break;
            }
    }
    if (jpos < 0) {
        if (!(p <= s.heavy_peak_limit || all_heavy)) exclude(p, 0);
        return;
    }
    const int j = list[static_cast<std::size_t>(jpos)].peak;
    if (class_of_code(code(j)) == 0) {
        code(j) += code(j) < 0 ? -c : c;
    } else if (class_of_code(code(j)) != c) {
        merge_into(class_of_code(code(j)));
    }
    if (p == seed && acc.size() == 1) return;
    if (acc.size() > 1) choose_coordination(p, jpos);
}

void class_grower::choose_coordination(int p, int jpos) {
    maincl_state& s = S();
    const auto& acc = s.accepted[static_cast<std::size_t>(p - 1)];
    const auto& list = s.contacts[static_cast<std::size_t>(p - 1)];
    const int j = list[static_cast<std::size_t>(jpos)].peak;
    struct candidate {
        int pos = 0, peak = 0, state = 0;
        float neighbours = 0.0f, own = 0.0f, score = 0.0f;
    };
    std::vector<candidate> cand;
    std::vector<int> seen;
    bool overflow = false;
    for (int pos : acc) {
        const int k = list[static_cast<std::size_t>(pos)].peak;
        if (pos == jpos || k == j || in_list(seen, k)) continue;
        seen.push_back(k);
        if (code(k) < 100) continue;
        if (placed_unconsistent(k) != 0) {
            exclude(k, 0);
            continue;
        }
        if (!angle_ok(p, jpos, pos)) {
            if (code(k) >= 300) {
                if (!fixed(p)) code(p) = -(100 * j + c);
                else if (kblock_of(k) == 0) code(k) = -(100 * j + c);
                return;
            }
            exclude(k, -(100 * j + c));
            continue;
        }
        if (static_cast<int>(cand.size()) >= MAINCL_MAX_CANDIDATES) {
            overflow = true;
            continue;
        }
        cand.push_back({pos, k, state_of_code(code(k)), 0.0f, partner_heights(k), 0.0f});
    }
    if (overflow)
        write_listing(" MAINCL: peak " + std::to_string(p) + " offers more than " +
                      std::to_string(MAINCL_MAX_CANDIDATES) + " partners; the later ones are not weighed");
    const std::size_t n = cand.size();
    if (n == 1) {
        if (code(cand[0].peak) < 300) {
            code(cand[0].peak) = 200 + c;
            made = true;
        }
    } else if (n > 1) {
        std::array<std::array<char, MAINCL_MAX_CANDIDATES>, MAINCL_MAX_CANDIDATES> verdict{};
        for (std::size_t a = 0; a < n; ++a) {
            verdict[a][a] = 1;
            for (std::size_t b = a + 1; b < n; ++b) {
                const bool ok = angle_ok(p, cand[a].pos, cand[b].pos);
                verdict[a][b] = verdict[b][a] = ok ? 1 : 0;
                if (ok) {
                    cand[a].neighbours += rel_height[static_cast<std::size_t>(cand[b].peak - 1)];
                    cand[b].neighbours += rel_height[static_cast<std::size_t>(cand[a].peak - 1)];
                } else if (code(cand[a].peak) >= 300 && code(cand[b].peak) >= 300) {
                    exclude(p, -(100 * j + c));
                    return;
                }
            }
        }
        for (candidate& x : cand)
            x.score = 10.0f * static_cast<float>(x.state) + 2.0f * rel_height[static_cast<std::size_t>(x.peak - 1)] +
                      x.neighbours + 0.33f * x.own;
        for (;;) {
            std::size_t best = 0;
            for (std::size_t a = 1; a < n; ++a)
                if (cand[a].score > cand[best].score) best = a;
            if (cand[best].score < 0.001f) break;
            cand[best].score = 0.0f;
            if (code(cand[best].peak) < 300) {
                code(cand[best].peak) = 200 + c;
                made = true;
            }
            for (std::size_t b = 0; b < n; ++b) {
                if (b == best || verdict[best][b]) continue;
                cand[b].score = 0.0f;
                exclude(cand[b].peak, -(100 * cand[best].peak + c));
            }
        }
    }
    if (code(p) >= 300) settle_unconsistent(p, 300);
}

/// Grows the classes of peaks joined by accepted contacts with possible bond
/// angles, closes them up (single members dissolved, the largest class
/// first, numbers without gaps) and returns the number of classes with more
/// than four members; the squared-height share of those goes to height_share.
int cluster_peaks(int row_count) {
    maincl_state& s = S();
    const int np = npeak();
    s.height_share = 0.0f;
    class_grower g;
    g.all_heavy = s.heavy_count >= row_count;
    const float h1 = np > 0 ? s.peak_table[0][7] : 0.0f;
    g.rel_height.resize(static_cast<std::size_t>(np), 0.0f);
    float total_sq = 0.0f;
    for (int p = 1; p <= np; ++p) {
        const float h = s.peak_table[static_cast<std::size_t>(p - 1)][7];
        g.rel_height[static_cast<std::size_t>(p - 1)] = std::fabs(h1) > 1e-12f ? h / h1 : 0.0f;
        total_sq += g.rel_height[static_cast<std::size_t>(p - 1)] * g.rel_height[static_cast<std::size_t>(p - 1)];
    }

    // Growing, one class at a time from its seed.
    bool growing = np > 0;
    while (growing) {
        g.first_pass = true;
        for (;;) {
            g.made = false;
            for (int p = g.seed; p <= np; ++p) {
                int& m = g.code(p);
                if (s.accepted[static_cast<std::size_t>(p - 1)].empty() && p != g.seed && m < 300) {
                    m = -(100 + g.c);
                    continue;
                }
                if (m < 100) continue;
                const int st = state_of_code(m);
                if (g.first_pass ? !(p == g.seed || st == 2) : st != 2) continue;
                g.visit(p);
                if (g.made) break;  // new candidates: the pass starts again from the seed
            }
            g.first_pass = false;
            if (!g.made) break;
        }
        // The next seed.
        const bool seed_free = g.code(g.seed) == 100;
        if (seed_free) g.settle_free_seed(g.seed);
        int next = 0;
        for (int p = seed_free ? g.seed + 1 : 1; p <= np && next == 0; ++p) {
            const int st = state_of_code(g.code(p));
            if (st == 1 || st == 2) next = p;
        }
        if (next == 0) break;
        if (state_of_code(g.code(next)) == 1) {
            if (g.c >= MAINCL_MAX_CLASSES) {
                write_listing(" MAINCL: more than " + std::to_string(MAINCL_MAX_CLASSES) +
                              " classes; the peaks left free are not classed");
                break;
            }
            ++g.c;
        } else {
            g.c = class_of_code(g.code(next));
        }
        g.seed = next;
    }

    // Closing: counts and squared heights per class.
    std::vector<float> class_sq;
    auto count_classes = [&] {
        s.class_sizes.assign(MAINCL_MAX_CLASSES + 1, 0);
        class_sq.assign(MAINCL_MAX_CLASSES + 1, 0.0f);
        int largest = 0;
        for (int p = 1; p <= np; ++p) {
            const int m = s.mclus[static_cast<std::size_t>(p - 1)];
            if (state_of_code(m) != 3 || class_of_code(m) == 0) continue;
            const int f = class_of_code(m);
            ++s.class_sizes[static_cast<std::size_t>(f)];
            class_sq[static_cast<std::size_t>(f)] +=
                g.rel_height[static_cast<std::size_t>(p - 1)] * g.rel_height[static_cast<std::size_t>(p - 1)];
            largest = std::max(largest, f);
        }
        if (largest > 0) s.nclass = largest;
    };
    auto close_up = [&] {
        int next = 0;
        const int top = s.nclass;
        for (int k = 1; k <= top; ++k)
            if (s.class_sizes[static_cast<std::size_t>(k)] > 0 && ++next != k) relabel_class(k, next);
        count_classes();
        s.nclass = next;
    };
    s.nclass = 0;
    count_classes();
    if (s.nclass > 1) {
        for (int p = 1; p <= np; ++p) {
            const int m = s.mclus[static_cast<std::size_t>(p - 1)];
            if (state_of_code(m) != 3 || s.class_sizes[static_cast<std::size_t>(class_of_code(m))] != 1) continue;
            if (p <= s.heavy_peak_limit + 1) continue;
            g.exclude(p, 0);
        }
        count_classes();
        close_up();
    }
    int largest = 1;
    for (int k = 2; k <= s.nclass; ++k)
        if (s.class_sizes[static_cast<std::size_t>(k)] > s.class_sizes[static_cast<std::size_t>(largest)]) largest = k;
    if (largest != 1) {
        for (int& m : s.mclus) {
            if (m == 0) continue;
            const int k = class_of_code(m);
            if (k == 1 || k == largest) m = code_with_class(m, k == 1 ? largest : 1);
        }
        count_classes();
    }
    // Peaks unconsistent with a placed peak join its class.
    for (int p = 1; p <= np; ++p) {
        const int m = s.mclus[static_cast<std::size_t>(p - 1)];
        if (m < 300) continue;
        for (int q : s.unconsistent[static_cast<std::size_t>(p - 1)]) {
            int& mq = s.mclus[static_cast<std::size_t>(q - 1)];
            mq = code_with_class(mq, class_of_code(m));
        }
    }
    count_classes();
    close_up();
    int big = 0;
    float big_sq = 0.0f;
    for (int k = 1; k <= s.nclass; ++k)
        if (s.class_sizes[static_cast<std::size_t>(k)] > 4) {
            ++big;
            big_sq += class_sq[static_cast<std::size_t>(k)];
        }
    if (big > 0 && total_sq > 0.0f) s.height_share = big_sq / total_sq;
    return big;
}

/// Copy of q nearest to p: the entry with the smallest squared distance. Under
/// the strict rule an entry replaces the best only when it is smaller by more
/// than 0.0001. False when the search lists no copy.
bool nearest_copy(int p, int q, maincl_contact& best, bool strict = true) {
    static thread_local std::vector<maincl_contact> copies;
    find_symmetry_contacts(p, q, false, copies);
    float b = strict ? 100000.0f : 1000000.0f;
    bool found = false;
    for (const auto& e : copies) {
        if (strict ? e.d2 < b - 0.0001f : e.d2 < b) {
            b = e.d2;
            best = e;
            found = true;
        }
    }
    return found;
}

bool differs(const std::array<float, 3>& a, int k) {
    const auto b = xyz(k);
    for (int r = 0; r < 3; ++r)
        if (std::fabs(a[static_cast<std::size_t>(r)] - b[static_cast<std::size_t>(r)]) > 0.001f) return true;
    return false;
}

void move_peak(int k, const std::array<float, 3>& to) {
    auto& r = S().peak_table[static_cast<std::size_t>(k - 1)];
    r[2] = to[0];
    r[3] = to[1];
    r[4] = to[2];
}

bool placed_in(int p, int c) {
    const int m = S().mclus[static_cast<std::size_t>(p - 1)];
    return m > 300 && class_of_code(m) == c;
}

/// The environment records of the classes: for each member, its accepted
/// partners placed in the same class, entry 10 q + r (r counts earlier
/// entries for q, the peak itself counting as the first).
void build_class_environments(int row_count) {
    maincl_state& s = S();
    const int np = npeak();
    s.env.assign(static_cast<std::size_t>(np), {});
    s.has_env.assign(static_cast<std::size_t>(np), 0);
    s.class_tables.assign(static_cast<std::size_t>(s.nclass + 1), {});
    bool buffer_full = false;
    for (int c = 1; c <= s.nclass; ++c) {
        const int members = s.class_sizes[static_cast<std::size_t>(c)];
        if (members == 0) continue;
        int recorded = 0;
        for (int p = 1; p <= np && recorded < members; ++p) {
            const auto& acc = s.accepted[static_cast<std::size_t>(p - 1)];
            if (acc.empty() && p > s.heavy_peak_limit && s.heavy_count < row_count) continue;
            if (!placed_in(p, c)) continue;
            std::vector<int> entries;
            if (members > 1) {
                if (acc.empty()) continue;
                std::vector<int> buffer{10 * p};
                for (int pos : acc) {
                    const int q = s.contacts[static_cast<std::size_t>(p - 1)][static_cast<std::size_t>(pos)].peak;
                    if (q == 0 || !placed_in(q, c)) continue;
                    if (buffer.size() >= static_cast<std::size_t>(MAINCL_MAX_ENVIRONMENT)) {
                        buffer_full = true;
                        break;
                    }
                    const int r = static_cast<int>(std::count_if(buffer.begin(), buffer.end(), [&](int e) { return e / 10 == q; }));
                    buffer.push_back(10 * q + std::min(r, 9));
                }
                entries.assign(buffer.begin() + 1, buffer.end());
            }
            s.env[static_cast<std::size_t>(p - 1)] = std::move(entries);
            s.has_env[static_cast<std::size_t>(p - 1)] = 1;
            s.class_tables[static_cast<std::size_t>(c)].push_back(p);
            ++recorded;
        }
    }
    if (buffer_full)
        write_listing(" MAINCL: more than " + std::to_string(MAINCL_MAX_ENVIRONMENT - 1) +
                      " neighbours of one peak; the later ones are left out");
}

}  // namespace

std::vector<int> ring_degrees() {
    const maincl_state& s = S();
    const int np = static_cast<int>(s.env.size());
    std::vector<int> deg(static_cast<std::size_t>(np), 0);
    for (int k = 1; k <= np; ++k) {
        if (!s.has_env[static_cast<std::size_t>(k - 1)]) continue;
        for (int e : s.env[static_cast<std::size_t>(k - 1)]) deg[static_cast<std::size_t>(k - 1)] += e % 10 == 0 ? 1 : 0;
    }
    // Prune the chain ends until nothing changes: what stays lies on rings.
    bool changed = true;
    while (changed) {
        changed = false;
        for (int k = 1; k <= np; ++k) {
            if (!s.has_env[static_cast<std::size_t>(k - 1)] || deg[static_cast<std::size_t>(k - 1)] != 1) continue;
            deg[static_cast<std::size_t>(k - 1)] = 0;
            for (int e : s.env[static_cast<std::size_t>(k - 1)]) {
                const int q = e / 10;
                if (q < 1 || q > np || !s.has_env[static_cast<std::size_t>(q - 1)]) continue;
                for (int f : s.env[static_cast<std::size_t>(q - 1)])
                    if (f / 10 == k) --deg[static_cast<std::size_t>(q - 1)];
            }
            changed = true;
            break;
        }
    }
    return deg;
}

namespace {

/// Walks the ring system of one class and places each ring peak next to the
/// one it was reached from; the peaks walked get ring degree 2.
void trace_rings(std::vector<int>& deg, int known) {
    maincl_state& s = S();
    const int np = static_cast<int>(deg.size());
    std::vector<int> A(static_cast<std::size_t>(np), 0);
    int w = 2;
    for (int k = 0; k < np; ++k) {
        A[static_cast<std::size_t>(k)] = deg[static_cast<std::size_t>(k)] > 1 ? deg[static_cast<std::size_t>(k)] : 0;
        w = std::max(w, A[static_cast<std::size_t>(k)]);
    }
    auto a_of = [&](int k) -> int& { return A[static_cast<std::size_t>(k - 1)]; };
    int start_peak = 0;
    if (known >= 1) {
        for (int k = 1; k <= np && start_peak == 0; ++k)
            if (kblock_of(k) > 0 && deg[static_cast<std::size_t>(k - 1)] > 1) start_peak = k;
        for (int k = 1; k <= np && start_peak == 0; ++k)
            if (kblock_of(k) > 0) start_peak = k;
    }
    maincl_contact best;
    if (start_peak > 0) {
        for (int b = 1; b <= np; ++b) {
            if (a_of(b) != w) continue;
            if (kblock_of(b) == 0 && nearest_copy(start_peak, b, best) && differs(best.position, b)) move_peak(b, best.position);
            break;
        }
    }
    std::vector<int> L;
    long budget = 64L * (np + 1) * (np + 1);  // every step marks or closes: a guard, never reached
    int scan_from = 1, seed = 0;
    while (budget-- > 0) {
        // Seed scan.
        seed = 0;
        for (int k = std::max(scan_from, 1); k <= np; ++k)
            if (a_of(k) == w) {
                seed = k;
                break;
            }
        if (seed == 0) {
            if (w == 40) {
                w = -3;
                scan_from = 1;
                continue;
            }
            break;
        }
        if (w == 40) {
            a_of(seed) = -3;
            L.push_back(-seed);
        } else if (w >= 3 && w < 40) {
            a_of(seed) = 40;
            L.push_back(seed);
            w = 40;
        } else if (w == 2) {
            a_of(seed) = -2;
            L.push_back(seed);
        }
        const int start = seed;
        int current = seed;
        bool finish = false, restart = false;
        while (!finish && !restart && budget-- > 0) {
            int reference = start, cand = 0;
            float cand_score = 0.0f, max_score = -1.0f;
            bool any = false;
            for (int e : s.env[static_cast<std::size_t>(current - 1)]) {
                const int q = e / 10;
                if (q < 1 || q > np) continue;
                const int v = a_of(q);
                if (v == 0) continue;
                if (L.size() >= 2 && std::abs(L[L.size() - 2]) == q) continue;
                if (q == start) reference = current;
                if (q == current) continue;
                if (v <= 0) continue;
                const float dist = nearest_copy(reference, q, best) ? std::sqrt(std::max(0.0f, best.d2)) : 1000.0f;
                if (v == 40 && any) continue;
                const float score = v == 40 ? dist + 100.0f : dist;
                if (!any || score < max_score) {
                    cand = q;
                    cand_score = score;
                }
                max_score = std::max(max_score, score);
                any = true;
            }
            (void)cand_score;
            if (cand == 0) {
                if (w == -3) {
                    scan_from = seed + 1;
                    restart = true;
                } else if (w == 2) {
                    finish = true;
                } else {
                    scan_from = 1;
                    restart = true;
                }
                break;
            }
            if (w == -3) w = 40;
            const bool has_copy = nearest_copy(current, cand, best);
            int& aq = a_of(cand);
            if (aq < 0 || aq == 40) {
                scan_from = 1;
                restart = true;
                break;
            }
            if (kblock_of(cand) == 0 && has_copy) move_peak(cand, best.position);
            if (aq >= 3 && aq < 40) {
                aq = 40;
            } else if (aq == 2) {
                aq = -2;
            } else {
                finish = true;
                break;
            }
            L.push_back(cand);
            current = cand;
        }
        if (finish) break;
    }
    for (int k = 0; k < np; ++k)
        if (A[static_cast<std::size_t>(k)] <= -2) deg[static_cast<std::size_t>(k)] = 2;
}

/// Turns each class into a connected fragment: ring peaks traced first, the
/// rest spread along the class bonds onto adjacent symmetry copies; records
/// the class centroids, packs later classes next to earlier ones and attaches
/// the excluded peaks to the nearest fragment.
void assemble_class_fragments(int known) {
    maincl_state& s = S();
    const int np = npeak();
    const float kept = s.bond_dist_max_sq;
    s.bond_dist_max_sq = 10000.0f;
    s.bridge_count = 0;
    std::vector<int> M(static_cast<std::size_t>(np), 0);
    auto m_of = [&](int k) -> int& { return M[static_cast<std::size_t>(k - 1)]; };
    maincl_contact best;
    // Centroid records follow the peaks; the set-up left room for 99 of them.
    s.peak_table.resize(static_cast<std::size_t>(np));
    s.peak_table.resize(static_cast<std::size_t>(np + s.nclass), maincl_peak_record{});
    for (int c = 1; c <= s.nclass; ++c) {
        const int count = s.class_sizes[static_cast<std::size_t>(c)];
        if (count == 0) continue;
        for (int k = 1; k <= np; ++k) {
            const int m = s.mclus[static_cast<std::size_t>(k - 1)];
            m_of(k) = m > 0 && m % 100 == c ? 1 : 0;
        }
        std::array<double, 3> S3{0, 0, 0};
        auto add = [&](const std::array<float, 3>& v) {
            for (int r = 0; r < 3; ++r) S3[static_cast<std::size_t>(r)] += v[static_cast<std::size_t>(r)];
        };
        s.ring_peak_list.clear();
        bool started = false;
        if (count >= 2) {
            std::vector<int> deg = ring_degrees();
            for (int k = 1; k <= np; ++k) {
                if (deg[static_cast<std::size_t>(k - 1)] < 2) continue;
                if (s.ring_peak_list.size() < static_cast<std::size_t>(MAINCL_MAX_RING_PEAKS)) s.ring_peak_list.push_back(k);
                s.kualiatomi[static_cast<std::size_t>(k - 1)][1] = 1;
            }
            if (!s.ring_peak_list.empty()) {
                trace_rings(deg, known);
                for (int k = 1; k <= np; ++k)
                    if (m_of(k) == 1 && (deg[static_cast<std::size_t>(k - 1)] == 2 || kblock_of(k) == 1)) {
                        m_of(k) = 2;
                        add(xyz(k));
                    }
                started = true;
            }
        }
        bool reached = true;
        while (reached) {
            reached = false;
            for (int k = 1; k <= np; ++k) {
                if (!started && m_of(k) == 1 && (known == 0 || kblock_of(k) == 1)) {
                    m_of(k) = 2;
                    add(xyz(k));
                    started = true;
                }
                if (m_of(k) != 2) continue;
                for (int& e : s.env[static_cast<std::size_t>(k - 1)]) {
                    if (e % 10 != 0) continue;
                    const int q = e / 10;
                    if (q < 1 || q > np || kblock_of(q) != 0 || m_of(q) == 0) continue;
                    if (!nearest_copy(k, q, best)) continue;
                    const int was = m_of(q);
                    if (differs(best.position, q)) {
                        if (was == 1) {
                            move_peak(q, best.position);
                        } else {
                            e = 10 * q + 1;  // a bond that closes across symmetry
                            ++s.bridge_count;
                        }
                    }
                    if (was == 1) {
                        m_of(q) = 2;
                        add(best.position);
                        reached = true;
                    }
                }
            }
        }
        maincl_peak_record& centroid = s.peak_table[static_cast<std::size_t>(np + c - 1)];
        centroid = maincl_peak_record{};
        centroid[0] = static_cast<float>(c);
        centroid[1] = static_cast<float>(np + c);
        for (int r = 0; r < 3; ++r) centroid[static_cast<std::size_t>(2 + r)] = static_cast<float>(S3[static_cast<std::size_t>(r)] / count);
    }
    // Packing: each later class moves, as a whole, to the copy closest to an earlier one.
    std::vector<maincl_contact> copies;
    for (int c = 2; c <= s.nclass; ++c) {
        const int count = s.class_sizes[static_cast<std::size_t>(c)];
        if (count == 0) continue;
        bool found = false;
        for (int l = 1; l < c; ++l) {
            if (s.class_sizes[static_cast<std::size_t>(l)] == 0) continue;
            find_symmetry_contacts(np + l, np + c, false, copies);
            for (const auto& e : copies)
                if (!found || e.d2 < best.d2) {
                    best = e;
                    found = true;
                }
        }
        if (!found) continue;
        const int code = std::abs(best.code) % 1000;
        const int o = code / 10, h = code % 10;
        if (o < 1 || o > static_cast<int>(s.operators.size()) || h < 1 || h > static_cast<int>(s.centring_vectors.size())) continue;
        const SYMOP_TYPE& op = s.operators[static_cast<std::size_t>(o - 1)];
        const float sign = best.code < 0 ? -1.0f : 1.0f;
        std::array<double, 3> sum{0, 0, 0};
        for (int k = 1; k <= np; ++k) {
            const int m = s.mclus[static_cast<std::size_t>(k - 1)];
            if (!(m > 0 && m % 100 == c) || kblock_of(k) != 0) continue;
            const auto p = xyz(k);
            std::array<float, 3> to{};
            for (int r = 0; r < 3; ++r) {
                float x = op.translation[static_cast<std::size_t>(r)];
                for (int q = 0; q < 3; ++q)
                    x += static_cast<float>(op.rotation[static_cast<std::size_t>(r)][static_cast<std::size_t>(q)]) * p[static_cast<std::size_t>(q)];
                to[static_cast<std::size_t>(r)] = sign * x + best.shift[static_cast<std::size_t>(r)] +
                                                  s.centring_vectors[static_cast<std::size_t>(h - 1)][static_cast<std::size_t>(r)];
                sum[static_cast<std::size_t>(r)] += to[static_cast<std::size_t>(r)];
            }
            move_peak(k, to);
        }
        auto& centroid = s.peak_table[static_cast<std::size_t>(np + c - 1)];
        for (int r = 0; r < 3; ++r) centroid[static_cast<std::size_t>(2 + r)] = static_cast<float>(sum[static_cast<std::size_t>(r)] / count);
    }
    // Excluded peaks join the nearest fragment.
    for (int r = 1; r <= np; ++r) {
        int& code = s.mclus[static_cast<std::size_t>(r - 1)];
        if (code >= 1 || kblock_of(r) == 1) continue;
        const int h = std::abs(code) / 100;
        const auto& list = s.contacts[static_cast<std::size_t>(r - 1)];
        const maincl_contact* near = nullptr;
        for (const auto& e : list) {
            const int q = e.peak;
            if (q == 0 || !(m_of(q) == 2 || kblock_of(q) == 1)) continue;
            if (near == nullptr || e.distance < near->distance) near = &e;
        }
        if (near != nullptr) {
            const int q = near->peak;
            code = -(100 * h + class_of_code(s.mclus[static_cast<std::size_t>(q - 1)]));
            if (nearest_copy(q, r, best)) move_peak(r, best.position);
            continue;
        }
        int cls = 0;
        bool found = false;
        maincl_contact at;
        for (int l = 1; l <= s.nclass; ++l) {
            if (s.class_sizes[static_cast<std::size_t>(l)] == 0) continue;
            find_symmetry_contacts(np + l, r, false, copies);
            for (const auto& e : copies)
                if (!found || e.d2 < at.d2) {
                    at = e;
                    cls = l;
                    found = true;
                }
        }
        code = -(100 * h + cls);
        if (found) move_peak(r, at.position);
    }
    s.bond_dist_max_sq = kept;
}

/// One block of up to 13 fragment-table columns: the peak row, the
/// neighbour rows, then the ring row or the class row.
void write_fragment_block(const std::vector<int>& peaks, bool ring_row, const std::vector<int>& classes) {
    const maincl_state& s = S();
    if (peaks.empty()) return;
    write_listing("");
    write_listing("");
    std::string head = "      peak";
    for (int p : peaks) head += fio::fmt_i(p, 4) + " ";
    write_listing(head);
    std::size_t rows = 0;
    for (int p : peaks) rows = std::max(rows, std::min(s.env[static_cast<std::size_t>(p - 1)].size(), static_cast<std::size_t>(MAINCL_MAX_NEIGHBOUR_ROWS)));
    for (std::size_t r = 0; r < rows; ++r) {
        std::string line = r == 0 ? " linked to" : std::string(10, ' ');
        for (int p : peaks) {
            const auto& e = s.env[static_cast<std::size_t>(p - 1)];
            if (r < e.size()) line += fio::fmt_i(e[r] / 10, 4) + (e[r] % 10 != 0 ? "'" : " ");
            else line += "     ";
        }
        write_listing(line);
    }
    if (ring_row) {
        bool any = false;
        std::string line = "  ring    ";
        for (int p : peaks) {
            const bool ring = in_list(s.ring_peak_list, p);
            any = any || ring;
            line += ring ? "   * " : "     ";
        }
        if (any) write_listing(line);
    } else {
        std::string line = "  fragment";
        for (int c : classes) line += fio::fmt_i(c, 4) + " ";
        write_listing(line);
    }
}

}  // namespace

void print_fragment_table() {
    maincl_state& s = S();
    const int np = npeak();
    s.frag_size.assign(MAINCL_MAX_FRAGMENT_PEAKS, 0);
    s.peak_frag.assign(MAINCL_MAX_FRAGMENT_PEAKS, 0);
    s.frag_count = s.nclass;
    const bool on = listing_on(0);
    if (on) write_listing("");
    if (s.nclass == 0 || s.class_tables.empty()) return;
    auto record = [&](int p, int c) {
        if (p >= 1 && p <= MAINCL_MAX_FRAGMENT_PEAKS) s.peak_frag[static_cast<std::size_t>(p - 1)] = c;
    };
    std::vector<int> isolated, small;
    for (int c = 1; c <= s.nclass && c < static_cast<int>(s.class_tables.size()); ++c) {
        const int n = s.class_sizes[static_cast<std::size_t>(c)];
        if (c <= MAINCL_MAX_FRAGMENT_PEAKS) s.frag_size[static_cast<std::size_t>(c - 1)] = n;
        const auto& table = s.class_tables[static_cast<std::size_t>(c)];
        if (n <= 0 || table.empty()) continue;
        if (n == 1) {
            isolated.push_back(table.front());
            continue;
        }
        if (n <= 4) {
            small.push_back(c);
            continue;
        }
        if (np < 200 && s.plot_which != -1) {
            s.plot_which = c;
            plot_fragments(s.plot_which);
        }
        if (on) {
            write_listing("");
            write_listing(" " + std::string(76, '-'));
            write_listing(" fragment number " + fio::fmt_i(c, 3) + " ," + fio::fmt_i(n, 5) + " peaks included");
        }
        std::vector<int> block;
        for (int p : table) {
            record(p, c);
            block.push_back(p);
            if (block.size() == 13) {
                if (on) write_fragment_block(block, true, {});
                block.clear();
            }
        }
        if (on) write_fragment_block(block, true, {});
    }
    if (!small.empty()) {
        if (on) {
            write_listing("");
            write_listing(" " + std::string(76, '-'));
            write_listing("  fragments with less than five peaks");
        }
        std::vector<int> block, classes;
        for (int c : small)
            for (int p : s.class_tables[static_cast<std::size_t>(c)]) {
                record(p, c);
                block.push_back(p);
                classes.push_back(c);
                if (block.size() == 13) {
                    if (on) write_fragment_block(block, false, classes);
                    block.clear();
                    classes.clear();
                }
            }
        if (on) write_fragment_block(block, false, classes);
    }
    if (!isolated.empty() && on) {
        write_listing("");
        write_listing(" " + std::string(76, '-'));
        if (isolated.size() == 1) {
            write_listing("  peak number " + fio::fmt_i(isolated.front(), 5) + " is isolated");
        } else {
            std::string line = " the following peaks are isolated : ";
            for (std::size_t k = 0; k < isolated.size(); ++k) {
                if (k > 0 && k % 8 == 0) {
                    write_listing(line);
                    line = std::string(37, ' ');
                }
                line += fio::fmt_i(isolated[k], 5);
            }
            write_listing(line);
        }
    }
}

int natsori_block(int p) {
    const auto& n = S().natsori;
    for (std::size_t i = 0; i < n.size(); ++i)
        if (p <= n[i]) return static_cast<int>(i + 1);
    return p;
}

namespace {

/// The bond angles at every peak between its accepted contacts, kept per
/// accepted entry for the class growing; in whole-cell work the refused
/// angles are kept as triples of natsori blocks.
void list_bond_angles() {
    maincl_state& s = S();
    const int np = npeak();
    const bool detailed = np <= 100 && listing_on(2);
    if (np > 100) s.controls.quiet_fourier = 1;
    if (detailed) {
        write_listing("");
        write_listing(" bond angles in this interpretation");
        write_listing("");
    }
    s.angle_triples.clear();
    s.angle_lists.assign(static_cast<std::size_t>(np), {});
    bool triples_full = false;
    std::string line;
    int items = 0;
    auto op_of = [](int code) {
        const int o = (std::abs(code) % 1000) / 10;
        return code < 0 ? -o : o;
    };
    for (int i = 1; i <= np; ++i) {
        const auto& acc = s.accepted[static_cast<std::size_t>(i - 1)];
        const auto& list = s.contacts[static_cast<std::size_t>(i - 1)];
        auto& lists = s.angle_lists[static_cast<std::size_t>(i - 1)];
        lists.assign(acc.size(), {});
        for (std::size_t a = 0; a < acc.size(); ++a) {
            const maincl_contact& j = list[static_cast<std::size_t>(acc[a])];
            for (std::size_t b = a + 1; b < acc.size(); ++b) {
                const maincl_contact& k = list[static_cast<std::size_t>(acc[b])];
                if (k.peak == j.peak && k.code == j.code) continue;
                const float theta = angle_between(j.diff, k.diff, j.distance, k.distance);
                lists[a].push_back({k.peak, static_cast<int>(std::lround(theta))});
                if (s.controls.whole_cell_flag == 1 && check_peak_angle(i, theta) < 0) {
                    const std::array<int, 3> t{natsori_block(i), natsori_block(j.peak), natsori_block(k.peak)};
                    if (std::find(s.angle_triples.begin(), s.angle_triples.end(), t) == s.angle_triples.end()) {
                        if (s.angle_triples.size() < static_cast<std::size_t>(MAINCL_MAX_ANGLE_TRIPLES)) s.angle_triples.push_back(t);
                        else triples_full = true;
                    }
                }
                if (detailed && j.peak <= k.peak) {
                    line += " (" + fio::fmt_i(j.peak, 3) + "(" + fio::fmt_i(op_of(j.code), 3) + ") - " + fio::fmt_i(i, 3) +
                            " - " + fio::fmt_i(k.peak, 3) + "(" + fio::fmt_i(op_of(k.code), 3) + "))" +
                            fio::fmt_f(theta, 6, 1) + "     ";
                    if (++items == 2) {
                        write_listing(line);
                        line.clear();
                        items = 0;
                    }
                }
            }
        }
    }
    if (items > 0) write_listing(line);
    if (triples_full)
        write_listing(" MAINCL: more than " + std::to_string(MAINCL_MAX_ANGLE_TRIPLES) +
                      " refused angle triples; the later ones are not kept");
}

bool triple_refused(int p, int j, int k) {
    const maincl_state& s = S();
    if (s.controls.whole_cell_flag != 1 || s.angle_triples.empty()) return false;
    const std::array<int, 3> t{natsori_block(p), natsori_block(j), natsori_block(k)};
    return std::find(s.angle_triples.begin(), s.angle_triples.end(), t) != s.angle_triples.end();
}

void append_neglected(int q) {
    maincl_state& s = S();
    if (!in_list(s.neglected, q)) s.neglected.push_back(q);
}

void accept_group_contacts(int g, int mode) {
    maincl_state& s = S();
    const int np = npeak();
    const std::size_t gi = static_cast<std::size_t>(g - 1);
    const int first = mode <= 2 ? s.group_first_peak[gi] : 1;
    const int last = mode <= 2 ? s.group_last_peak[gi] : np;
    for (int j = std::max(first, 1); j <= std::min(last, np); ++j) {
        if (group_of(j) != g) continue;
        auto& acc = s.accepted[static_cast<std::size_t>(j - 1)];
        acc.clear();
        if (kblock_of(j) == 0 && in_list(s.neglected, j)) continue;
        const auto& list = s.contacts[static_cast<std::size_t>(j - 1)];
        for (std::size_t e = 0; e < list.size(); ++e) {
            const int q = list[e].peak;
            if (q == 0) continue;
            if (kblock_of(j) == 0 && in_list(s.neglected, q)) continue;
            const float smin = gmin(g, group_of(q)), smax = gmax(g, group_of(q));
            const float d = list[e].distance;
            if (kblock_of(q) == 1 || d >= smin || (kblock_of(j) == 1 && d > smin - smin / 10)) {
                if (d <= smax) acc.push_back(static_cast<int>(e));
            } else if (q >= j && s.group_kind[gi] <= 1 && s.group_kind[static_cast<std::size_t>(group_of(q) - 1)] != 1) {
                append_neglected(q);
            }
        }
    }
    // Contacts to peaks neglected meanwhile leave the accepted records.
    for (int p = 1; p <= np; ++p) {
        if (kblock_of(p) != 0) continue;
        auto& acc = s.accepted[static_cast<std::size_t>(p - 1)];
        const auto& list = s.contacts[static_cast<std::size_t>(p - 1)];
        std::erase_if(acc, [&](int e) { return in_list(s.neglected, list[static_cast<std::size_t>(e)].peak); });
    }
}

}  // namespace

void label_peak_species(int mode, int& nfixed) {
    maincl_state& s = S();
    atomi_state& w = atomi_module();
    const int np = npeak();
    const auto& conn = w.work_bond_pairs;
    if (conn.empty() || conn[0] <= 0 || np < 1) {
        nfixed = 0;
    } else {
        nfixed = 0;
        for (int k = 0; k < np; ++k) {
            if (s.kblock[static_cast<std::size_t>(k)] < 1) s.kblock[static_cast<std::size_t>(k)] = 0;
            nfixed += s.kblock[static_cast<std::size_t>(k)] > 0 ? 1 : 0;
        }
    }
    s.angle_min = {55, 85, 55};
    s.angle_max = {180, 180, 180};
    int rows = 0;
    s.run_mode = mode;
    if (mode >= 4) {
        if (!group_given_peaks(rows)) {
            s.status = -1;
            return;
        }
    } else {
        group_peaks_by_content(rows);
    }
    write_labelling_parameters(mode >= 4 ? s.group_count : rows);
    // Contact records and the angle conflicts between copies of one peak.
    s.mclus.assign(static_cast<std::size_t>(np), 0);
    s.contacts.assign(static_cast<std::size_t>(np), {});
    s.conflict_pairs.clear();
    const float kept = s.bond_dist_max_sq;
    s.bond_dist_max_sq = std::max(s.bond_dist_max_sq, 5.76f);
    bool conflicts_full = false;
    std::vector<maincl_contact> found;
    maincl_contact_boxes boxes;
    const bool boxed = boxes.build(np, std::sqrt(std::max(s.bond_dist_max_sq, s.bond_dist_min_sq)));
    std::vector<std::vector<int>> nearby(boxed ? static_cast<std::size_t>(np) : 0);
    for (int i = 1; i <= np; ++i) {
        auto& record = s.contacts[static_cast<std::size_t>(i - 1)];
        if (boxed) boxes.gather(i, nearby);
        for (int j = 1; j <= np; ++j) {
            // A given bond widens the distance window of its pair by its
            // code (d^2 limits +- code / 2); the box filter then no longer
            // bounds the search.
            const int given = nfixed > 0 ? pair_user_code(i, j) : 0;
            const std::vector<int>* only = boxed && given == 0 ? &nearby[static_cast<std::size_t>(j - 1)] : nullptr;
            if (!maincl_contacts_of_copies(i, j, true, found, given, only)) {
                write_listing(" MAINCL: more than 200 copies of one peak; the contacts are cut there");
            }
            const std::size_t base = record.size();
            for (std::size_t k = 0; k < found.size(); ++k) {
                record.push_back(found[k]);
                const float lim = gmax(group_of(j), group_of(i));
                for (std::size_t m = 0; m < k; ++m) {
                    const auto& a = record[base + m];
                    const auto& b = record[base + k];
                    if (a.distance > lim || b.distance > lim) continue;
                    if (check_peak_angle(i, angle_between(a.diff, b.diff, a.distance, b.distance)) < 0) {
                        if (s.conflict_pairs.size() < static_cast<std::size_t>(MAINCL_MAX_CONFLICTS))
                            s.conflict_pairs.push_back({i, j});
                        else
                            conflicts_full = true;
                        break;
                    }
                }
            }
        }
    }
    if (conflicts_full)
        write_listing(" MAINCL: more than " + std::to_string(MAINCL_MAX_CONFLICTS) +
                      " angle conflicts; the later ones are not recorded");
    s.bond_dist_max_sq = kept;
    s.neglected.clear();
    if (mode >= 4)
        for (int p = 1; p <= np; ++p)
            if (s.izpk[static_cast<std::size_t>(p - 1)] == MAINCL_EXCLUDED) s.neglected.push_back(p);
    // Unconsistent records: contacts too short for the groups, and angle conflicts.
    s.unconsistent.assign(static_cast<std::size_t>(np), {});
    for (int p = 1; p <= np; ++p) {
        if (kblock_of(p) < 0) continue;
        auto& rec = s.unconsistent[static_cast<std::size_t>(p - 1)];
        for (const auto& e : s.contacts[static_cast<std::size_t>(p - 1)]) {
            const int q = e.peak;
            if (q <= 0 || (kblock_of(p) == 1 && kblock_of(q) == 1)) continue;
            if (e.distance >= 0.9f * gmin(group_of(q), group_of(p))) continue;
            if (kblock_of(p) == 0 && kblock_of(q) == 0) {
                if (q != p && !in_list(rec, q)) rec.push_back(q);
            } else if (kblock_of(p) == 1 && kblock_of(q) == 0) {
                append_neglected(q);
            } else if (kblock_of(p) == 0 && kblock_of(q) == 1) {
                append_neglected(p);
            }
        }
        for (const auto& pr : s.conflict_pairs)
            if (pr[0] == p && !in_list(rec, pr[1])) rec.push_back(pr[1]);
    }
    write_labelling_groups();
    write_labelling_contacts();
    // Accepted contacts.
    s.accepted.assign(static_cast<std::size_t>(np), {});
    for (int g = 1; g <= s.group_count; ++g) accept_group_contacts(g, mode);
    std::size_t most = 0;
    for (const auto& a : s.accepted) most = std::max(most, a.size());
    write_labelling_accepted(most > 0);
    if (most == 0) {
        for (int p = 1; p <= np; ++p) s.izpk[static_cast<std::size_t>(p - 1)] = 100 * s.izpk[static_cast<std::size_t>(p - 1)] + p;
        return;
    }
    write_labelling_unconsistent();
    if (most > 1) list_bond_angles();
    else write_labelling_no_angles();
    // Classes.
    for (int p = 1; p <= np; ++p)
        s.mclus[static_cast<std::size_t>(p - 1)] = s.izpk[static_cast<std::size_t>(p - 1)] == MAINCL_EXCLUDED ? -101 : 100;
    cluster_peaks(rows);
    if (s.nclass == 0) {
        for (int p = 1; p <= np; ++p) {
            int& z = s.izpk[static_cast<std::size_t>(p - 1)];
            if (z >= 0) z = -(100 * z + 1);
            if (kblock_of(p) != 1)
                for (int k = 2; k <= 4; ++k) {
                    float& x = s.peak_table[static_cast<std::size_t>(p - 1)][static_cast<std::size_t>(k)];
                    x -= std::trunc(x);
                    if (x < 0) x += 1.0f;
                }
        }
        return;
    }
    for (int q : s.neglected) s.izpk[static_cast<std::size_t>(q - 1)] = MAINCL_EXCLUDED;
    write_labelling_end();
    build_class_environments(rows);
    if (s.kualiatomi.size() < static_cast<std::size_t>(np)) s.kualiatomi.resize(static_cast<std::size_t>(np), {0, 0});
    assemble_class_fragments(nfixed);
    // Result codes.
    for (int p = 1; p <= np; ++p) {
        int& z = s.izpk[static_cast<std::size_t>(p - 1)];
        if (z == MAINCL_EXCLUDED) continue;
        const int m = s.mclus[static_cast<std::size_t>(p - 1)];
        z = 100 * std::abs(z) + class_of_code(m);
        if (m <= 300) z = -z;
    }
    // The model: the peak records, then the bond points.
    s.model.assign(s.peak_table.begin(), s.peak_table.begin() + np);
    // Bonds along the class environments, at the positions the fragments now hold.
    s.bonds.clear();
    s.conndst.clear();
    bool bonds_full = false;
    for (int p = 1; p <= np && !bonds_full; ++p) {
        if (!s.has_env[static_cast<std::size_t>(p - 1)]) continue;
        std::vector<int> partners;
        for (int e : s.env[static_cast<std::size_t>(p - 1)]) {
            const int q = e / 10;
            if (q <= p || q > np || in_list(partners, q)) continue;
            const auto a = xyz(p), b = xyz(q);
            const std::array<float, 3> d{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            const float dist = metric_length(d);
            const int u = nfixed > 0 ? pair_user_code(p, q) : 0;
            if (dist > gmax(group_of(q), group_of(p)) && u == 0) continue;
            if (s.bonds.size() >= static_cast<std::size_t>(MAINCL_MAX_BONDS)) {
                bonds_full = true;
                break;
            }
            partners.push_back(q);
            s.bonds.push_back({p, q, nfixed == 0 ? 1 : u});
            s.conndst.push_back({static_cast<float>(p), static_cast<float>(q), dist});
            const int c = class_of_code(s.mclus[static_cast<std::size_t>(p - 1)]);
            s.kualiatomi[static_cast<std::size_t>(p - 1)][0] = c;
            s.kualiatomi[static_cast<std::size_t>(q - 1)][0] = c;
            if (np <= 200)
                for (const float f : {1.0f / 3.0f, 2.0f / 3.0f})
                    s.model.push_back({s.peak_table[static_cast<std::size_t>(p - 1)][0], static_cast<float>(c),
                                       a[0] - f * d[0], a[1] - f * d[1], a[2] - f * d[2], -9999.0f, 0.0f, 0.0f});
        }
    }
    if (bonds_full)
        write_listing(" MAINCL: more than " + std::to_string(MAINCL_MAX_BONDS) + " bonds; the later ones are left out");
    s.plot_which = s.dm_print_level == 0 ? -1 : 0;
    if (np < 200) plot_fragments(s.plot_which);
    print_fragment_table();
}

namespace {

std::string peak_line(int i, bool with_result) {
    const atomi_state& w = atomi_module();
    const maincl_state& s = S();
    const std::size_t k = static_cast<std::size_t>(i - 1);
    const auto& c = w.work_coords[k];
    std::string line = "  " + fio::fmt_i(i, 5) + fio::fmt_f(c[0], 9, 4) + fio::fmt_f(c[1], 9, 4) +
                       fio::fmt_f(c[2], 9, 4) + fio::fmt_f(c[3], 12, 2) + fio::fmt_f(c[4], 12, 3) +
                       fio::fmt_i(s.kblock[k], 4) + fio::fmt_i(w.work_element_code[k], 6);
    if (with_result) line += fio::fmt_i(s.izpk[k], 6);
    return line;
}

}  // namespace

void oxygen_completion() {
    maincl_state& s = S();
    atomi_state& w = atomi_module();
    const element_list& species = current_crystal().job_species;
    const int nspec = element_count(species);
    const int np = npeak();
    int e = 0;
    for (int j = 1; j <= nspec; ++j)
        if (species(j).atomic_number == 8) e = j;
    if (e == 0) return;
    const float expected = s.inv_multiplicity * species(e).cell_count;
    float found = 0.0f;
    for (int k = 0; k < np; ++k)
        if (std::lround(s.peak_table[static_cast<std::size_t>(k)][0]) == 8) found += s.peak_table[static_cast<std::size_t>(k)][6];
    if (found <= 0.0f || found >= expected) return;
    std::vector<std::vector<int>> nb(static_cast<std::size_t>(np));
    for (const auto& b : s.bonds) {
        if (b[0] < 1 || b[0] > np || b[1] < 1 || b[1] > np) continue;
        nb[static_cast<std::size_t>(b[0] - 1)].push_back(b[1]);
        nb[static_cast<std::size_t>(b[1] - 1)].push_back(b[0]);
    }
    auto distance = [](int a, int b) { return peak_distance(a, b); };
    for (int l = 1; l <= np; ++l) {
        auto& rec = s.peak_table[static_cast<std::size_t>(l - 1)];
        if (std::lround(rec[0]) != 6) continue;
        const float t = std::trunc(found + rec[6]);
        if (t > expected) continue;
        auto& row = nb[static_cast<std::size_t>(l - 1)];
        const int n = static_cast<int>(row.size());
        if (n > 1) continue;
        int& nz = w.work_element_code[static_cast<std::size_t>(l - 1)];
        int& z = s.izpk[static_cast<std::size_t>(l - 1)];
        if (n == 0 && nz > 0) {
            int m = 0;
            for (int k = 1; k <= np && m == 0; ++k) {
                if (k == l) continue;
                const float d = distance(l, k);
                if (d > 1.0f && d <= 1.3f) m = k;
            }
            if (m == 0) continue;
            if (s.bonds.size() >= static_cast<std::size_t>(MAINCL_MAX_BONDS)) continue;  // no room for the bond
            z = std::abs(z) + s.izpk[static_cast<std::size_t>(m - 1)] % 100;
            row.push_back(m);
            nb[static_cast<std::size_t>(m - 1)].push_back(l);
            s.bonds.push_back({std::min(l, m), std::max(l, m), 0});
        } else if (n == 1 && distance(l, row.front()) > 1.3f) {
            continue;
        }
        rec[0] = 8.0f;
        if (z > 0) {
            const int r = z % 100;
            z = 100 * (nspec - e + 1) + r;
            nz = 100 * e + r;
        }
        found = t;
    }
}

namespace {

/// The warning for an oxygen peak bonded to more than two peaks.
void check_oxygen_bonds() {
    const maincl_state& s = S();
    const element_list& species = current_crystal().job_species;
    int e = 0;
    for (int j = 1; j <= element_count(species); ++j)
        if (species(j).atomic_number == 8) e = j;
    if (e == 0 || s.bonds.empty() || !listing_on(1)) return;
    const auto& nz = atomi_module().work_element_code;
    for (int i = 1; i <= npeak(); ++i) {
        if (std::abs(nz[static_cast<std::size_t>(i - 1)]) / 100 != e) continue;
        const auto count = std::count_if(s.bonds.begin(), s.bonds.end(), [&](const auto& b) { return b[0] == i || b[1] == i; });
        if (count > 2)
            write_listing(" Warning!! Atom o(" + fio::fmt_i(static_cast<int>(s.peak_table[static_cast<std::size_t>(i - 1)][1]), 3) +
                          "). An oxigen is bonded to more than two atoms ");
    }
}

}  // namespace

void maincl(int mode, int print_level) {
    maincl_state& s = S();
    atomi_state& w = atomi_module();
    s.status = 0;
    const maincl_controls& ctl = s.controls;
    if (trial_store_module().frag_stats_switch == 1) s.conndst.clear();
    const int np = w.work_atom_count;
    if (np == 0) {
        write_listing(" No peaks to be interpretated Maincl can not run");
        return;
    }
    if (np < 0 || np > static_cast<int>(w.work_coords.size()) || np > MAINCL_MAX_PEAKS - MAINCL_MAX_CLASSES) {
        write_listing(" MAINCL: " + std::to_string(np) + " peaks exceed the " +
                      std::to_string(MAINCL_MAX_PEAKS - MAINCL_MAX_CLASSES) + " the labelling can hold");
        s.status = -1;
        return;
    }
    if (w.work_bond_pairs.size() < static_cast<std::size_t>(WORK_BOND_PAIR_SIZE))
        w.work_bond_pairs.resize(static_cast<std::size_t>(WORK_BOND_PAIR_SIZE), 0);
    if (s.kblock.size() < static_cast<std::size_t>(np)) s.kblock.resize(static_cast<std::size_t>(np), 0);
    if (s.izpk.size() < static_cast<std::size_t>(np)) s.izpk.resize(static_cast<std::size_t>(np), 0);
    int ncoded = 0;
    for (int k = 0; k < np; ++k) {
        int& z = w.work_element_code[static_cast<std::size_t>(k)];
        if (z == 0) continue;
        if (mode >= 4 && std::abs(z) < 100) z *= 100;
        ++ncoded;
    }
    if (ncoded < 2) {
        w.work_bond_pairs[0] = -1;
        return;
    }
    s.dm_print_level = std::max(print_level, mode == 1 || mode == 4 ? 3 : mode == 3 ? 1 : 0);
    if ((mode == 1 || mode == 4) && ctl.quiet_sdirect != 1 && ctl.quiet_fourier2 != 1) {
        write_listing("");
        write_listing(" " + std::string(78, '^'));
        write_listing(" " + std::string(78, '^'));
        write_listing(" MAINCL Input           coord.                      kblock   nz");
        for (int i = 1; i <= np; ++i) write_listing(peak_line(i, false));
    }
    // The input as given, for the check that fixed peaks stay fixed.
    std::vector<std::array<float, 5>> saved_coords(w.work_coords.begin(), w.work_coords.begin() + np);
    std::vector<int> saved_block(s.kblock.begin(), s.kblock.begin() + np);
    s.kualiatomi.assign(static_cast<std::size_t>(np), {0, 0});
    s.natsori.resize(static_cast<std::size_t>(np));
    for (int k = 0; k < np; ++k) s.natsori[static_cast<std::size_t>(k)] = k + 1;
    int np_run = np;
    if (ctl.expand_request == 1) {
        Tuttacella();
        if (s.status < 0) return;
        np_run = w.work_atom_count;
        if (s.izpk.size() < static_cast<std::size_t>(np_run)) s.izpk.resize(static_cast<std::size_t>(np_run), 0);
    }
    int nfixed = 0;
    for (int k = 0; k < np_run; ++k) nfixed += s.kblock[static_cast<std::size_t>(k)] != 0 ? 1 : 0;
    if (nfixed == 0) std::fill(w.work_bond_pairs.begin(), w.work_bond_pairs.end(), 0);
    const int unchanged = w.work_bond_pairs[0] < 0 && nfixed == np_run ? 1 : 0;
    int too_few = 0, new_mode = -1;
    if (!maincl_setup(mode, print_level, too_few, new_mode)) return;
    const int run_mode = new_mode >= 0 ? 2 : mode;
    s.bonds.clear();
    if (too_few == 0) label_peak_species(run_mode, nfixed);
    if (unchanged == 0) {
        // Whole cell translations bring the model's centre within one cell edge of the origin.
        std::array<double, 3> mean{0, 0, 0};
        for (int k = 0; k < np_run; ++k)
            for (int a = 0; a < 3; ++a) mean[static_cast<std::size_t>(a)] += s.peak_table[static_cast<std::size_t>(k)][static_cast<std::size_t>(2 + a)];
        for (int a = 0; a < 3; ++a) {
            const double m = mean[static_cast<std::size_t>(a)] / np_run;
            if (std::fabs(m) <= 1.0) continue;
            const float shift = static_cast<float>(std::trunc(m));
            for (int k = 0; k < np_run; ++k) s.peak_table[static_cast<std::size_t>(k)][static_cast<std::size_t>(2 + a)] -= shift;
        }
        if (mode >= 4) {
            check_oxygen_bonds();
            oxygen_completion();
        }
        for (int k = 0; k < np_run; ++k) {
            auto& c = w.work_coords[static_cast<std::size_t>(k)];
            const auto& r = s.peak_table[static_cast<std::size_t>(k)];
            c[0] = r[2];
            c[1] = r[3];
            c[2] = r[4];
            c[3] = r[7];
        }
        // The bond list found, with the caller's kept bonds (code -1) carried over.
        std::vector<std::array<int, 3>> merged = s.bonds;
        const int old = w.work_bond_pairs[0];
        for (int b = 0; b < std::min(old, MAINCL_MAX_BONDS); ++b) {
            const std::size_t at = 1 + 3 * static_cast<std::size_t>(b);
            const std::array<int, 3> t{w.work_bond_pairs[at], w.work_bond_pairs[at + 1], w.work_bond_pairs[at + 2]};
            if (t[2] != -1) continue;
            const bool present = std::any_of(merged.begin(), merged.end(),
                                             [&](const auto& m) { return m[0] == t[0] && m[1] == t[1]; });
            if (!present && merged.size() < static_cast<std::size_t>(MAINCL_MAX_BONDS)) merged.push_back(t);
        }
        std::fill(w.work_bond_pairs.begin(), w.work_bond_pairs.end(), 0);
        w.work_bond_pairs[0] = static_cast<std::int32_t>(merged.size());
        for (std::size_t b = 0; b < merged.size(); ++b)
            for (std::size_t k = 0; k < 3; ++k) w.work_bond_pairs[1 + 3 * b + k] = merged[b][k];
        // The classes of this run for the current trial.
        trial_store_state& ts = trial_store_module();
        if (ctl.quiet_sdirect == 1)
            if (auto* row = trial_fragment_row(ts.chosen_trial)) {
                ts.trial_frag_count[static_cast<std::size_t>(ts.chosen_trial - 1)] = s.nclass;
                row->fill(0);
                const int kept = std::min({s.nclass, TRIAL_FRAGMENT_ROW, static_cast<int>(s.class_sizes.size()) - 1});
                for (int c = 1; c <= kept; ++c)
                    (*row)[static_cast<std::size_t>(c - 1)] = s.class_sizes[static_cast<std::size_t>(c)];
            }
    }
    const int nb = w.work_bond_pairs[0];
    if (s.dm_print_level > 0 && nb > 0 && ctl.quiet_sdirect != 1 && ctl.quiet_fourier2 != 1) {
        std::string line = " 2 MAINCL(Output) conn n.copie=" + fio::fmt_i(nb, 10);
        write_listing(line);
        line.clear();
        for (int k = 1; k <= 3 * nb; ++k) {
            line += fio::fmt_i(w.work_bond_pairs[static_cast<std::size_t>(k)], 6);
            if (k % 12 == 0 || k == 3 * nb) {
                write_listing(line);
                line.clear();
            }
        }
        write_listing(" MAINCL  Output coord.   kblock   nz izpk");
        for (int i = 1; i <= np_run; ++i) write_listing(peak_line(i, true));
    }
    // Fixed peaks keep their block value and move by whole cell translations only.
    if (ctl.expand_request == 0) {
        for (int k = 0; k < np; ++k) {
            bool moved = s.kblock[static_cast<std::size_t>(k)] != saved_block[static_cast<std::size_t>(k)];
            if (saved_block[static_cast<std::size_t>(k)] == 1)
                for (int a = 0; a < 3; ++a) {
                    const float d = std::fabs(saved_coords[static_cast<std::size_t>(k)][static_cast<std::size_t>(a)] -
                                              w.work_coords[static_cast<std::size_t>(k)][static_cast<std::size_t>(a)]);
                    const float frac = d - std::floor(d);
                    if (std::min(frac, 1.0f - frac) > 0.1f) moved = true;
                }
            if (moved) {
                const std::string text = "The fixed peak " + std::to_string(k + 1) +
                                         " was changed by the peak labelling; the labelling is not used";
                write_listing(" " + text);
                show_message("ERROR", text, 8);
                s.status = -1;
                break;
            }
        }
    }
}

void Tuttacella() {
    maincl_state& s = S();
    atomi_state& w = atomi_module();
    const current_crystal_state& cc = current_crystal();
    s.controls.whole_cell_flag = 1;
    const mat3 metric = metric_tensor_from_parameters(cc.current_cell);
    if (s.controls.p1_request != 0) return;
    const int np = std::max(w.work_atom_count, 0);
    s.natsori.resize(static_cast<std::size_t>(np));
    s.korig.resize(static_cast<std::size_t>(np));
    for (int m = 1; m <= np; ++m) s.natsori[static_cast<std::size_t>(m - 1)] = s.korig[static_cast<std::size_t>(m - 1)] = m;
    load_group_symmetry(cc.current_space_group);
    const int nops = static_cast<int>(s.operators.size());
    const int ncent = static_cast<int>(s.centring_vectors.size());
    const long total = static_cast<long>(np) * ncent * (1 + s.sym_centric) * nops;
    if (total > 400 || total > static_cast<long>(w.work_coords.size())) {
        write_listing(" Too much atoms, procedure Tuttacella can't run");
        s.controls.expand_request = 0;
        s.controls.expand_state = 0;
        return;
    }
    auto d2_of = [&](std::array<float, 3> d) {
        float out = 0.0f;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out += metric[static_cast<std::size_t>(3 * i + j)] * d[static_cast<std::size_t>(i)] * d[static_cast<std::size_t>(j)];
        return out;
    };
    std::vector<std::array<float, 5>> whole;
    std::vector<std::int32_t> whole_nz;
    std::vector<int> korig;
    for (int m = 1; m <= np; ++m) {
        const auto& parent = w.work_coords[static_cast<std::size_t>(m - 1)];
        const std::size_t k0 = whole.size();
        whole.push_back(parent);
        whole_nz.push_back(w.work_element_code[static_cast<std::size_t>(m - 1)]);
        korig.push_back(m);
        // Every operator, the identity included, so that centred groups
        // without an inversion centre get their centring copies too.
        for (int o = 0; o < nops; ++o) {
            const SYMOP_TYPE& op = s.operators[static_cast<std::size_t>(o)];
            std::array<float, 3> p{};
            for (int r = 0; r < 3; ++r) {
                float x = op.translation[static_cast<std::size_t>(r)];
                for (int c = 0; c < 3; ++c)
                    x += static_cast<float>(op.rotation[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) * parent[static_cast<std::size_t>(c)];
                p[static_cast<std::size_t>(r)] = x;
            }
            for (int sg = 0; sg <= s.sym_centric; ++sg)
                for (int h = 0; h < ncent; ++h) {
                    const float sign = sg == 0 ? 1.0f : -1.0f;
                    std::array<float, 3> q{};
                    for (int r = 0; r < 3; ++r)
                        q[static_cast<std::size_t>(r)] = sign * p[static_cast<std::size_t>(r)] +
                                                         s.centring_vectors[static_cast<std::size_t>(h)][static_cast<std::size_t>(r)];
                    std::array<float, 3> u{};
                    bool duplicate = false;
                    for (std::size_t k = k0; k < whole.size(); ++k) {
                        std::array<float, 3> d{};
                        for (int r = 0; r < 3; ++r) {
                            d[static_cast<std::size_t>(r)] = q[static_cast<std::size_t>(r)] - whole[k][static_cast<std::size_t>(r)];
                            const float t = reduce_component(d[static_cast<std::size_t>(r)]);
                            if (k == k0) u[static_cast<std::size_t>(r)] = t;
                        }
                        if (d2_of(d) < 0.1f) duplicate = true;
                    }
                    if (duplicate) continue;
                    whole.push_back({q[0] - u[0], q[1] - u[1], q[2] - u[2], parent[3], parent[4]});
                    whole_nz.push_back(w.work_element_code[static_cast<std::size_t>(m - 1)]);
                    korig.push_back(m);
                    s.natsori[static_cast<std::size_t>(m - 1)] = static_cast<int>(whole.size());
                }
        }
        s.natsori[static_cast<std::size_t>(m - 1)] = static_cast<int>(whole.size());
    }
    w.work_atom_count = static_cast<int>(whole.size());
    if (s.kblock.size() < whole.size()) s.kblock.resize(whole.size(), 0);
    for (std::size_t k = 0; k < whole.size(); ++k) {
        w.work_coords[k] = whole[k];
        w.work_element_code[k] = whole_nz[k];
        s.kblock[k] = 0;
    }
    s.korig = korig;
    s.inv_multiplicity = 1.0f / static_cast<float>(std::max(1L, static_cast<long>(nops) * ncent * (1 + s.sym_centric)));
    if (w.work_atom_count > 0) label_atoms_by_species(1, w.work_atom_count);
}

void label_peaks_with_maincl(int mode, int print_level) { maincl(mode, print_level); }

int species_of_result_code(int code) {
    const maincl_state& s = S();
    if (code == MAINCL_EXCLUDED) return 0;
    const int row = std::abs(code) / 100;
    if (s.run_mode >= 4) {
        // Given species keep the set-up's rank: N - species + 1.
        const int n = element_count(current_crystal().job_species);
        return row >= 1 && row <= n ? n - row + 1 : 0;
    }
    if (row < 1 || row > static_cast<int>(s.species_limits.size())) return 0;
    return static_cast<int>(std::lround(s.species_limits[static_cast<std::size_t>(row - 1)][6]));
}

}  // namespace zarn
