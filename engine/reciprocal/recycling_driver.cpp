#include "reciprocal/recycling_driver.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "crystal/atom_lists.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/molecular_geometry.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "reciprocal/completion_rbm.h"
#include "reciprocal/completion_recycling.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/fourier_procedure.h"
#include "reciprocal/fourier_reports.h"
#include "reciprocal/edm_section.h"
#include "reciprocal/edm_state.h"
#include "reciprocal/emap_synthesis.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/maincl.h"
#include "reciprocal/map_coefficients.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_interpretation.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/patterson.h"
#include "reciprocal/peak_model_sf.h"
#include "reciprocal/recycling_state.h"
#include "store/list_store.h"
#include "store/model_lists.h"
#include "store/phase_set_list.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "structure/atom_labels.h"

namespace zarn {

float recycling_content_atoms() {
    return count_atoms_in_content(current_crystal().job_species, job_radiation_type() == 0);
}

namespace {

using fio::fmt_f;
using fio::fmt_i;

inline std::size_t ix(int i) { return static_cast<std::size_t>(i); }

/// Scattering power of every species of the content: Z, or |b| for neutrons.
void fill_recycling_species_power(recycling_state& rs) {
    const element_list& sp = current_crystal().job_species;
    const bool neutrons = job_radiation_type() == 1;
    rs.species_power.assign(ix(std::max(sp.size(), 0)), 0.0f);
    for (int s = 0; s < sp.size(); ++s) {
        const ELEMENT_TYPE& e = sp(sp.lower + s);
        rs.species_power[ix(s)] = neutrons ? std::fabs(e.neutron_b) : static_cast<float>(e.atomic_number);
    }
}

float recycling_power_of(const recycling_state& rs, int species) {
    if (species < 1 || species > static_cast<int>(rs.species_power.size())) return 0.0f;
    return rs.species_power[ix(species - 1)];
}

/// Atoms of the cell content, hydrogen left out for X-ray data.
/// Every row of a reflection array moved to the position `order` gives it.
template <typename T>
void permute_reflection_rows(module_array<T>& a, const std::vector<int>& order) {
    if (!a.present || a.rows < static_cast<int>(order.size())) return;
    std::vector<T> column(order.size());
    for (int j = 1; j <= a.cols; ++j) {
        for (std::size_t i = 0; i < order.size(); ++i) column[i] = a(order[i], j);
        for (std::size_t i = 0; i < order.size(); ++i) a(static_cast<int>(i) + 1, j) = column[i];
    }
}

/// The intensity at the position nearest to n f of a descending list.
float intensity_at_fraction(const std::vector<float>& descending, float fraction) {
    if (descending.empty()) return 0.0f;
    const int n = static_cast<int>(descending.size());
    const int pos = std::clamp(static_cast<int>(std::lround(static_cast<double>(n) * fraction)), 1, n);
    return descending[ix(pos - 1)];
}

const std::string recycling_box_rule = std::string(5, ' ') + std::string(70, '*');

std::string recycling_box_line(const std::string& text) {
    std::string t = text;
    if (t.size() > 66) t.resize(66);
    const std::size_t left = (66 - t.size()) / 2;
    return std::string(5, ' ') + "* " + std::string(left, ' ') + t + std::string(66 - t.size() - left, ' ') + " *";
}

}  // namespace

void prepare_weighted_peaks(atomi_state& at, int n, int species_count) {
    recycling_state& rs = recycling_module();
    if (n >= 1 && at.work_element_code[0] == 0) at.work_element_code[0] = 100 * species_count;
    recycling_peaks_sized(rs.saved_peak_species, n);
    recycling_peaks_sized(rs.saved_peak_occupancy, n);
    recycling_peaks_sized(rs.signed_peak_height, n);
    recycling_peaks_sized(rs.height_ratio, n);
    recycling_peaks_sized(rs.recycle_weight, n);
    recycling_peaks_sized(rs.recycle_weight_prev, n);
    for (int i = 0; i < n; ++i) {
        rs.saved_peak_species[ix(i)] = at.work_element_code[ix(i)];
        rs.saved_peak_occupancy[ix(i)] = at.work_coords[ix(i)][4];
        at.work_coords[ix(i)][3] = std::fabs(at.work_coords[ix(i)][3]);
        at.work_element_code[ix(i)] = std::abs(at.work_element_code[ix(i)]);
    }
}

// ---------------------------------------------------------------------------
// Recycling information
// ---------------------------------------------------------------------------

void report_recycling_information(int& nrefl_map, int& groups_used, int& status) {
    recycling_state& rs = recycling_module();
    riflessi_state& rf = riflessi_module();
    if (rs.overlap_factor_setting > 0.0f) rs.group_overlap_factor = rs.overlap_factor_setting;
    if (rs.overlap_setting < 0.0f) rs.overlap_setting = 1.0f;
    rs.scan_max_a = -9999.99f;
    rs.scan_max_b = -999.9f;
    if (!reflection_list_to_arrays()) {
        write_listing(" *** error *** the reflections list cannot be read for the recycling");
        status = -1;
        return;
    }
    const int n = rf.refl_count;
    size_recycling_arrays(std::max(n, static_cast<int>(rs.fo_amp.size())), static_cast<int>(rs.signed_peak_height.size()));
    std::vector<float> descending(ix(std::max(n, 0)));
    for (int i = 1; i <= n; ++i) descending[ix(i - 1)] = rf.refl_intensities(i, 4);
    std::sort(descending.begin(), descending.end(), std::greater<float>());
    // Weak-reflection threshold.
    if (rs.threshold_on != 0 && n > 0) {
        float t = intensity_at_fraction(descending, rs.threshold_fraction);
        float step = 0.0f;
        for (int k = 0; k < 10 && t < -0.001f; ++k) {
            step += 0.05f;
            rs.threshold_fraction -= step;
            t = intensity_at_fraction(descending, rs.threshold_fraction);
        }
        rs.intensity_threshold = t;
    }
    // Scan.
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) {
        const float I = rf.refl_intensities(i, 4);
        rf.refl_intensities(i, 1) = 0.0f;
        rf.refl_intensities(i, 3) = 0.0f;
        rs.fo_amp[ix(i - 1)] = std::sqrt(std::max(I, 0.0f));
        rs.refl_used[ix(i - 1)] = I < rs.intensity_threshold ? 0.0f : 1.0f;
        rs.scan_max_a = std::max(rs.scan_max_a, I);
        if (rf.refl_width.present) rs.scan_max_b = std::max(rs.scan_max_b, rf.refl_width(i));
        sum += I;
    }
    rs.mean_intensity = n > 0 ? static_cast<float>(sum / n) : 0.0f;

