// Comparison with the known structure, permissible origins, special positions.
#include "driver/known_structure_match.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/number_text.h"
#include "crystal/atom_basic.h"
#include "crystal/atomi.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/site_symmetry.h"
#include "crystal/unit_cell.h"
#include "driver/data_command.h"
#include "driver/run_info.h"

namespace zarn {

namespace {

using mat3d = std::array<std::array<double, 3>, 3>;

/// Reduces a coordinate into [0, 1).
float reduce_unit(float x) {
    if (x < 0.0f) x = x + 1.0f - static_cast<float>(static_cast<int>(x));
    if (x >= 1.0f) x = x - static_cast<float>(static_cast<int>(x));
    if (x >= 1.0f) x = 0.0f;  // rounding of values just below an integer
    return x;
}

vec3f reduce_unit(const vec3f& v) {
    return {reduce_unit(v[0]), reduce_unit(v[1]), reduce_unit(v[2])};
}

/// The cell's direct metric tensor (the crystal layer's), in double precision.
mat3d metric_of(const std::array<float, 6>& c) {
    const mat3 g = metric_tensor_from_parameters(c);  // symmetric, so either layout reads the same
    mat3d m{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) m[i][j] = g[3 * j + i];
    return m;
}

double length_of(const mat3d& g, const std::array<double, 3>& d) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s += d[i] * g[i][j] * d[j];
    return std::sqrt(std::max(s, 0.0));
}

/// T = R (r + o) + t - c, reduced.
vec3f transform(const SYMOP_TYPE& op, const vec3f& r, const vec3f& o, const vec3f& c) {
    vec3f t{};
    for (int i = 0; i < 3; ++i) {
        float v = op.translation[i] - c[i];
        for (int j = 0; j < 3; ++j) v += static_cast<float>(op.rotation[i][j]) * (r[j] + o[j]);
        t[i] = v;
    }
    return reduce_unit(t);
}

std::string two_chars(const std::string& s) {
    std::string out = s.substr(0, std::min<std::size_t>(2, s.size()));
    out.resize(2, ' ');
    return out;
}

/// Per-origin bookkeeping of one comparison.
struct origin_state {
    int found = 0;
    double sum = 0.0;
    int ghost = 0;
    int early = 0;
    std::vector<int> match;
    std::vector<float> distance;
    std::vector<char> matched;
    void reset(std::size_t nref) {
        found = 0;
        sum = 0.0;
        ghost = early = 0;
        match.assign(nref, -9999);
        distance.assign(nref, 0.0f);
        matched.assign(nref, 0);
    }
};

struct best_state {
    int found = -999999;
    float mean = 999999.0f;
    int ghost = 0;
    int early = 0;
    vec3f origin{};
    vec3f shift{};
    std::vector<int> match;
    std::vector<float> distance;
};

class comparison {
public:
    explicit comparison(match_input& in) : in_(in) {
        g_ = metric_of(in.cell);
        nref_ = std::min<int>(static_cast<int>(in.reference.size()), MATCH_MAX_ATOMS);
        nwork_ = std::min<int>(static_cast<int>(in.working.size()), MATCH_MAX_ATOMS);
        nsym_ = std::min(std::max(in.group.n_primitive, 1), SPG_MAX_OPERATORS);
        if (in.group.n_primitive <= 0)
            in_.group.operators[0] = SYMOP_TYPE{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {}};
        derive_permissible_origins(in.group, permissible_origins(), freedom_);
        origins_ = permissible_origins();
        int k = 0;
        vec3f t{};
        const int nc = lattice_centring_count(in.group);
        centring_.push_back({0.0f, 0.0f, 0.0f});
        for (int i = 0; i < nc && lattice_centring_vector(in.group, k, t); ++i) centring_.push_back(t);
        species_.resize(static_cast<std::size_t>(nwork_));
        in_.working_codes.resize(in_.working.size(), 0);
        bool any = false;
        for (int j = 0; j < nwork_; ++j)
            any = any || species_of(in_.working_codes[static_cast<std::size_t>(j)]) > 0;
        if (!any)
            for (auto& c : in_.working_codes) c = 100;
        for (int j = 0; j < nwork_; ++j)
            species_[static_cast<std::size_t>(j)] = species_of(in_.working_codes[j]);
    }

