// Known structures of a two-wavelength job.
#include "reciprocal/mad_model.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/input_file.h"
#include "base/sine_table.h"
#include "base/text_fields.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "reciprocal/mad_e0a.h"
#include "reciprocal/mad_state.h"
#include "reciprocal/map_peak_list.h"
#include "store/reflection_symmetry.h"

namespace zarn {

namespace {

int mad_species_of_symbol(const std::string& symbol, const element_list& species) {
    if (symbol.empty() || symbol[0] == ' ') return 0;
    const int index = element_index_of_symbol(symbol);
    if (index <= 0) return 0;
    int found = 0;
    for (int s = species.lower; s <= species.upper(); ++s)
        if (species(s).table_index == index) found = s - species.lower + 1;
    return found;
}


std::int32_t mad_whole_degrees(float a, float b) {
    if (a * a + b * b <= 1.0e-6f) return 360;
    const float phi = 360.0f + std::atan2(b, a) * RAD_TO_DEG;
    const int p = static_cast<int>(phi + 0.5f) % 360;
    return p == 0 ? 360 : p;
}

}  // namespace

int mad_reflection_epsilon(int h, int k, int l) {
    float eps = 1.0f;
    std::int32_t mult = 0;
    reflection_epsilon({h, k, l}, eps, mult);
    return std::max(1, static_cast<int>(std::nearbyint(eps)));
}

bool read_mad_model_file(const std::filesystem::path& path, float overall_b, const element_list& species,
                         std::vector<mad_model_atom>& atoms, std::string& message) {
    atoms.clear();
    std::ifstream in;
    std::string why;
    if (!open_input_file(in, path, why)) {
        message = " Cannot open the model file " + path.string() + "\n" + why;
        return false;
    }
    std::string line;
    line_status got;
    while ((got = read_bounded_line(in, line)) == line_status::read) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 80) line.resize(80);
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (static_cast<int>(atoms.size()) >= MAD_MODEL_MAX_ATOMS) {
            message = " More than " + std::to_string(MAD_MODEL_MAX_ATOMS) + " atoms in " + path.string();
            atoms.clear();
            return false;
        }
        mad_model_atom a;
        std::string field(80, ' ');
        int rest_length = 0, field_length = 0;
        std::string rest = line;
        for (char& c : rest)
            if (c == '\t') c = ' ';
        const bool leading_blank = rest[0] == ' ';
        cut_first_field(rest, rest_length, field, field_length);
        std::string symbol = leading_blank ? std::string() : field.substr(0, std::min(2, std::max(field_length, 0)));
        if (symbol.size() == 2 && !std::isalpha(static_cast<unsigned char>(symbol[1]))) symbol.resize(1);
        std::array<float, SCAN_REAL_CAPACITY> reals{};
        std::array<int, SCAN_REAL_CAPACITY> integers{};
        int count = 0, status = 0;
        if (rest_length > 0) scan_real_value(rest, reals, integers, count, status);
        if (status >= 0 && count >= 3) {
            a.x = reals[0];
            a.y = reals[1];
            a.z = reals[2];
        }
        a.b = status >= 0 && count >= 4 ? reals[3] : overall_b;
        a.occupancy = status >= 0 && count >= 5 ? reals[4] : 1.0f;
        a.species = mad_species_of_symbol(symbol, species);
        map_vec3 site{}, position{a.x, a.y, a.z};
        std::array<int, 10> info{};
        if (site_symmetry_in_current_group(position, site, info) == -1 && info[9] > 1)
            a.occupancy = 1.0f / static_cast<float>(info[9]);
        atoms.push_back(a);
    }
    if (got == line_status::too_long) {
        message = " A line of " + path.string() + " is longer than " + std::to_string(MAX_INPUT_LINE_LENGTH) +
                  " characters";
        atoms.clear();
        return false;
    }
    return true;
}