    const bool widths = n > 0 && rf.refl_width.present && rf.refl_two_theta.present && rf.refl_width(1) >= 0.0f;
    const bool p_fixed = rs.overlap_factor_setting > 0.0f;
    const bool f_fixed = rs.groups_fraction > 0.0f;
    std::vector<int> used(ix(std::max(n, 0)), 0);
    float p = rs.group_overlap_factor, f = f_fixed ? rs.groups_fraction : 0.91f, threshold = 0.0f;
    int groups = 0, G = 0;
    // Groups of consecutive reflections and their values; each group's
    // first member holds the count and the group value in column 1.
    auto build_groups = [&](float factor) {
        groups = 0;
        for (int i = 1; i <= n; ++i) rf.refl_hkl_codes(i, 4) = 1;
        int first = 1;
        for (int i = 1; i <= n; ++i) {
            const float v = rf.refl_multiplicity(i) * rf.refl_intensities(i, 4);
            const bool joins = widths && i > 1 &&
                               factor * rf.refl_width(i - 1) >= std::fabs(rf.refl_two_theta(i) - rf.refl_two_theta(i - 1));
            if (joins) {
                rf.refl_hkl_codes(first, 4) += rf.refl_hkl_codes(first, 4) > 0 ? 1 : -1;
                rf.refl_hkl_codes(i, 4) = 0;
                rf.refl_intensities(first, 1) += v;
                if (rf.refl_intensities(i, 4) < -9999.99f && rf.refl_hkl_codes(first, 4) > 0)
                    rf.refl_hkl_codes(first, 4) = -rf.refl_hkl_codes(first, 4);
            } else {
                first = i;
                ++groups;
                rf.refl_intensities(i, 1) = v;
                if (rf.refl_intensities(i, 4) < -9999.99f) rf.refl_hkl_codes(i, 4) = -1;
            }
        }
    };
    auto mark_used = [&](float fraction) {
        threshold = intensity_at_fraction(descending, fraction);
        G = 0;
        std::fill(used.begin(), used.end(), 0);
        for (int i = 1; i <= n; ++i) {
            const int m = rf.refl_hkl_codes(i, 4);
            if (m >= 1 && rf.refl_intensities(i, 1) > threshold) {
                used[ix(i - 1)] = 1;
                ++G;
            }
        }
    };
    for (int k = 1; k <= 10; ++k) {
        if (!p_fixed) p = 0.9f - 0.01f * static_cast<float>(k - 1);
        build_groups(p);
        if (!(p_fixed && f_fixed)) {
            for (int j = 1; j <= 10; ++j) {
                if (!f_fixed) f = 0.91f + 0.01f * static_cast<float>(j - 1);
                mark_used(f);
                if (!(static_cast<float>(G) < 0.25f * n && f < 0.98f && !f_fixed)) break;
            }
        }
        if (!(static_cast<float>(G) < 0.25f * n && p > 0.1f && !p_fixed)) break;
    }
    // The final pass with p and f held; the used groups go to the front.
    rs.group_overlap_factor = p;
    build_groups(p);
    mark_used(f);
    rs.intensity_threshold = threshold;
    std::vector<int> order;
    order.reserve(ix(std::max(n, 0)));
    std::vector<char> placed(ix(std::max(n, 0)), 0);
    for (int i = 1; i <= n; ++i) {
        if (!used[ix(i - 1)]) continue;
        const int m = rf.refl_hkl_codes(i, 4);
        for (int r = i; r < std::min(n + 1, i + m); ++r) {
            order.push_back(r);
            placed[ix(r - 1)] = 1;
        }
    }
    nrefl_map = static_cast<int>(order.size());
    for (int i = 1; i <= n; ++i)
        if (!placed[ix(i - 1)]) order.push_back(i);
    permute_reflection_rows(rf.refl_hkl_codes, order);
    permute_reflection_rows(rf.refl_intensities, order);
    permute_reflection_rows(rf.refl_multiplicity, order);
    permute_reflection_rows(rf.refl_two_theta, order);
    permute_reflection_rows(rf.refl_width, order);
    permute_reflection_rows(rf.refl_f, order);
    permute_reflection_rows(rf.refl_e, order);
    {
        std::vector<float> u(order.size()), fo(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            u[i] = rs.refl_used[ix(order[i] - 1)];
            fo[i] = rs.fo_amp[ix(order[i] - 1)];
        }
        std::copy(u.begin(), u.end(), rs.refl_used.begin());
        std::copy(fo.begin(), fo.end(), rs.fo_amp.begin());
    }
    groups_used = G;
    rs.nrefl_map = nrefl_map;
    rs.refl_packed.assign(ix(nrefl_map), 0);
    for (int i = 1; i <= nrefl_map; ++i)
        rs.refl_packed[ix(i - 1)] =
            rf.refl_hkl_codes(i, 1) * 262144 + (rf.refl_hkl_codes(i, 2) + 256) * 512 + (rf.refl_hkl_codes(i, 3) + 256);
    if (rs.edm_requested != 0) return;
    const float fraction_shown =
        n > 0 ? std::min(100.0f * f, 100.0f * static_cast<float>(groups_used) / static_cast<float>(n)) : 0.0f;
    write_listing(std::string(79, '+'));
    write_listing(recycling_box_rule);
    write_listing(recycling_box_line("+++   Fourier recycling information   +++"));
    write_listing(recycling_box_line(fmt_i(nrefl_map, 5) + " ( over " + fmt_i(n, 5) + " ) reflections used "));
    write_listing(recycling_box_line(fmt_i(groups_used, 5) + " ( over " + fmt_i(groups, 5) +
                                     " ) groups of overlapping reflections"));
    write_listing(recycling_box_line("Max Intensity value = " + fio::fmt_g(descending.empty() ? 0.0f : descending[0], 12, 3)));
    write_listing(recycling_box_line("Min Intensity value = " + fio::fmt_g(threshold, 12, 3)));
    write_listing(recycling_box_line("Th. Intensity value = " + fmt_f(threshold, 12, 3)));
    write_listing(recycling_box_line("% Groups used       = " + fmt_f(fraction_shown, 12, 0)));
    write_listing(recycling_box_rule);
    write_listing("");
}

// ---------------------------------------------------------------------------
// Step-B cycle control
// ---------------------------------------------------------------------------

void recycling_filling_cut(const atomi_state& at, int N, float content, bool limit_sum, int& f) {
    const int nspecies = current_crystal().job_species.size();
    const int gm = current_general_multiplicity();
    const float twelfth = 1.0f / 12.0f;
    double S = 0.0;
    int k = 0;
    for (int i = 0; i < N; ++i) {
        if (at.work_element_code[ix(i)] == 0) continue;
        if (limit_sum && S > content) break;
        S += gm * at.work_coords[ix(i)][4];
        if (static_cast<float>(S - content) < twelfth) ++k;
    }
    k = std::max(k, nspecies);
    f = N;
    int seen = 0, last = 0;
    for (int i = 0; i < N; ++i) {
        if (at.work_element_code[ix(i)] == 0) continue;
        ++seen;
        last = i + 1;
        if (seen == k) {
            f = i + 1;
            return;
        }
    }
    if (last > 0) f = last;
}