    match_outcome run() {
        match_outcome out;
        if (nref_ == 0) return out;
        const bool centro = in_.group.centric_code != 0;
        out.passes = (centro && !freedom_.free_origin) ? 1 : 2;
        best_state call_best;
        for (int pass = 1; pass <= out.passes; ++pass) {
            anchors_.assign(static_cast<std::size_t>(nwork_), 0);
            const best_state none;
            const best_state pb =
                freedom_.free_origin ? free_origin_pass(pass, false, none) : fixed_pass(pass, false, none);
            match_pass_result& r = out.pass[static_cast<std::size_t>(pass - 1)];
            if (pb.found > 0) {
                r.found = pb.found;
                r.mean_distance = pb.mean;
                r.ghost = pb.ghost;
                r.early = pb.early;
                r.origin = pb.origin;
                r.shift = pb.shift;
                r.match = pb.match;
                r.distance = pb.distance;
            }
            write_summary(pass, r);
            if (in_.print_flag == 1) {
                if (freedom_.free_origin)
                    free_origin_pass(pass, true, pb);
                else
                    fixed_pass(pass, true, pb);
            }
            if (pass == 1 || r.found > out.pass[static_cast<std::size_t>(out.best_pass - 1)].found ||
                (r.found == out.pass[static_cast<std::size_t>(out.best_pass - 1)].found &&
                 r.mean_distance < out.pass[static_cast<std::size_t>(out.best_pass - 1)].mean_distance)) {
                out.best_pass = pass;
                store_match_result(r.mean_distance, r.found, nref_);
            }
        }
        return out;
    }

private:
    int species_of(int code) const {
        int c = std::abs(code);
        const int s = c < 100 ? c : c / 100;
        return (s >= 1 && s <= static_cast<int>(in_.species_symbols.size())) ? s : 0;
    }

    std::string label_of(int j) const {
        const int s = species_[static_cast<std::size_t>(j)];
        return s > 0 ? two_chars(in_.species_symbols[static_cast<std::size_t>(s - 1)]) : "Q ";
    }

    std::vector<vec3f> working_copy(int pass, const vec3f& shift) const {
        std::vector<vec3f> p(static_cast<std::size_t>(nwork_));
        const float sign = pass == 2 ? -1.0f : 1.0f;
        for (int j = 0; j < nwork_; ++j)
            for (int i = 0; i < 3; ++i)
                p[static_cast<std::size_t>(j)][i] =
                    reduce_unit(reduce_unit(sign * in_.working[static_cast<std::size_t>(j)][i]) + shift[i]);
        return p;
    }