mad_structure_factor mad_model_structure_factor(int h, int k, int l, float s2,
                                                const std::vector<mad_model_atom>& atoms,
                                                const std::vector<float>& f_species) {
    const symmetry_area_type& area = symmetry_area();
    const int nop = std::clamp(area.op_count, 1, SYMAREA_MAX_OPERATORS);
    const float lattice = area.lattice_points > 0.0f ? area.lattice_points : 1.0f;
    std::array<std::array<float, 4>, SYMAREA_MAX_OPERATORS> rows{};
    for (int o = 0; o < nop; ++o) {
        if (area.op_count >= 1) {
            const auto& R = area.sg_rotations[static_cast<std::size_t>(o)];
            const auto& t = area.sg_translations[static_cast<std::size_t>(o)];
            rows[static_cast<std::size_t>(o)] = {static_cast<float>(h * R[0][0] + k * R[1][0] + l * R[2][0]),
                                                 static_cast<float>(h * R[0][1] + k * R[1][1] + l * R[2][1]),
                                                 static_cast<float>(h * R[0][2] + k * R[1][2] + l * R[2][2]),
                                                 1000.0f + static_cast<float>(h) * t[0] + static_cast<float>(k) * t[1] +
                                                     static_cast<float>(l) * t[2]};
        } else {
            rows[0] = {static_cast<float>(h), static_cast<float>(k), static_cast<float>(l), 1000.0f};
        }
    }
    const bool centro = area.centrosymmetric == 1;
    float A = 0.0f, B = 0.0f;
    mad_structure_factor out;
    for (const mad_model_atom& a : atoms) {
        if (a.species < 1 || a.species > static_cast<int>(f_species.size())) continue;
        const float f = f_species[static_cast<std::size_t>(a.species - 1)];
        if (f == 0.0f) continue;
        const float g = f * std::exp(-a.b * s2);
        const float w = lattice * a.occupancy * g;
        out.sigma2 += static_cast<double>(w) * g;
        float cs = 0.0f, sn = 0.0f;
        for (int o = 0; o < nop; ++o) {
            const auto& r = rows[static_cast<std::size_t>(o)];
            const float u = a.x * r[0] + a.y * r[1] + a.z * r[2] + r[3];
            float s = 0.0f, c = 0.0f;
            table_sin_cos(u, s, c);
            cs += c;
            sn += s;
        }
        if (centro) {
            A += 2.0f * w * cs;
        } else {
            A += w * cs;
            B += w * sn;
        }
    }
    out.modulus = A * A + B * B > 1.0e-6f ? std::sqrt(A * A + B * B) : 0.0f;
    out.phase = mad_whole_degrees(A, B);
    return out;
}