void recycling_match_reference(atomi_state& at, int N, std::vector<float>& new_b, bool mean_b_rule) {
    recycling_state& rs = recycling_module();
    const model_block_state& mb = model_block_module();
    const dm_atom_set& ref = mb.dm_set;
    const int nref = std::min(static_cast<int>(ref.code.size()), rs.reference_atom_count);
    const element_list& sp = current_crystal().job_species;
    const symmetry_area_type& sym = symmetry_area();
    const map_symmetry_state& ms = map_symmetry_module();
    const mat3 g = metric_tensor_from_parameters(current_crystal().current_cell);
    auto& match = recycling_peaks_sized(rs.peak_reference_match, N);
    std::fill(match.begin(), match.begin() + N, 0.0f);
    const int nops = std::max(sym.op_count, 1);
    const int ncent = std::max(ms.map_centring_count, 1);
    for (int r = 0; r < nref; ++r) {
        if (ref.code[ix(r)] == 0) continue;
        const int rs_species = std::abs(ref.code[ix(r)]) / 100;
        if (rs_species == 0) continue;
        const map_vec3 rp{ref.coords[ix(r)][0], ref.coords[ix(r)][1], ref.coords[ix(r)][2]};
        int best = -1;
        float best_d = std::min(9999.0f, rs.peak_match_distance);
        for (int i = 0; i < N; ++i) {
            if (at.work_element_code[ix(i)] == 0 || match[ix(i)] > 0.5f) continue;
            const vec3 pp{at.work_coords[ix(i)][0], at.work_coords[ix(i)][1], at.work_coords[ix(i)][2]};
            for (int c = 1; c <= ncent; ++c)
                for (int s = 0; s < (sym.centrosymmetric != 0 ? 2 : 1); ++s)
                    for (int op = 1; op <= nops; ++op) {
                        map_vec3 img{};
                        apply_symop(rp, op, s == 0 ? 1.0f : -1.0f, img, c);
                        const float d = min_image_distance({img[0], img[1], img[2]}, pp, g);
                        if (d < best_d) {
                            best_d = d;
                            best = i;
                        }
                    }
        }
        if (best < 0) continue;
        match[ix(best)] = static_cast<float>(r + 1);
        auto& w = at.work_coords[ix(best)];
        w[0] = rp[0];
        w[1] = rp[1];
        w[2] = rp[2];
        const int peak_species = species_of_code(at.work_element_code[ix(best)]);
        const float b_ref = r < static_cast<int>(at.work_b.size()) ? at.work_b[ix(r)] : rs.recycling_default_b;
        if (peak_species == rs_species) {
            new_b[ix(best)] = b_ref;
        } else if (mean_b_rule && peak_species >= 1 && peak_species <= sp.size() && rs_species <= sp.size()) {
            const float zr = static_cast<float>(sp(sp.lower + rs_species - 1).atomic_number);
            const float zp = static_cast<float>(sp(sp.lower + peak_species - 1).atomic_number);
            new_b[ix(best)] = zp > 0.0f ? 0.5f * (zr * b_ref / zp + rs.recycling_default_b) : rs.recycling_default_b;
        } else {
            new_b[ix(best)] = rs.recycling_default_b;
        }
    }
}

namespace {

/// Number of bonds of atom i (1-based) in the working bond pairs.
int recycling_bond_count(const atomi_state& at, int i) {
    const auto& b = at.work_bond_pairs;
    if (b.empty()) return 0;
    const int n = b[0];
    int count = 0;
    for (int k = 0; k < n && 3 * k + 3 < static_cast<int>(b.size()); ++k) {
        if (b[ix(3 * k + 3)] < 0) continue;
        if (b[ix(3 * k + 1)] == i || b[ix(3 * k + 2)] == i) ++count;
    }
    return count;
}

void recycling_show_model() {
    build_current_model();
    if (frontend().showCurrentStructureInViewer) frontend().showCurrentStructureInViewer();
}

}  // namespace