    /// Matches one transformed reference position against all working atoms.
    bool match_position(const vec3f& t, int l, int op, const std::vector<vec3f>& p, origin_state& st,
                        bool print) {
        bool found = false;
        double best = 999999.0;
        const auto li = static_cast<std::size_t>(l);
        for (int j = 0; j < nwork_; ++j) {
            const auto ji = static_cast<std::size_t>(j);
            std::array<double, 3> d{};
            for (int i = 0; i < 3; ++i) {
                double v = t[i] - p[ji][i];
                if (std::fabs(v) > MATCH_DISTANCE_LIMIT) v = t[i] + 1.0 - p[ji][i];
                if (std::fabs(v) > MATCH_DISTANCE_LIMIT) v = t[i] - 1.0 - p[ji][i];
                d[i] = v;
            }
            const double dist = length_of(g_, d);
            if (dist > MATCH_DISTANCE_LIMIT || dist >= best) continue;
            best = dist;
            found = true;
            if (print) write_row(j, p[ji], l, t, dist, op);
            int owner = -1;
            for (int m = 0; m < l && owner < 0; ++m)
                if (st.matched[static_cast<std::size_t>(m)] && st.match[static_cast<std::size_t>(m)] == j + 1)
                    owner = m;
            if (owner >= 0) {
                const auto oi = static_cast<std::size_t>(owner);
                if (dist < st.distance[oi]) {
                    st.sum += dist - st.distance[oi];
                    st.distance[oi] = static_cast<float>(dist);
                }
                continue;
            }
            if (st.matched[li]) {
                st.sum += dist - st.distance[li];
                const int old = st.match[li] - 1;
                if (species_[static_cast<std::size_t>(old)] == 0) --st.ghost;
                if (old < nwork_) --st.early;
            } else {
                st.matched[li] = 1;
                ++st.found;
                st.sum += dist;
            }
            if (species_[ji] == 0) ++st.ghost;
            if (j < nwork_) ++st.early;
            st.match[li] = j + 1;
            st.distance[li] = static_cast<float>(dist);
        }
        return found;
    }

    /// Polar groups: shift of the working atoms that puts an unused anchor atom onto reference atom 1.
    vec3f estimate_shift(const std::vector<vec3f>& p) {
        double best = 1.0e30;
        int anchor = -1;
        vec3f shift{};
        for (int o = 0; o < origins_.count; ++o)
            for (const vec3f& c : centring_)
                for (int k = 0; k < nsym_; ++k) {
                    const vec3f t =
                        transform(in_.group.operators[static_cast<std::size_t>(k)], in_.reference[0].xyz,
                                  origins_.shifts[static_cast<std::size_t>(o)], c);
                    for (int j = 0; j < nwork_; ++j) {
                        const auto ji = static_cast<std::size_t>(j);
                        if (anchors_[ji] || species_[ji] == 0) continue;
                        double s = 0.0;
                        for (int i = 0; i < 3; ++i) {
                            const double d = t[i] - p[ji][i];
                            s += freedom_.fixed[static_cast<std::size_t>(i)] * d * d;
                        }
                        if (s < best) {
                            best = s;
                            anchor = j;
                            for (int i = 0; i < 3; ++i)
                                shift[i] =
                                    static_cast<float>(1 - freedom_.fixed[static_cast<std::size_t>(i)]) *
                                    (t[i] - p[ji][i]);
                        }
                    }
                }
        if (anchor < 0) anchor = 0;
        if (nwork_ > 0) anchors_[static_cast<std::size_t>(anchor)] = 1;
        return shift;
    }

    /// Repetition 1 (print false) searches; repetition 2 (print true) writes
    /// the tables at the shift found by the search `prior`.
    best_state fixed_pass(int pass, bool print, const best_state& prior) {
        const bool polar = freedom_.anchor_tries > 1;
        best_state over_tries = prior;
        {
            const int rep = print ? 2 : 1;
            const int tries = rep == 1 ? freedom_.anchor_tries : 1;
            for (int tr = 1; tr <= tries; ++tr) {
                vec3f shift{};
                std::vector<vec3f> p = working_copy(pass, shift);
                if (polar) {
                    shift = rep == 1 ? estimate_shift(p) : over_tries.shift;
                    p = working_copy(pass, shift);
                }
                best_state try_best;
                try_best.shift = shift;
                origin_state st;
                for (int o = 0; o < origins_.count; ++o) {
                    const vec3f& org = origins_.shifts[static_cast<std::size_t>(o)];
                    if (print) write_origin_header(org, false);
                    st.reset(static_cast<std::size_t>(nref_));
                    for (int l = 0; l < nref_; ++l) {
                        bool hit = false;
                        for (std::size_t c = 0; c < centring_.size() && !hit; ++c)
                            for (int k = 0; k < nsym_ && !hit; ++k) {
                                const vec3f t = transform(in_.group.operators[static_cast<std::size_t>(k)],
                                                          in_.reference[static_cast<std::size_t>(l)].xyz, org,
                                                          centring_[c]);
                                hit = match_position(t, l, k + 1, p, st, print);
                            }
                    }
                    if (rep == 1 && st.found > 0 && st.found > try_best.found) {
                        try_best.found = st.found;
                        try_best.mean = static_cast<float>(st.sum / st.found);
                        try_best.ghost = st.ghost;
                        try_best.early = st.early;
                        try_best.origin = org;
                        try_best.match = st.match;
                        try_best.distance = st.distance;
                    }
                }
                if (rep == 1 && try_best.found > over_tries.found) over_tries = try_best;
            }
        }
        return over_tries;
    }