bool total_structure_factors(bool dispersion, const element_list& species, float overall_b, int& status) {
    status = 0;
    mad_state& m = mad_module();
    ensure_mad_tables();
    write_listing(dispersion ? " SFCAL_StrutturaTot_Anomala" : " SFCAL_StrutturaTot");
    const std::filesystem::path path = m.file_stem + "_tot.fra";
    std::vector<mad_model_atom> atoms;
    std::string message;
    if (!std::filesystem::exists(path)) return false;
    if (!read_mad_model_file(path, overall_b, species, atoms, message)) {
        show_message("ERROR", message, MSG_ERROR);
        status = -1;
        return false;
    }
    const int n = static_cast<int>(m.reflections.size());
    if (n > MAD_REFLECTION_CAPACITY || (!dispersion && n > m.capacity)) {
        show_message("ERROR", " Too many reflections for the model structure factors", MSG_ERROR);
        status = -1;
        return false;
    }
    const int w = m.wavelength_list[1];
    const int nop = std::max(symmetry_area().op_count, 1);
    std::vector<float> f(static_cast<std::size_t>(species.size()));
    std::vector<float> e(static_cast<std::size_t>(n)), mod(static_cast<std::size_t>(n));
    std::vector<std::int32_t> ph(static_cast<std::size_t>(n));
    double sum_e2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const mad_reflection& r = m.reflections[static_cast<std::size_t>(i)];
        for (int j = 0; j < species.size(); ++j) {
            const ELEMENT_TYPE& el = species(species.lower + j);
            double fj = mad_form_factor(el, r.s2);
            if (dispersion && w >= 1 && w <= MAD_MAX_WAVELENGTHS)
                for (int p = 0; p < std::clamp(m.anomalous_species_count, 0, MAD_MAX_ANOMALOUS_SPECIES); ++p)
                    if (m.anomalous_keys[static_cast<std::size_t>(p)] == el.table_index)
                        fj += m.dispersion_terms[static_cast<std::size_t>(p)][static_cast<std::size_t>(w - 1)];
            f[static_cast<std::size_t>(j)] = static_cast<float>(fj);
        }
        const mad_structure_factor sf = mad_model_structure_factor(r.h, r.k, r.l, r.s2, atoms, f);
        const double denominator = std::sqrt(sf.sigma2) * std::sqrt(static_cast<double>(nop) * mad_reflection_epsilon(r.h, r.k, r.l));
        const float ei = denominator > 0.0 ? static_cast<float>(sf.modulus / denominator) : 0.0f;
        e[static_cast<std::size_t>(i)] = ei;
        mod[static_cast<std::size_t>(i)] = sf.modulus;
        ph[static_cast<std::size_t>(i)] = sf.phase;
        sum_e2 += static_cast<double>(ei) * ei;
    }
    const double mean = n > 0 ? sum_e2 / n : 0.0;
    for (int i = 0; i < n; ++i) {
        const std::size_t ii = static_cast<std::size_t>(i);
        const float ei = mean > 0.0 ? static_cast<float>(std::sqrt(static_cast<double>(e[ii]) * e[ii] / mean)) : 0.0f;
        if (dispersion) {
            m.model_f_disp[ii] = mod[ii];
            m.model_e_disp[ii] = ei;
            m.model_phase_disp[ii] = ph[ii];
        } else {
            m.model_f[ii] = mod[ii];
            m.model_e[ii] = ei;
            m.reflections[ii].phase = ph[ii];
        }
    }
    return true;
}

namespace {

struct mad_r_distribution {
    std::array<float, 19> limits{};
    std::array<int, 18> count{};
    std::array<double, 18> abs_d{}, d{}, fo{};
    void add(float v, float dd, float f) {
        for (int b = 0; b < 18; ++b) {
            if (v >= limits[static_cast<std::size_t>(b)] && v < limits[static_cast<std::size_t>(b + 1)]) {
                ++count[static_cast<std::size_t>(b)];
                abs_d[static_cast<std::size_t>(b)] += std::fabs(dd);
                d[static_cast<std::size_t>(b)] += dd;
                fo[static_cast<std::size_t>(b)] += f;
                return;
            }
        }
    }
};

void mad_list_r_distribution(const std::string& title, const mad_r_distribution& dist, bool resolution) {
    write_listing(title);
    write_listing("");
    for (int start = 0; start < 18; start += 7) {
        const int n = std::min(7, 18 - start);
        fio::values lim, cnt, r1, r2;
        for (int b = start; b < start + n; ++b) {
            const std::size_t bb = static_cast<std::size_t>(b);
            lim.push(dist.limits[bb]);
            cnt.push(dist.count[bb]);
            const bool div = dist.fo[bb] > 0.0;
            r1.push(static_cast<float>(div ? 100.0 * dist.abs_d[bb] / dist.fo[bb] : dist.abs_d[bb]));
            r2.push(static_cast<float>(div ? 100.0 * dist.d[bb] / dist.fo[bb] : dist.d[bb]));
        }
        write_listing(fio::format(resolution ? "(' ',7F10.5)" : "(' ',7F10.2)", lim));
        write_listing(fio::format("('   ',7(2X,I6,2X))", cnt));
        write_listing(fio::format("(' ',7F10.2)", r1));
        write_listing(fio::format("(' ',7F10.2)", r2));
        write_listing("");
    }
}

}  // namespace