void recycling_cycle_control(int& cycle, int reflection_count, int completion_choice, int& completion_status) {
    recycling_state& rs = recycling_module();
    atomi_state& at = atomi_module();
    const fourier_stage_hooks_type& h = fourier_stage_hooks();
    const element_list& sp = current_crystal().job_species;
    const int nspecies = sp.size();
    const int radiation = job_radiation_type();
    completion_status = 0;
    const int first_weight = (radiation == 0 && nspecies >= 1 && sp(sp.lower).atomic_number == 1) ? 2 : 1;
    rs.content_atom_count = recycling_content_atoms();
    int count = 0, flag = 0;
    restore_current_atoms(count, 0, flag);
    const int N = at.work_atom_count;
    auto& signed_h = recycling_peaks_sized(rs.signed_peak_height, N);
    auto& saved_code = recycling_peaks_sized(rs.saved_peak_species, N);
    auto& saved_occ = recycling_peaks_sized(rs.saved_peak_occupancy, N);
    const int c = cycle + 10 * rs.recycling_stage - 11;
    if (cycle == 2 && rs.recycling_stage == 2)
        for (int i = 0; i < N; ++i) signed_h[ix(i)] = at.work_coords[ix(i)][3];
    if (radiation == 1)
        for (int i = 0; i < N; ++i) at.work_coords[ix(i)][3] = std::fabs(at.work_coords[ix(i)][3]);
    int f = N;
    if (N >= 1) recycling_filling_cut(at, N, rs.content_atom_count, true, f);
    // The peaks kept; R is a fraction, held in 0..1 so that no more
    // peaks than found are kept.
    const float r_frac = std::clamp(rs.recycling_r, 0.0f, 1.0f);
    const int kept = std::clamp(static_cast<int>(std::trunc(f + std::pow(r_frac, 0.2f) * (N - f))), 0, N);
    at.work_atom_count = kept;
    for (int i = 0; i < kept; ++i) saved_code[ix(i)] = at.work_element_code[ix(i)];
    std::vector<float> powers;
    assign_species_by_peak_sign(f, powers);
    for (int i = 0; i < kept; ++i)
        if (saved_code[ix(i)] < 0) at.work_element_code[ix(i)] = -std::abs(at.work_element_code[ix(i)]);
    auto power_of = [&](int s) { return s >= 1 && s <= static_cast<int>(powers.size()) ? powers[ix(s - 1)] : 0.0f; };
    const float t = 0.25f * power_of(first_weight);
    if (c == 11) {
        int rc = 0, set = 0, fl = 0;
        rs.reference_atom_count = load_saved_atom_set(rc, set, fl) ? rc : 0;
    }
    std::vector<float> new_b(ix(std::max(kept, 0)), rs.recycling_default_b);
    recycling_match_reference(at, kept, new_b, false);
    for (int i = 0; i < kept; ++i) at.work_b[ix(i)] = new_b[ix(i)];
    float w = 0.0f;
    if (kept >= 1 && f >= 1 && f <= kept) {
        const int kf = species_of_code(at.work_element_code[ix(f - 1)]);
        double hs = at.work_coords[ix(f - 1)][3];
        float nref = 1.0f;
        for (int j = f - 1; j >= 1 && nref <= 2.5f; --j) {
            const std::int32_t code = at.work_element_code[ix(j - 1)];
            if (code != 0 && species_of_code(code) == kf) {
                hs += at.work_coords[ix(j - 1)][3];
                nref += 1.0f;
            }
        }
        w = hs != 0.0 ? static_cast<float>(nref / hs) : 0.0f;
    }
    for (int i = 0; i < kept; ++i) {
        saved_occ[ix(i)] = at.work_coords[ix(i)][4];
        saved_code[ix(i)] = at.work_element_code[ix(i)];
    }
    const float rho = std::cbrt(r_frac);
    for (int i = 1; i <= kept; ++i) {
        std::int32_t& code = at.work_element_code[ix(i - 1)];
        if (code == 0) continue;
        float factor = 1.0f;
        if (i > f) {
            factor = w * at.work_coords[ix(i - 1)][3] * rho;
            const float v = factor * power_of(species_of_code(code));
            if (radiation == 1) {
                if (v < 0.1f) code = 0;
            } else if (v < 1.0f || v < t) {
                code = 0;
            }
        }
        at.work_coords[ix(i - 1)][4] *= factor;
        if (rs.recycling_mode == 0) code = std::abs(code) / 100;
    }
    // Labels and the peak labelling.
    label_atoms_by_species(1, kept);
    label_peaks_with_maincl(5, 0);
    if (maincl_module().status < 0) {  // the labelling ended in error
        cycle = -1;
        return;
    }
    // Isolated peaks carry a negative code.
    for (int i = 1; i <= kept; ++i) {
        std::int32_t& code = at.work_element_code[ix(i - 1)];
        code = recycling_bond_count(at, i) == 0 ? -std::abs(code) : std::abs(code);
    }
    if (rs.recycling_mode == 2) {
        // First pass: the model files and the completion.
        call_stage(h.write_model_files, "The model files", 1);
        rs.recycling_mode = 1;
        int method = completion_choice;
        if (method == 0) {
            std::vector<std::int32_t> counts;
            for (int s = sp.lower; s <= sp.upper(); ++s) counts.push_back(static_cast<std::int32_t>(std::lround(sp(s).cell_count)));
            const int cls = compound_class_of_content(sp, counts);
            method = (cls == 0 || radiation == 1) ? 2 : 1;
        }
        recycling_show_model();
        store_current_atoms(at.work_atom_count, 1);
        bool ran = true;
        if (method == 1) {
            run_rbm_procedure(1, completion_status);
        } else if (method == 2) {
            recycle_fourier_on_current_model(completion_status);
        } else if (method == 4) {
            run_rbm_procedure(-10, completion_status);
        }
        if (!ran) completion_status = -1;
        rs.completion_method_used = method;
        if (method == 1 || method == 2 || method == 4) rs.stop_switch = 1;
    } else {
        // Later passes: the refinement and the relabelling.
        int mode = 3;
        float ratio = 0.0f;
        sftryy(mode, 0, 5, reflection_count, ratio, c);
        if (mode < 0) {
            cycle = -1111;
            return;
        }
        const int n2 = at.work_atom_count;
        for (int i = 0; i < std::min(n2, kept); ++i) {
            at.work_coords[ix(i)][3] = std::fabs(signed_h[ix(i)]);
            at.work_coords[ix(i)][4] = saved_occ[ix(i)];
        }
        // The kept peaks become the reference set of the next cycle.
        dm_atom_set& ref = model_block_module().dm_set;
        const int nkeep = std::min({n2, kept, static_cast<int>(ref.code.size())});
        for (int i = 0; i < nkeep; ++i) {
            std::int32_t& code = at.work_element_code[ix(i)];
            // The species of the code, whether the weak-peak pass reduced it
            // (mode 0) or it still carries its fragment (mode 1).
            if (code != 0) code = species_of_code(code) * 100 + saved_code[ix(i)] % 100;
            ref.code[ix(i)] = code;
            ref.coords[ix(i)] = at.work_coords[ix(i)];
        }
        rs.reference_atom_count = nkeep;
        label_peaks_with_maincl(5, job_print_level());
        if (maincl_module().status < 0) {  // the labelling ended in error
            cycle = -1;
            return;
        }
        for (int i = 0; i < std::min(n2, kept); ++i) at.work_coords[ix(i)][3] = signed_h[ix(i)];
        const auto& L = maincl_module().izpk;
        for (int i = 0; i < n2; ++i) {
            std::int32_t& code = at.work_element_code[ix(i)];
            const std::int32_t l = i < static_cast<int>(L.size()) ? L[ix(i)] : 0;
            int units = 0, sign = 1;
            if (l < 0) {
                sign = nspecies < std::abs(l) / 100 ? 1 : -1;
            } else {
                units = l % 100;
            }
            const std::int32_t value = (species_of_code(code) * 100 + units) * sign;
            code = (value < 100 && rs.recycling_mode == 0) ? 0 : value;
        }
        rs.recycling_cycle = c;
        label_atoms_by_species(1, n2);
    }
    store_current_atoms(at.work_atom_count, 1);
    if (rs.recycling_mode == 0) call_stage(h.put_r_cycle_rows, "The R rows", rs.set_requested, c, 2);
}

// ---------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------