    best_state free_origin_pass(int pass, bool print, const best_state& prior) {
        best_state best = prior;
        const vec3f org = origins_.count > 0 ? origins_.shifts[0] : vec3f{};
        const SYMOP_TYPE& op1 = in_.group.operators[0];
        const vec3f t1 = transform(op1, in_.reference[0].xyz, org, {0.0f, 0.0f, 0.0f});
        {
            const int rep = print ? 2 : 1;
            for (int a = 0; a < nwork_; ++a) {
                if (species_[static_cast<std::size_t>(a)] == 0) continue;
                if (print && best.found <= 0) break;
                vec3f shift{};
                if (rep == 1) {
                    const std::vector<vec3f> p0 = working_copy(pass, {0.0f, 0.0f, 0.0f});
                    for (int i = 0; i < 3; ++i) shift[i] = t1[i] - p0[static_cast<std::size_t>(a)][i];
                } else {
                    shift = best.shift;
                }
                const std::vector<vec3f> p = working_copy(pass, shift);
                if (print) write_origin_header(org, true);
                origin_state st;
                st.reset(static_cast<std::size_t>(nref_));
                for (int l = 0; l < nref_; ++l)
                    match_position(
                        transform(op1, in_.reference[static_cast<std::size_t>(l)].xyz, org, {0, 0, 0}), l, 1,
                        p, st, print);
                if (print) break;
                if (st.found > 0 && st.found > best.found) {
                    best.found = st.found;
                    best.mean = static_cast<float>(st.sum / st.found);
                    best.ghost = st.ghost;
                    best.early = st.early;
                    best.origin = org;
                    best.shift = shift;
                    best.match = st.match;
                    best.distance = st.distance;
                }
            }
        }
        return best;
    }

    void write_origin_header(const vec3f& o, bool free_origin) const {
        fio::write_line(in_.unit, "");
        fio::write_line(in_.unit, " ORIGINE " + fio::fmt_f(o[0], 6, 3) + " " + fio::fmt_f(o[1], 6, 3) + " " +
                                      fio::fmt_f(o[2], 6, 3) + " ");
        if (free_origin)
            fio::write_line(in_.unit, "--- picco vek  ---------       --- coord. pubbl. ---    distanza");
        else
            fio::write_line(in_.unit,
                            "--- picco vek  ---------         --- coord. pubbl. ---    distanza  opsym");
    }

    void write_row(int j, const vec3f& p, int l, const vec3f& t, double dist, int op) const {
        std::string s = label_of(j) + fio::fmt_i(j + 1, 3) + "  ";
        for (int i = 0; i < 3; ++i) s += fio::fmt_f(p[i], 6, 3) + " ";
        s += "     " + two_chars(in_.reference[static_cast<std::size_t>(l)].symbol) + fio::fmt_i(l + 1, 3) +
             "  ";
        for (int i = 0; i < 3; ++i) s += fio::fmt_f(t[i], 6, 3) + " ";
        s += " " + fio::fmt_f(dist, 9, 5) + "    " + fio::fmt_i(op, 2);
        fio::write_line(in_.unit, s);
    }