bool compare_with_known_substructure(int mode, const element_list& species, float overall_b, float& r_total) {
    mad_state& m = mad_module();
    const int nref = static_cast<int>(m.reflections.size());
    if (mode != 2) {
        std::vector<mad_model_atom> atoms;
        std::string message;
        if (!read_mad_model_file(m.file_stem + ".fra", overall_b, species, atoms, message)) {
            write_listing(message);
            return false;
        }
        // Only the anomalous scatterers contribute.
        std::vector<float> f(static_cast<std::size_t>(species.size()));
        m.largest_s2 = 0.0f;
        float smallest = 999.0f;
        double sum_fo = 0.0, sum_fc = 0.0, sum_fo_r = 0.0, sum_fc_r = 0.0;
        std::vector<float> e(static_cast<std::size_t>(nref), 0.0f);
        const int nop = std::max(symmetry_area().op_count, 1);
        for (int i = 0; i < nref; ++i) {
            const std::size_t ii = static_cast<std::size_t>(i);
            if (m.selection_flags[ii] < 0) continue;
            mad_reflection& r = m.reflections[ii];
            if (m.selection_flags[ii] > 0) {
                m.largest_s2 = std::max(m.largest_s2, r.s2);
                smallest = std::min(smallest, r.s2);
            }
            for (int j = 0; j < species.size(); ++j) {
                const ELEMENT_TYPE& el = species(species.lower + j);
                bool anomalous = false;
                for (int p = 0; p < std::clamp(m.anomalous_species_count, 0, MAD_MAX_ANOMALOUS_SPECIES); ++p)
                    anomalous = anomalous || m.anomalous_keys[static_cast<std::size_t>(p)] == el.table_index;
                f[static_cast<std::size_t>(j)] = anomalous ? static_cast<float>(mad_form_factor(el, r.s2)) : 0.0f;
            }
            const mad_structure_factor sf = mad_model_structure_factor(r.h, r.k, r.l, r.s2, atoms, f);
            const double den = std::sqrt(sf.sigma2) * std::sqrt(static_cast<double>(nop) * mad_reflection_epsilon(r.h, r.k, r.l));
            e[ii] = den > 0.0 ? static_cast<float>(sf.modulus / den) : 0.0f;
            r.f_rem = sf.modulus;
            m.model_f[ii] = sf.modulus;
            r.phase = sf.phase;
            sum_fo += r.f_a;
            sum_fc += sf.modulus;
            if (r.restriction != 1) {
                sum_fo_r += r.f_a;
                sum_fc_r += sf.modulus;
            }
        }
        double sum_e2 = 0.0;
        int used = 0;
        for (int i = 0; i < nref; ++i)
            if (m.selection_flags[static_cast<std::size_t>(i)] > 0) {
                sum_e2 += static_cast<double>(e[static_cast<std::size_t>(i)]) * e[static_cast<std::size_t>(i)];
                ++used;
            }
        const double mean = used > 0 ? sum_e2 / used : 0.0;
        for (int i = 0; i < nref; ++i) {
            const std::size_t ii = static_cast<std::size_t>(i);
            if (m.selection_flags[ii] > 0 || m.reflections[ii].restriction != 1)
                m.model_e[ii] = mean > 0.0 ? static_cast<float>(std::sqrt(e[ii] * static_cast<double>(e[ii]) / mean)) : 0.0f;
        }
        const double u = sum_fc > 0.0 ? sum_fo / sum_fc : 1.0;
        const double w = sum_fc_r > 1e-5 ? sum_fo_r / sum_fc_r : 1.0;
        for (int i = 0; i < nref; ++i) {
            const std::size_t ii = static_cast<std::size_t>(i);
            const double scale = m.reflections[ii].restriction == 1 ? u : w;
            m.reflections[ii].f_rem = static_cast<float>(m.reflections[ii].f_rem * scale);
            m.model_f[ii] = static_cast<float>(m.model_f[ii] * scale);
        }
        m.stats.further_values[0] = smallest;
        return true;
    }

    // Mode 2: R factors of the estimates.
    const float dmin = m.largest_s2 > 0.0f ? 0.5f / std::sqrt(m.largest_s2) : 0.0f;
    mad_r_distribution by_d, by_e, by_es, by_ets;
    const float t = (4.0f - dmin) / 11.0f;
    const float ad = ((4.0f - 9.0f * t) - dmin) / 6.0f;
    for (int b = 0; b < 6; ++b) by_d.limits[static_cast<std::size_t>(b)] = dmin + static_cast<float>(b) * ad;
    for (int b = 0; b < 9; ++b) by_d.limits[static_cast<std::size_t>(6 + b)] = 4.0f - static_cast<float>(9 - b) * t;
    by_d.limits[15] = 4.0f;
    by_d.limits[16] = 6.5f;
    by_d.limits[17] = 8.0f;
    by_d.limits[18] = 9e33f;
    by_e.limits = {0.0f, 0.05f, 0.1f, 0.15f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f, 1.8f, 2.0f, 2.4f, 2.8f, 3.3f, 4.0f, 9e33f};
    by_es.limits = by_e.limits;
    by_ets.limits = {0.0f, 0.01f, 0.02f, 0.04f, 0.07f, 0.1f, 0.13f, 0.16f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.8f, 1.0f, 15.0f, 20.0f, 30.0f, 9e33f};
    double all_d = 0.0, all_fo = 0.0, gen_d = 0.0, gen_fo = 0.0, res_d = 0.0, res_fo = 0.0;
    int gen_n = 0, res_n = 0;
    std::array<double, 6> rej_d{}, rej_fo{};
    const std::size_t C = static_cast<std::size_t>(m.capacity);
    auto column = [&](int c, std::size_t i) {
        return c >= 1 && c <= MAD_MAX_WAVELENGTHS ? m.wavelength_values[static_cast<std::size_t>(c - 1) * C + i] : 0.0f;
    };
    for (int i = 0; i < nref; ++i) {
        const std::size_t ii = static_cast<std::size_t>(i);
        const mad_reflection& r = m.reflections[ii];
        const float fo = r.f_a, fc = r.f_rem, dd = fc - fo;
        const int flag = m.selection_flags[ii];
        if (flag < 1 && r.restriction == 1) {
            const int code = -flag;
            if (code >= 1 && code <= 6) {
                rej_d[static_cast<std::size_t>(code - 1)] += std::fabs(dd);
                rej_fo[static_cast<std::size_t>(code - 1)] += fo;
            }
            continue;
        }
        if (r.restriction == 1) {
            gen_d += std::fabs(dd);
            gen_fo += fo;
            ++gen_n;
        } else {
            res_d += std::fabs(dd);
            res_fo += fo;
            ++res_n;
        }
        const float d = r.s2 > 0.0f ? 0.5f / std::sqrt(r.s2) : 9e32f;
        by_d.add(d, dd, fo);
        by_e.add(std::sqrt(std::max(r.e2, 0.0f)), dd, fo);
        by_es.add(column(m.esigma_column, ii), dd, fo);
        by_ets.add(column(m.etimes_sigma_column, ii), dd, fo);
        all_d += std::fabs(dd);
        all_fo += fo;
    }
    auto R = [](double a, double b) { return b > 0.0 ? static_cast<float>(100.0 * a / b) : 0.0f; };
    r_total = R(all_d, all_fo);
    write_listing(fio::format("(' R(tot) = ',F10.2,' R(Gen) = ',F10.2,' R(Ristr) = ',F10.2)",
                              {r_total, R(gen_d, gen_fo), R(res_d, res_fo)}));
    write_listing(fio::format("(18X,'(',I7,')',13X,'(',I7,')')", {gen_n, res_n}));
    fio::values re;
    for (std::size_t c = 0; c < 6; ++c) re.push(R(rej_d[c], rej_fo[c]));
    write_listing(fio::format("(' R_e(1:6) = ',7F10.2)", re));
    write_listing(fio::format("(/,' Nelle seguenti statistiche: intervalli, num. rifl., R(|Fc-Fo|/Fo), R((Fc-Fo)/Fo)',/,/)", {}));
    mad_list_r_distribution(" distrib. di R in funzione di d:", by_d, true);
    mad_list_r_distribution(" distribuzione di R in funzione di E:", by_e, false);
    mad_list_r_distribution("  distribuzione in funzione di E/Sigma :", by_es, false);
    mad_list_r_distribution("  distribuzione in funzione di E*Sigma :", by_ets, false);
    return true;
}

}  // namespace zarn