namespace {

/// The largest |index| along each axis over the images h R of the reflections.
void recycling_raise_max_index(const std::vector<std::int32_t>& hkl, std::array<int, 3>& max_index) {
    const symmetry_area_type& sym = symmetry_area();
    const int nops = std::max(sym.op_count, 1);
    for (std::size_t i = 0; i + 2 < hkl.size(); i += 3) {
        const int h = hkl[i], k = hkl[i + 1], l = hkl[i + 2];
        for (int op = 0; op < nops; ++op) {
            std::array<int, 3> hp{h, k, l};
            if (sym.op_count >= 1 && op < static_cast<int>(sym.sg_rotations.size())) {
                const auto& R = sym.sg_rotations[ix(op)];
                for (int c = 0; c < 3; ++c)
                    hp[ix(c)] = h * R[0][ix(c)] + k * R[1][ix(c)] + l * R[2][ix(c)];
            }
            for (int c = 0; c < 3; ++c) max_index[ix(c)] = std::max(max_index[ix(c)], std::abs(hp[ix(c)]));
        }
    }
}

const std::string recycling_frame = "  +" + std::string(74, '-') + "+";

std::string recycling_walled(const std::string& text) {
    std::string t = text;
    if (t.size() > 74) t.resize(74);
    t.resize(74, ' ');
    return "  I" + t + "I";
}

void recycling_header_entry(const std::string& text) {
    write_listing(recycling_walled(text));
    write_listing(recycling_walled(""));
}

/// Section-A pass: weights, one structure-factor cycle, the model stored.
bool recycling_section_a_pass(int& state, int& status) {
    recycling_state& rs = recycling_module();
    atomi_state& at = atomi_module();
    const fourier_stage_hooks_type& h = fourier_stage_hooks();
    const element_list& sp = current_crystal().job_species;
    const int S = sp.size();
    const int radiation = job_radiation_type();
    fill_recycling_species_power(rs);
    int count = 0, flag = 0;
    restore_current_atoms(count, 0, flag);
    if (state - 1 == 1) rs.best_r = 1.0f;
    const int N = at.work_atom_count;
    rs.content_atom_count = recycling_content_atoms();
    std::vector<float> height(ix(std::max(N, 0)));
    for (int i = 0; i < N; ++i) height[ix(i)] = at.work_coords[ix(i)][3];
    prepare_weighted_peaks(at, N, S);
    auto& saved_code = rs.saved_peak_species;
    auto& saved_occ = rs.saved_peak_occupancy;
    auto& signed_h = rs.signed_peak_height;
    auto& ratio = rs.height_ratio;
    auto& weight = rs.recycle_weight;
    auto& weight_prev = rs.recycle_weight_prev;
    // Peaks that fit the content, and the last of them.
    int f = N;
    if (N >= 1) recycling_filling_cut(at, N, rs.content_atom_count, false, f);
    const float hf = N >= 1 && f >= 1 ? at.work_coords[ix(f - 1)][3] : 0.0f;
    for (int i = 0; i < N; ++i)
        weight[ix(i)] = (i + 1 <= f || at.work_element_code[ix(i)] == 0 || hf <= 0.0f)
                            ? 1.0f
                            : 0.667f * at.work_coords[ix(i)][3] / hf;
    // Threshold ratio.
    int first_species = 0, last_species = 0;
    for (int i = 0; i < N; ++i)
        if (at.work_element_code[ix(i)] != 0) {
            if (first_species == 0) first_species = species_of_code(at.work_element_code[ix(i)]);
            last_species = species_of_code(at.work_element_code[ix(i)]);
        }
    float num = 0.0f, den = 0.0f;
    if (radiation == 1) {
        num = recycling_power_of(rs, 1);
        den = recycling_power_of(rs, S);
    } else {
        num = recycling_power_of(rs, last_species);
        den = recycling_power_of(rs, first_species);
    }
    const float t = 0.667f * (den > 0.0f ? num / den : 1.0f);
    peak_height_weighting pw;
    pw.threshold = t;
    pw.last_power = recycling_power_of(rs, S);
    pw.species_count = S;
    pw.hold = rs.occupancy_hold != 0 && state == 2;
    pw.keep_occupancy = rs.coef_type == 3 && state - 1 <= 1;
    pw.reject_below = radiation == 1 ? 0.1f : 1.0f;
    weigh_peaks_by_height(at, N, pw, ratio, weight, weight_prev);
    int mode = 0;
    float fc_fo = 0.0f;
    sftryy(mode, 0, 1, rs.nrefl_map, fc_fo, state - 1);
    if (mode < 0) {
        state = -1;
        status = -1;
        return false;
    }
    for (int i = 0; i < N; ++i) {
        at.work_coords[ix(i)][4] = saved_occ[ix(i)];
        at.work_coords[ix(i)][3] = signed_h[ix(i)] != 0.0f ? signed_h[ix(i)] : height[ix(i)];
        if (saved_code[ix(i)] != 0 && at.work_element_code[ix(i)] != 0) at.work_element_code[ix(i)] = saved_code[ix(i)];
    }
    rs.recycling_cycle = state - 1;
    label_atoms_by_species(1, N);
    store_current_atoms(N, 1);
    build_current_model();
    call_stage(h.put_r_cycle_rows, "The R rows", rs.set_requested, rs.recycling_cycle, rs.recycling_stage);
    call_stage(h.write_model_files, "The model files", 1);
    return true;
}

/// The first map of a set: its phases and weights on the phasing order.
bool recycling_phases_of_set(recycling_state& rs, int& status) {
    if (list_address(16) <= 0) {
        status = -1;
        return false;
    }
    std::vector<float> figures(1000);
    std::vector<std::int32_t> numbers(1000);
    int nsets = 0;
    if (!open_phase_set_list(figures, numbers, nsets)) {
        status = -1;
        return false;
    }
    int set = rs.set_requested;
    if (set < 1) {
        int best = -1;
        for (int k = 0; k < nsets; ++k)
            if (best < 0 || figures[ix(k)] > figures[ix(best)]) best = k;
        if (best < 0) {
            status = -1;
            return false;
        }
        set = numbers[ix(best)];
        figures[ix(best)] = -figures[ix(best)];
        store_phase_set_ranking(figures, numbers, nsets);
    } else if (set > nsets) {
        write_listing("");
        write_listing(" *** error ***  set " + fmt_i(set, 3) + " has been required");
        write_listing("                but only " + fmt_i(nsets, 3) + " sets are available");
        status = -1;
        return false;
    }
    rs.set_requested = set;
    // The phasing reflections and the set's phases and weights.
    int s = 0;
    prepare_edm_reflection_arrays(s);
    if (s < 0) {
        status = -1;
        return false;
    }
    const riflessi_state& rf = riflessi_module();
    const int n = rf.refl_count;
    size_recycling_arrays(std::max(n, static_cast<int>(rs.fo_amp.size())), static_cast<int>(rs.signed_peak_height.size()));
    const int phased = std::clamp(rs.nrefl_phased > 0 ? rs.nrefl_phased : phase_set_module().phases, 0, n);
    std::array<std::int32_t, SET_HEADER_WORDS> header{};
    std::vector<float> w(ix(std::max(phase_set_module().phases, phased)));
    std::vector<std::int32_t> ph(w.size());
    if (!read_phase_set(set, header, w, ph)) {
        status = -1;
        return false;
    }
    for (int k = 0; k < 5; ++k) rs.set_foms[ix(k)] = std::bit_cast<float>(header[ix(k)]);
    for (int i = 0; i < n; ++i) {
        rs.phase_deg[ix(i)] = i < phased ? ph[ix(i)] : 0;
        rs.coef_weight[ix(i)] = i < phased ? w[ix(i)] : 0.0f;
        rs.map_coef[ix(i)] = rf.phasing_e(i + 1);
    }
    rs.nrefl_map = rs.use_all_reflections != 0 ? n : phased;
    if (rs.phase_source == 2) {
        // Beyond the phased reflections: the anomalous-dispersion phases and weights.
        const bool present = rf.refl_phase.data.size() >= ix(n) && rf.refl_weight.data.size() >= ix(n);
        for (int i = phased; i < n; ++i) {
            rs.phase_deg[ix(i)] = present ? rf.refl_phase(i + 1) : 0;
            rs.coef_weight[ix(i)] = present ? rf.refl_weight(i + 1) : 0.0f;
        }
        rs.nrefl_map = n;
    }
    rs.refl_packed.assign(ix(n), 0);
    for (int i = 1; i <= n; ++i)
        rs.refl_packed[ix(i - 1)] =
            rf.refl_hkl_copy(1, i) * 262144 + (rf.refl_hkl_copy(2, i) + 256) * 512 + (rf.refl_hkl_copy(3, i) + 256);
    return true;
}

/// The fourier road's coefficients of reflections 1..n: indices from the
/// packed index, A and B from the amplitude and the model phase.
int recycling_fourier_terms(const recycling_state& rs, std::vector<std::int32_t>& hkl, std::vector<float>& a,
                            std::vector<float>& b) {
    const int n = std::min({rs.nrefl_map, static_cast<int>(rs.refl_packed.size()), static_cast<int>(rs.map_coef.size()),
                            static_cast<int>(rs.model_phase_deg.size())});
    if (n < 1) return 0;
    hkl.assign(ix(3 * n), 0);
    a.assign(ix(n), 0.0f);
    b.assign(ix(n), 0.0f);
    for (int i = 0; i < n; ++i) {
        const std::int32_t p = rs.refl_packed[ix(i)];
        const std::int32_t hh = p >= 0 ? p / 262144 : -((-p + 262143) / 262144);
        const std::int32_t rest = p - hh * 262144;
        hkl[ix(3 * i)] = hh;
        hkl[ix(3 * i + 1)] = rest / 512 - 256;
        hkl[ix(3 * i + 2)] = rest % 512 - 256;
        const double phi = rs.model_phase_deg[ix(i)] * DEG_TO_RAD;
        a[ix(i)] = static_cast<float>(rs.map_coef[ix(i)] * std::cos(phi));
        b[ix(i)] = static_cast<float>(rs.map_coef[ix(i)] * std::sin(phi));
    }
    return n;
}

/// The Patterson road's coefficients (B = 0): on the first pass |E|^2, F^2
/// or |E| F of the job's reflections; on later passes the squared
/// coefficient times the weight of the Patterson reflection arrays.
int recycling_patterson_terms(const recycling_state& rs, std::vector<std::int32_t>& hkl, std::vector<float>& a,
                              std::vector<float>& b) {
    int n = 0;
    if (rs.map_pass <= 1) {
        const riflessi_state& rf = riflessi_module();
        n = std::min(rs.nrefl_map, rf.refl_count);
        if (n < 1 || rf.refl_hkl_codes.data.size() < ix(5 * n) || rf.refl_e.data.size() < ix(n) ||
            rf.refl_f.data.size() < ix(n))
            return 0;
        hkl.assign(ix(3 * n), 0);
        a.assign(ix(n), 0.0f);
        for (int i = 1; i <= n; ++i) {
            for (int c = 1; c <= 3; ++c) hkl[ix(3 * (i - 1) + c - 1)] = rf.refl_hkl_codes(i, c);
            const float e = rf.refl_e(i), f = rf.refl_f(i);
            a[ix(i - 1)] = rs.patterson_coef == 1 ? e * e : (rs.patterson_coef == 2 ? f * f : e * f);
        }
    } else {
        const patterson_reflections& pr = patterson_module().refl;
        n = std::min({rs.nrefl_map, static_cast<int>(pr.hkl.size() / 3), static_cast<int>(pr.coef.size()),
                      static_cast<int>(pr.weight.size())});
        if (n < 1) return 0;
        hkl.assign(pr.hkl.begin(), pr.hkl.begin() + 3 * n);
        a.assign(ix(n), 0.0f);
        for (int i = 0; i < n; ++i) a[ix(i)] = pr.coef[ix(i)] * pr.weight[ix(i)];
    }
    b.assign(ix(n), 0.0f);
    return n;
}

/// The look-up table of the inverse Patterson, cleared: strides from the
/// largest indices of the job (those of the map set-up or of the list,
/// whichever is larger). False when the table would not fit.
bool recycling_prepare_lookup(recycling_state& rs) {
    const fourier_cell_state& fc = fourier_cell_module();
    std::array<int, 3> m{std::abs(fc.hmax), std::abs(fc.kmax), std::abs(fc.lmax)};
    const riflessi_state& rf = riflessi_module();
    if (rf.refl_hkl_codes.data.size() >= ix(5 * std::max(rf.refl_count, 0)))
        for (int i = 1; i <= rf.refl_count; ++i)
            for (int c = 0; c < 3; ++c) m[ix(c)] = std::max(m[ix(c)], std::abs(rf.refl_hkl_codes(i, c + 1)));
    const std::int64_t stride_k = 2LL * m[2] + 1;
    const std::int64_t stride_h = (2LL * m[1] + 1) * stride_k;
    const std::int64_t size = m[2] + m[0] * stride_h + m[1] * stride_k;
    constexpr std::int64_t capacity = 1LL << 26;  // 64 M entries
    if (size < 0 || size > capacity) {
        write_listing(" FourStaff Allocation Error: a look-up table of " + std::to_string(size) +
                      " reflections exceeds " + std::to_string(capacity));
        return false;
    }
    rs.hkl_stride_k = static_cast<std::int32_t>(stride_k);
    rs.hkl_stride_h = static_cast<std::int32_t>(stride_h);
    rs.hkl_lookup_size = static_cast<std::int32_t>(size);
    rs.hkl_lookup.assign(ix(static_cast<int>(size)), 0);
    return true;
}

/// The coefficients of the next map into the map scratch file.
void recycling_prepare_map(int state, int& status) {
    recycling_state& rs = recycling_module();
    const bool patterson = rs.patterson_coef != 0;
    std::vector<std::int32_t> hkl;
    std::vector<float> a, b;
    const int n = patterson ? recycling_patterson_terms(rs, hkl, a, b) : recycling_fourier_terms(rs, hkl, a, b);
    if (n < 1) {
        write_listing("");
        write_listing(" *** error *** no reflections supplied");
        status = -1;
        return;
    }
    const auto& cell = current_crystal().current_cell;
    fourier_cell_state& fc = fourier_cell_module();
    std::array<int, 3> max_index{fc.hmax, fc.kmax, fc.lmax};
    recycling_raise_max_index(hkl, max_index);
    const fourier_options_state& o = fourier_options_module();
    auto& g = map_density_module().grid_points;
    g = job_choose_map_grid({cell[0], cell[1], cell[2]}, max_index, o.grid_step);
    const bool header = state == 1 && rs.map_pass == 1;
    if (header) {
        std::string symbol = current_crystal().current_space_group.hm_symbol;
        for (char& ch : symbol) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        symbol.resize(16, ' ');
        write_listing(recycling_frame);
        recycling_header_entry("  Space group symbol              " + symbol);
        recycling_header_entry("  Unit cell parameters        " + fmt_f(cell[0], 8, 3) + fmt_f(cell[1], 8, 3) +
                               fmt_f(cell[2], 8, 3));
        recycling_header_entry("                              " + fmt_f(cell[3], 8, 3) + fmt_f(cell[4], 8, 3) +
                               fmt_f(cell[5], 8, 3));
        recycling_header_entry("  Grid spacing (in angstrom) is approximately   " + fmt_f(o.grid_step, 6, 3));
        recycling_header_entry("  Maximum h, k, l value       " + fmt_i(max_index[0], 7) + fmt_i(max_index[1], 8) +
                               fmt_i(max_index[2], 8));
        recycling_header_entry("  Number of grid points along X, Y, Z" + fmt_i(g[0], 7) + fmt_i(g[1], 8) + fmt_i(g[2], 8));
    }
    if (g[0] > 150) {
        write_listing("nx greater than 150. Increase array inut in subroutine outpuf of fft modul");
        write_listing("or increase the grid value");
        status = -1;
        return;
    }
    if (header) recycling_header_entry("  Number of independent reflections input" + fmt_i(n, 6));
    const bool lookup = rs.inverse_patterson > 0 && rs.hkl_lookup_size > 0;
    std::vector<int> first_sign;
    write_map_coefficients(hkl.data(), a.data(), b.data(), n, max_index, status, patterson,
                           lookup ? &first_sign : nullptr);
    if (status < 0) return;
    if (lookup) {
        // The inverse Patterson finds each reflection by its indices.
        for (int i = 0; i < n; ++i) {
            const std::int64_t pos = std::llabs(static_cast<std::int64_t>(hkl[ix(3 * i + 2)]) +
                                                static_cast<std::int64_t>(hkl[ix(3 * i)]) * rs.hkl_stride_h +
                                                static_cast<std::int64_t>(hkl[ix(3 * i + 1)]) * rs.hkl_stride_k);
            if (first_sign[ix(i)] != 0 && pos >= 1 && pos <= rs.hkl_lookup_size)
                rs.hkl_lookup[ix(static_cast<int>(pos - 1))] = first_sign[ix(i)] * (i + 1);
        }
    }
    fc.hmax = max_index[0];
    fc.kmax = max_index[1];
    fc.lmax = max_index[2];
    if (header) {
        recycling_header_entry("  Number of reflections in one hemisphere" + fmt_i(rs.refl_written, 6));
        recycling_header_entry("  Scale" + std::string(34, ' ') + fmt_f(emap_module().map_scale, 6, 3));
        write_listing(recycling_frame);
    }
    if (state == 1 && (rs.map_pass == 1 || (rs.map_pass >= 2 && job_print_level() >= 1))) {
        write_listing("");
        write_listing("");
        write_listing("1" + std::string(78, '+'));
        write_listing("");
        write_listing(std::string(25, ' ') + "***   E-map interpretation  ***");
        write_listing("");
        write_listing("");
    }
}

void recycling_figures_box(const recycling_state& rs) {
    const std::string frame = std::string(6, ' ') + "+" + std::string(66, '-') + "+";
    write_listing(frame);
    write_listing(std::string(6, ' ') + "i           i        F i g u r e s      o f      m e r i t         i");
    write_listing(std::string(6, ' ') + "i  Set no.  i" + std::string(54, '-'));
    write_listing(std::string(6, ' ') + "i           i   mabs    alcomb  pscomb  cphase   cfom");
    write_listing(frame);
    std::string row = std::string(6, ' ') + "i" + fmt_i(rs.set_requested, 6) + "     i";
    for (float v : rs.set_foms) row += fmt_f(v, 8, 4);
    write_listing(row);
    write_listing(frame);
}

}  // namespace