    void write_summary(int pass, const match_pass_result& r) const {
        if (pass == 1) fio::write_line(in_.unit, "");
        std::string s = fio::fmt_i(nref_, 4) + " veri, " +
                        fio::fmt_i(static_cast<long long>(in_.working.size()), 3) + " VEK, " +
                        fio::fmt_i(r.found, 3) + " trovati, ";
        if (!freedom_.free_origin)
            s += " di cui " + fio::fmt_i(r.early, 3) + "/" + fio::fmt_i(nwork_, 2) + ",";
        s += fio::fmt_i(r.ghost, 3) + " ghost, <dist> =" + fio::fmt_f(r.mean_distance, 9, 5);
        if (pass == 2) s += " (E) ";
        fio::write_line(in_.unit, s);
    }

    match_input& in_;
    mat3d g_{};
    int nref_ = 0;
    int nwork_ = 0;
    int nsym_ = 1;
    permissible_origins_type origins_;
    origin_freedom_type freedom_;
    std::vector<vec3f> centring_;
    std::vector<int> species_;
    std::vector<char> anchors_;
};

}  // namespace

// ---------------------------------------------------------------------------

permissible_origins_type& permissible_origins() {
    static permissible_origins_type record;
    return record;
}

known_match_result_type& known_match_result() {
    static known_match_result_type record;
    return record;
}

void store_match_result(float mean, int found, int reference_count) {
    known_match_result_type& r = known_match_result();
    r.reference_count = static_cast<float>(reference_count);
    r.found_count = static_cast<float>(found);
    r.mean_distance = mean;
}

void derive_permissible_origins(const SPACEG_TYPE& group, permissible_origins_type& origins,
                                origin_freedom_type& freedom) {
    SPACEG_TYPE g = group;
    if (g.n_origins <= 0) find_origins_and_polar_axes(g);
    if (g.n_distinct_origins <= 0) reduce_origins(g);
    origins = permissible_origins_type{};
    const bool distinct = g.n_distinct_origins > 0;
    const int n = distinct ? std::min(g.n_distinct_origins, SPG_MAX_DISTINCT_ORIGINS)
                           : std::min(std::max(g.n_origins, 0), SPG_MAX_ORIGINS);
    for (int i = 0; i < n; ++i)
        origins.shifts[static_cast<std::size_t>(i)] = distinct
                                                          ? g.distinct_origins[static_cast<std::size_t>(i)]
                                                          : g.origins[static_cast<std::size_t>(i)];
    origins.count = std::max(n, 1);  // (0,0,0) when the group gives none
    int free_axes = 0;
    for (int i = 0; i < 3; ++i) {
        freedom.fixed[static_cast<std::size_t>(i)] = g.polar[static_cast<std::size_t>(i)] ? 0 : 1;
        free_axes += g.polar[static_cast<std::size_t>(i)] ? 1 : 0;
    }
    freedom.free_origin = free_axes == 3;
    freedom.anchor_tries = (free_axes == 0 || free_axes == 3) ? 1 : 3;
}

int lattice_centring_count(const SPACEG_TYPE& group) {
    return std::clamp(group.n_centring - 1, 0, SPG_MAX_CENTRING - 1);
}

bool lattice_centring_vector(const SPACEG_TYPE& group, int& k, vec3f& t) {
    const int n = lattice_centring_count(group);
    if (n == 0 || k < 0) {
        fio::write_line(engine_listing().listing_unit,
                        std::string("errore, a=") + (group.lattice_letter ? group.lattice_letter : ' '));
        return false;
    }
    if (k >= n) return false;
    t = group.centring_vectors[static_cast<std::size_t>(k + 1)];
    ++k;
    return true;
}

match_outcome compare_with_known_structure(match_input& input) {
    comparison c(input);
    return c.run();
}