void fourier_recycling_driver(int& nrefl_out, float& cfom_out, int& state, int loop_flag, int completion_choice,
                              int& completion_status, int& status) {
    recycling_state& rs = recycling_module();
    completion_status = 0;
    status = 0;
    if (rs.inverse_patterson > 0 && !recycling_prepare_lookup(rs)) {
        status = -1;
        return;
    }
    if (rs.patterson_coef != 0) {
        // The Patterson road only writes the map's coefficients.
        rs.nrefl_map = rs.map_pass > 1 ? rs.nrefl_prev_pass : riflessi_module().refl_count;
        nrefl_out = rs.nrefl_map;
        recycling_prepare_map(state, status);
        return;
    }
    if (state == 1) {
        // A new map from the phases of a set (the model phases need no set).
        if (rs.phase_source == 1) {
            const riflessi_state& rf = riflessi_module();
            const int n = rf.refl_count;
            size_recycling_arrays(std::max(n, static_cast<int>(rs.fo_amp.size())), 0);
            rs.refl_packed.assign(ix(n), 0);
            for (int i = 1; i <= n; ++i)
                rs.refl_packed[ix(i - 1)] = rf.refl_hkl_copy(1, i) * 262144 + (rf.refl_hkl_copy(2, i) + 256) * 512 +
                                            (rf.refl_hkl_copy(3, i) + 256);
            for (int i = 0; i < n; ++i) {
                rs.map_coef[ix(i)] = rf.refl_e(i + 1);
                rs.phase_deg[ix(i)] = rs.model_phase_deg[ix(i)];
                rs.coef_weight[ix(i)] = rs.fom_m[ix(i)];
            }
            rs.nrefl_map = n;
        } else if (!recycling_phases_of_set(rs, status)) {
            return;
        }
    } else {
        if (rs.recycling_stage == 1 && (state == 2 || rs.recycling_quiet != 0)) {
            int groups = 0;
            report_recycling_information(rs.nrefl_map, groups, status);
            if (status < 0) return;
        }
        if (state == 2 && rs.recycling_stage == 1) {
            rs.best_r = 1.0f;
            if (rs.recycling_quiet == 0) {
                write_listing("");
                write_listing("");
                write_listing(" " + std::string(78, '+'));
                write_listing("");
                write_listing(std::string(20, ' ') + "***   Fourier recycling section A ***");
                write_listing(std::string(8, ' ') + "Step      cycle         R(f)       Rw(f)      R(f**2)");
            }
        } else if (state == 2 && rs.recycling_stage == 2 && rs.recycling_quiet == 0) {
            write_listing("");
            write_listing("");
            write_listing(" " + std::string(78, '+'));
            write_listing("");
            write_listing(std::string(20, ' ') + "***   Fourier recycling restarted  ***");
            write_listing(std::string(9, ' ') + "  In step B scale factor, atomic coordinates and isotropic");
            write_listing(std::string(13, ' ') + " thermal factors are refined via diagonal matrix.");
        }
        if (rs.recycling_stage == 1) {
            if (!recycling_section_a_pass(state, status)) return;
        } else {
            recycling_cycle_control(state, rs.nrefl_map, completion_choice, completion_status);
            if (rs.recycling_mode == 1 && state >= 0) {
                nrefl_out = rs.nrefl_map;
                return;
            }
        }
        // The tail: failures, the best model.
        if (state < 0) {
            status = state == -1111 ? 1111 : -1;
            return;
        }
        if (rs.recycling_r < rs.best_r) {
            rs.best_r = rs.recycling_r;
            store_current_atoms(atomi_module().work_atom_count, 1);
            rs.best_cycle_code = state + 10 * rs.recycling_stage - 11;
            save_atom_set_copy();
        }
        if (loop_flag >= 1) return;
    }
    // The coefficients of the next map.
    if (rs.nrefl_map < 1) {
        write_listing("");
        write_listing(" *** error *** no reflections supplied");
        status = -1;
        return;
    }
    {
        const int n = std::min(rs.nrefl_map, static_cast<int>(rs.phase_deg.size()));
        for (int i = 0; i < n; ++i) {
            rs.fom_m[ix(i)] = rs.coef_weight[ix(i)];
            rs.model_phase_deg[ix(i)] = rs.phase_deg[ix(i)];
            if (rs.edm_requested == 0) rs.map_coef[ix(i)] = rs.coef_weight[ix(i)] * rs.map_coef[ix(i)];
        }
    }
    if (rs.edm_requested == 1) {
        std::vector<float> figures(1000);
        std::vector<std::int32_t> numbers(1000);
        int nsets = 0;
        if (list_address(16) <= 0 || !open_phase_set_list(figures, numbers, nsets)) {
            fio::write_line(fio::console_unit, " NO SET OF RELIABLE PHASES ");
            fio::write_line(fio::console_unit, " The EDM Procedure is not applied");
            status = -1;
            return;
        }
        float largest = -1.0e30f;
        for (int k = 0; k < nsets; ++k) largest = std::max(largest, figures[ix(k)]);
        if (nsets < 1 || std::fabs(largest) < 1.0e-8f) {
            write_listing("");
            write_listing(" ****    No set of reliable phases     ***");
            write_listing(" **** The EDM Procedure is not applied ***");
            write_listing("");
            status = -1;
            return;
        }
        edm_section(rs.set_requested, status);
        if (rs.recycling_mode == 1 || edm_module().edm_only == 1 || status < 0) {
            rs.edm_finished = 1;
            return;
        }
    }
    nrefl_out = rs.nrefl_map;
    if (state == 1 && rs.phase_source != 1) {
        recycling_figures_box(rs);
        cfom_out = rs.set_foms[4];
    }
    recycling_prepare_map(state, status);
}

// ---------------------------------------------------------------------------
// The map code's entry
// ---------------------------------------------------------------------------

void weigh_peaks_by_height(atomi_state& at, int N, const peak_height_weighting& w, std::vector<float>& ratio,
                           const std::vector<float>& weight, std::vector<float>& weight_prev,
                           const std::function<void(int, float, float, float)>& on_reject) {
    N = std::clamp(N, 0, std::min({static_cast<int>(at.work_coords.size()), static_cast<int>(ratio.size()),
                                   static_cast<int>(weight.size()), static_cast<int>(weight_prev.size())}));
    const float h1 = N >= 1 ? at.work_coords[0][3] : 0.0f;
    bool fell = false;
    float reference = 0.0f;
    for (int i = 0; i < N; ++i) {
        std::int32_t& code = at.work_element_code[ix(i)];
        if (code == 0) continue;
        const float hi = at.work_coords[ix(i)][3];
        float r = 0.0f;
        if (!fell) {
            r = h1 > 0.0f ? hi / h1 : 1.0f;
            if (r < w.threshold) {
                r = w.threshold;
                fell = true;
                reference = hi;
            }
        } else {
            r = reference > 0.0f ? w.threshold * std::sqrt(hi / reference) : w.threshold;
        }
        ratio[ix(i)] = r;
        const float m = weight[ix(i)];
        weight_prev[ix(i)] = m;
        int species = species_of_code(code);
        if (w.hold) {
            code = species;
            continue;
        }
        if (!w.keep_occupancy) {
            at.work_coords[ix(i)][4] *= r * m;
            if (species > 0) species = w.species_count;
        }
        const float v = r * w.last_power * m;
        const bool rejected = w.reject_below >= 0.0f && v < w.reject_below;
        if (rejected && on_reject) on_reject(i, r, m, v);
        code = rejected ? 0 : species;
    }
}