void match_known_structure(int print_request) {
    const data_settings_state& ds = data_settings();
    if (ds.known_structure_flag == 0) return;
    crystal_phase_state& phases = crystal_phase_module();
    if (phase_count(phases.phases) < 1) return;
    const atom_list& ref = phases.phases(1).model_atoms;
    if (ref.size() < 1) return;
    match_input in;
    in.print_flag = ds.print_level > 0 ? 1 : (print_request != 0 ? 1 : 0);
    in.unit = engine_listing().listing_unit;
    for (std::int32_t i = 1; i <= std::min<std::int32_t>(ref.size(), MATCH_MAX_ATOMS); ++i)
        in.reference.push_back({{ref(i).x, ref(i).y, ref(i).z}, atom_element_symbol(ref(i))});
    atomi_state& w = atomi_module();
    const int n = std::clamp(
        w.work_atom_count, 0,
        std::min<int>(static_cast<int>(w.work_coords.size()), static_cast<int>(w.work_element_code.size())));
    const int nw = std::min(n, MATCH_MAX_ATOMS);
    for (int j = 0; j < nw; ++j) {
        const auto& c = w.work_coords[static_cast<std::size_t>(j)];
        in.working.push_back({c[0], c[1], c[2]});
        in.working_codes.push_back(w.work_element_code[static_cast<std::size_t>(j)]);
    }
    const current_crystal_state& cc = current_crystal();
    for (int s = 1; s <= element_count(cc.job_species); ++s)
        in.species_symbols.emplace_back(cc.job_species(cc.job_species.lower + s - 1).symbol);
    in.cell = cc.current_cell;
    in.group = cc.current_space_group;
    compare_with_known_structure(in);
    for (int j = 0; j < nw; ++j) w.work_element_code[static_cast<std::size_t>(j)] = in.working_codes[j];
}

void put_match_info_row(int row, int pump) {
    const known_match_result_type& r = known_match_result();
    put_info_row("Found:" + int_to_text(static_cast<int>(r.found_count)) + "/" +
                     int_to_text(static_cast<int>(r.reference_count)) +
                     " dist: " + real_to_text(r.mean_distance, 3),
                 std::nullopt, std::nullopt, row, std::nullopt, pump);
}

std::vector<float>& saved_thermal_parameters() {
    static std::vector<float> saved;
    return saved;
}

void set_special_position_occupancies(float overall_b) {
    atomi_state& w = atomi_module();
    const current_crystal_state& cc = current_crystal();
    const int n =
        std::clamp(w.work_atom_count, 0,
                   std::min<int>(static_cast<int>(w.work_coords.size()), static_cast<int>(w.work_b.size())));
    std::vector<float>& saved = saved_thermal_parameters();
    saved.assign(static_cast<std::size_t>(n), 0.0f);
    const mat3d g = metric_of(cc.current_cell);
    mat3f metric{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) metric[static_cast<std::size_t>(3 * j + i)] = static_cast<float>(g[i][j]);
    const int family =
        crystal_family_of_lattice_system(spg_lattice_system(cc.current_space_group, cc.current_cell));
    for (int i = 0; i < n; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        saved[ii] = w.work_b[ii];
        ATOM_TYPE in;
        in.x = w.work_coords[ii][0];
        in.y = w.work_coords[ii][1];
        in.z = w.work_coords[ii][2];
        ATOM_TYPE out;
        site_codes_type codes{};
        find_site_symmetry(in, out, codes, cc.current_space_group, family, metric, 1);
        w.work_coords[ii][0] = out.x;
        w.work_coords[ii][1] = out.y;
        w.work_coords[ii][2] = out.z;
        w.work_coords[ii][4] = 1.0f / static_cast<float>(std::max(codes[9], 1));
    }
    for (int i = 0; i < n; ++i) w.work_b[static_cast<std::size_t>(i)] = overall_b;
    match_known_structure(1);
}

}  // namespace zarn