void edm_procedure(int /*p*/, int /*q*/, int /*print_option*/, int& option1, int& option2, int /*mode*/,
                   int& output, int& status) {
    recycling_state& rs = recycling_module();
    fourier_procedure_state& fp = fourier_procedure_module();
    const fourier_options_state& o = fourier_options_module();
    option1 = 0;
    output = 0;
    int state = option2 <= 1 ? 1 : option2;
    if (state == 1) {
        // A new set: the command's settings.
        rs.set_requested = o.current_set;
        rs.edm_requested = o.edm_switch;
        rs.recycling_cycle_count = o.recycling_cycles;
        rs.recycling_mode = o.old_recycling;
        rs.coef_type = o.map_coefficient_type;
        rs.overlap_factor_setting = o.fwhm;
        rs.groups_fraction = o.sogi_flag != 0 ? o.sogi : -1.0e-7f;
        rs.threshold_on = o.sogf_flag;
        if (o.sogf_flag != 0) rs.threshold_fraction = o.sogf;
        rs.recycling_stage = 1;
        rs.recycling_cycle = 0;
        rs.stop_switch = 0;
        rs.best_r = 1.0f;
        rs.recycling_default_b = std::max(0.0f, job_overall_b());
        rs.edm_finished = 0;
        edm_state& e = edm_module();
        e.edm_stage_setting = o.ninv[0];
        e.edm_cycle_setting = o.ninv[1];
        e.e_threshold = o.e_threshold;
        e.keep_fraction = o.thrm;
        e.square_map = o.square_map;
        e.skip_final_passes = o.no_print;
        e.emap_r_mode = o.heavy;
        e.emap_coef_type = o.map_coefficient_type;
        e.emap_cycle_limit = std::clamp(o.stopf[0], 1, 10);
        e.edm_final_set = o.current_set;
        e.emap_cycle = 0;
        e.cycle_limit_stop = 0;
        e.final_limit_stop = 0;
        e.edm_only = 0;
        e.known_fragment_atoms = o.fragment_unit != 0 ? 1 : 0;
        e.reference_phases_known = refl_param(RP_KNOWN_PHASES) == 1 ? 1 : 0;
        e.asym_atoms = std::max(1, static_cast<int>(std::lround(atoms_per_asymmetric_unit(
                                       current_crystal().job_species, current_general_multiplicity(), job_radiation_type() == 0))));
    } else {
        rs.recycling_stage = fp.step == 2 ? 2 : 1;
    }
    int nrefl = 0, completion_status = 0;
    float cfom = 0.0f;
    fourier_recycling_driver(nrefl, cfom, state, 0, o.recycling_mode, completion_status, status);
    fp.recycling_r = rs.recycling_r;
    fp.minimum_r = rs.best_r;
    fp.minimum_cycle = rs.best_cycle_code;
    if (status == 0 && rs.edm_finished == 1) {
        // The density modification interpreted the set itself.
        option1 = 1;
    } else if (status == 0 && rs.stop_switch == 1) {
        // The model went to a completion procedure: nothing more for this set.
        option1 = 1;
        if (completion_status < 0) status = -1;
    } else if (status == 0 && state >= 2 && rs.recycling_stage == 2 && rs.recycling_mode == 1) {
        // The cycle control refined the stored model and prepared no map.
        option1 = 1;
    }
}

int edm_stop_switch() { return recycling_module().stop_switch; }

}  // namespace zarn
