#include "reciprocal/emap_synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "base/fft_kernel.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/grid_transforms.h"
#include "reciprocal/mad_state.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_peaks.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/recycling_driver.h"

namespace zarn {

emap_state& emap_module() {
    static emap_state s;
    return s;
}

void emap_release() { emap_module() = emap_state{}; }

std::int32_t pack_emap_index(int h, int k, int l) { return (h + 256) * 262144 + (k + 256) * 512 + (l + 256); }

void unpack_emap_index(std::int32_t code, int& h, int& k, int& l) {
    h = code / 262144 - 256;
    k = (code % 262144) / 512 - 256;
    l = code % 512 - 256;
}

namespace {

/// One coefficient record as bytes: 100 indices, then 100 (A, B) pairs.
struct coefficient_record {
    std::int32_t index[EMAP_COEFFICIENTS_PER_RECORD];
    float ab[2 * EMAP_COEFFICIENTS_PER_RECORD];
};
static_assert(sizeof(coefficient_record) == 1200);

int nint_away(float v) { return static_cast<int>(std::lround(v)); }

/// Prints the sections of one strip (values ordered section, x, z with z fastest).
void print_strip(const std::vector<float>& strip, int first_y, int w, int n1, int n2, int n3, float s) {
    fourier_options_state& o = fourier_options_module();
    const int unit = o.map_output_unit;
    if (unit == 0) return;
    const emap_state& st = emap_module();
    auto value = [&](int yy, int x, int z) {
        const int v = nint_away(s * strip[(static_cast<std::size_t>(yy) * n1 + x) * n3 + z]);
        return std::clamp(nint_away(static_cast<float>(v) / 10.0f), -99, 99);
    };
    const auto& f = o.emap_limits;
    const int ex = std::min(static_cast<int>(f[0] * n1) + 1, n1);
    const int ez = std::min(static_cast<int>(f[2] * n3) + 1, n3);
    auto coord = [](int i, int n) { return nint_away(1000.0f * static_cast<float>(i) / static_cast<float>(n)); };
    // Sections, columns and rows by the section axis.
    int n_sections, n_columns, n_rows, section_limit;
    const char* section_name;
    const char* column_name;
    const char* row_name;
    if (o.section_axis == 2) {
        n_sections = n1, n_columns = w, n_rows = n3;
        section_limit = ex;
        section_name = "Section  x =", column_name = "y =", row_name = " z =";
    } else if (o.section_axis == 3) {
        n_sections = n3, n_columns = w, n_rows = n1;
        section_limit = ez;
        section_name = "Section  z =", column_name = "y =", row_name = " x =";
    } else {
        n_sections = w, n_columns = n1, n_rows = n3;
        section_limit = std::min(static_cast<int>(f[1] * n2) + 1, n2);
        section_name = "Section  y =", column_name = "x =", row_name = " z =";
    }
    int column_limit = n_columns, row_limit = n_rows;
    if (o.section_axis == 1) {
        column_limit = ex;
        row_limit = ez;
    } else {
        column_limit = std::min(static_cast<int>(f[1] * w) + 1, w);
        row_limit = o.section_axis == 2 ? ez : ex;
    }
    for (int sec = 0; sec < n_sections; ++sec) {
        const int section_index = o.section_axis == 1 ? first_y + sec : sec;
        if (section_index >= section_limit) {
            o.map_output_unit = 0;
            return;
        }
        const int section_n = o.section_axis == 1 ? n2 : (o.section_axis == 2 ? n1 : n3);
        for (int c0 = 0; c0 < column_limit; c0 += 36) {
            const int c1 = std::min(c0 + 36, column_limit);
            fio::write_line(unit, " " + st.title);
            fio::write_line(unit, std::string(" ") + section_name + fio::fmt_i(coord(section_index, section_n), 4));
            fio::write_line(unit, "");
            const int column_n = o.section_axis == 1 ? n1 : n2;
            auto column_coord = [&](int c) { return o.section_axis == 1 ? coord(c, column_n) : coord(first_y + c, column_n); };
            std::string odd = std::string(8, ' ') + column_name, even = std::string(12, ' ');
            for (int c = c0; c < c1; ++c) {
                if ((c - c0) % 2 == 0)
                    odd += fio::fmt_i(column_coord(c), c == c0 ? 4 : 6);
                else
                    even += fio::fmt_i(column_coord(c), 6);
            }
            fio::write_line(unit, odd);
            fio::write_line(unit, even);
            fio::write_line(unit, "");
            const int row_n = o.section_axis == 3 ? n1 : n3;
            for (int r = 0; r < row_limit; ++r) {
                std::string line = std::string(row_name) + fio::fmt_i(coord(r, row_n), 4) + " *  ";
                std::string marks(12, ' ');
                for (int c = c0; c < c1; ++c) {
                    int v;
                    if (o.section_axis == 1)
                        v = value(sec, c, r);
                    else if (o.section_axis == 2)
                        v = value(c, sec, r);
                    else
                        v = value(c, r, sec);
                    line += fio::fmt_i(v, 3);
                    marks += 10 * v > o.level ? " **" : "   ";
                }
                fio::write_line(unit, line);
                fio::write_line(unit, marks);
            }
        }
    }
}

}  // namespace

void write_emap_coefficients(const std::int32_t* indices, const float* a, const float* b, int n, int& status) {
    record_stream& jrel = map_scratch_module().jrel;
    jrel.rewind();
    coefficient_record rec{};
    int filled = 0;
    auto flush = [&]() {
        if (!jrel.write(std::as_bytes(std::span<const coefficient_record>(&rec, 1)))) status = -1;
        rec = coefficient_record{};
        filled = 0;
    };
    for (int i = 0; i < n; ++i) {
        int h = indices[3 * i], k = indices[3 * i + 1], l = indices[3 * i + 2];
        float A = a[i], B = b[i];
        if (!(l > 0 || (l == 0 && h > 0) || (l == 0 && h == 0 && k >= 0))) {
            h = -h, k = -k, l = -l;
            B = -B;
        }
        rec.index[filled] = pack_emap_index(h, k, l);
        rec.ab[2 * filled] = A;
        rec.ab[2 * filled + 1] = B;
        if (++filled == EMAP_COEFFICIENTS_PER_RECORD) flush();
    }
    if (filled > 0) flush();
    jrel.end_here();
    emap_module().coefficient_count = n;
}

bool map_transform_fits(int space, long long first_block, long long second_block, bool grid_holds_indices, int n1,
                        int n2, int n3) {
    const bool fits = first_block > 0 && second_block > 0 && space / first_block >= 1 && space / second_block >= 1;
    if (!fits || !grid_holds_indices || n3 % 2 != 0) {
        write_listing("");
        write_listing(std::string(8, ' ') + "request too large. space available is" + fio::fmt_i(space, 10) +
                      " and space requested is larger of" + fio::fmt_i(first_block, 10) + " and" +
                      fio::fmt_i(second_block, 10));
        return false;
    }
    // A grid length with a prime factor above 5 cannot be transformed here.
    for (int n : {n1, n2, n3 / 2}) {
        if (n < 2) continue;
        int factor_status = 0;
        fft_symmetric_factors(n, factor_status);
        if (factor_status != 0) {
            write_listing(" The map grid length" + fio::fmt_i(n, 6) + " has a prime factor above 5: no transform");
            return false;
        }
    }
    return true;
}

void emap_fft_synthesis(int space, int n1, int n2, int n3, int& status) {
    emap_state& st = emap_module();
    map_scratch_state& sc = map_scratch_module();
    const fourier_cell_state& fc = fourier_cell_module();
    const int hmax = fc.hmax, lmax = fc.lmax;
    st.record_lengths.clear();
    const long long per_h = 2LL * n2 * (lmax + 1);
    const long long per_k = static_cast<long long>(n1) * n3;
    if (!map_transform_fits(space, per_h, per_k, 2 * lmax + 2 <= n3 && 2 * hmax + 1 <= n1, n1, n2, n3)) {
        status = -1;
        return;
    }
    const int Z = static_cast<int>(space / per_h);
    const int W = static_cast<int>(space / per_k);
    const int S = st.coefficient_count;
    const int strips = (n2 + W - 1) / W;
    // First pass: blocks of h, transformed along k, written as strips of k.
    std::vector<float> block;
    coefficient_record rec{};
    std::vector<std::byte> raw;
    for (int h0 = -hmax; h0 <= hmax; h0 += Z) {
        const int e = std::min(Z, hmax - h0 + 1);
        block.assign(static_cast<std::size_t>(2) * e * (lmax + 1) * n2, 0.0f);
        auto at = [&](int hh, int l, int k) {
            return 2 * ((static_cast<std::size_t>(hh) * (lmax + 1) + l) * n2 + k);
        };
        sc.jrel.rewind();
        int left = S;
        while (left > 0) {
            if (sc.jrel.read(raw) != record_stream::read_status::ok || raw.size() < sizeof(coefficient_record)) {
                write_listing(" *** error ***  the coefficient file ends before its last coefficient");
                status = -1;
                return;
            }
            std::memcpy(&rec, raw.data(), sizeof rec);
            const int used = std::min(left, EMAP_COEFFICIENTS_PER_RECORD);
            for (int i = 0; i < used; ++i) {
                int h, k, l;
                unpack_emap_index(rec.index[i], h, k, l);
                if (h < h0 || h >= h0 + e || l < 0 || l > lmax) continue;
                const int km = ((k % n2) + n2) % n2;
                const std::size_t p = at(h - h0, l, km);
                block[p] = rec.ab[2 * i];
                block[p + 1] = rec.ab[2 * i + 1];
                if (h == 0 && l == 0 && k != 0) {
                    const std::size_t q = at(h - h0, 0, ((-k % n2) + n2) % n2);
                    block[q] = rec.ab[2 * i];
                    block[q + 1] = -rec.ab[2 * i + 1];
                }
            }
            left -= used;
        }
        const int span = static_cast<int>(block.size());
        int fs = 0;
        fft_one_dimension(block.data(), n2, dimension_record{span, 2, span, span, 2 * n2}, fs);
        if (fs != 0) {
            status = -1;
            return;
        }
        if (h0 == -hmax) {
            sc.ifour.rewind();
            sc.ifour.end_here();
        }
        std::vector<float> out;
        for (int s = 0; s < strips; ++s) {
            const int k0 = s * W, w = std::min(W, n2 - k0);
            out.clear();
            for (int hh = 0; hh < e; ++hh)
                for (int l = 0; l <= lmax; ++l)
                    for (int k = k0; k < k0 + w; ++k) {
                        const std::size_t p = at(hh, l, k);
                        out.push_back(block[p]);
                        out.push_back(block[p + 1]);
                    }
            if (!sc.ifour.write_values(std::span<const float>(out))) {
                write_listing(" *** error ***  " + sc.ifour.error());
                status = -1;
                return;
            }
            st.record_lengths.push_back(w * (lmax + 1) * e);
        }
    }
    // Second pass: strips of k (now y), transformed along x and z.
    sc.jrel.rewind();
    sc.jrel.end_here();
    st.largest_written = -10000000;
    st.smallest_written = 10000000;
    const int half = n3 / 2;
    std::vector<float> G, rec_values, strip;
    std::vector<std::int32_t> row(static_cast<std::size_t>(n1));
    const int blocks = (2 * hmax + Z) / Z;  // ceil((2 hmax + 1) / Z)
    for (int s = 0; s < strips; ++s) {
        const int k0 = s * W, w = std::min(W, n2 - k0);
        G.assign(static_cast<std::size_t>(2) * w * n1 * half, 0.0f);
        auto gat = [&](int kk, int x, int l) { return 2 * ((static_cast<std::size_t>(kk) * n1 + x) * half + l); };
        for (int b = 0; b < blocks; ++b) {
            const int h0 = -hmax + b * Z, e = std::min(Z, hmax - h0 + 1);
            // Record b * strips + s holds this strip of block b.
            sc.ifour.rewind();
            for (int r = 0; r < b * strips + s; ++r) sc.ifour.skip();
            if (sc.ifour.read_values(rec_values) != record_stream::read_status::ok) {
                write_listing(" *** error ***  the transposition file ends early");
                status = -1;
                return;
            }
            std::size_t p = 0;
            for (int hh = 0; hh < e; ++hh) {
                const int h = h0 + hh;
                const int x = ((h % n1) + n1) % n1;
                for (int l = 0; l <= lmax; ++l)
                    for (int kk = 0; kk < w; ++kk) {
                        const std::size_t g = gat(kk, x, l);
                        G[g] = rec_values[p++];
                        G[g + 1] = rec_values[p++];
                    }
            }
        }
        // The l = 0 plane completed by Friedel symmetry.
        for (int kk = 0; kk < w; ++kk)
            for (int h = 1; h <= hmax; ++h) {
                const std::size_t src = gat(kk, h, 0), dst = gat(kk, n1 - h, 0);
                G[dst] = G[src];
                G[dst + 1] = -G[src + 1];
            }
        const int span = static_cast<int>(G.size());
        int fs = 0;
        fft_one_dimension(G.data(), n1, dimension_record{span, n3, n3 * n1, 2 * lmax + 2, 2}, fs);
        if (fs != 0) {
            status = -1;
            return;
        }
        hermitian_to_real_fft(G.data(), n3, dimension_record{span, 2, span, span, n3});
        // Sections of the strip, z fastest.
        for (int kk = 0; kk < w; ++kk)
            for (int z = 0; z < n3; ++z) {
                for (int x = 0; x < n1; ++x) {
                    const float v = G[(static_cast<std::size_t>(kk) * n1 + x) * n3 + z];
                    const int iv = nint_away(st.map_scale * v);
                    row[static_cast<std::size_t>(x)] = iv;
                    st.largest_written = std::max(st.largest_written, iv);
                    st.smallest_written = std::min(st.smallest_written, iv);
                }
                if (!sc.jrel.write_values(std::span<const std::int32_t>(row))) {
                    write_listing(" *** error ***  " + sc.jrel.error());
                    status = -1;
                    return;
                }
            }
        print_strip(G, k0, w, n1, n2, n3, st.map_scale);
    }
}

bool apply_peak_count_rule(int print_option) {
    map_peaks_state& pk = map_peaks_module();
    fourier_options_state& o = fourier_options_module();
    const int C = pk.peak_capacity;
    pk.user_peaks = std::min(pk.user_peaks, C - 20);
    o.user_peaks = pk.user_peaks;
    if (o.current_set < 0) return false;
    const current_crystal_state& cc = current_crystal();
    const int general = cc.current_space_group.n_operators > 0 ? cc.current_space_group.n_operators : 1;
    const int radiation = job_radiation_type();
    float b = 0.0f;
    if (job_anomalous_data()) {
        const mad_state& mad = mad_module();
        const element_list& sp = cc.job_species;
        for (int i = 0; i < std::min(mad.anomalous_species_count, MAD_MAX_ANOMALOUS_SPECIES); ++i) {
            const int s = mad.anomalous_species_index[static_cast<std::size_t>(i)];
            if (s >= sp.lower && s <= sp.upper()) b += sp(s).cell_count / static_cast<float>(general);
        }
    } else {
        b = atoms_per_asymmetric_unit(cc.job_species, general, radiation == 0);
    }
    pk.b_expected = b;
    fourier_cell_module().b_expected = b;
    pk.radiation = radiation;
    pk.integration_radius = o.integration_radius;
    if (print_option == 1 && pk.patterson_mode == 0) {
        const std::string rule = "  +" + std::string(74, '-') + "+";
        write_listing(rule);
        write_listing("  I  A number of atoms has to be found such that" + std::string(29, ' ') + "I");
        write_listing("  I  the sum of site occupancies  ( occ. ) is equal to " + fio::fmt_f(b, 12, 3) +
                      std::string(10, ' ') + "I");
        write_listing(rule);
    }
    const int u = pk.user_peaks;
    if (u < 1) {
        pk.peaks_considered = std::max(20, std::min(2 * static_cast<int>(11.0f * b + 13.0f) / 9, C - 20));
        pk.peaks_kept = std::max(20, std::min(static_cast<int>(3.0f + 3.0f * b), C - 20));
    } else {
        pk.peaks_considered = pk.peaks_kept = u;
        write_listing("");
        write_listing(std::string(21, ' ') + "number of peaks to be considered is" + fio::fmt_i(u, 6));
    }
    if (pk.cluster_projections > 0) {
        write_listing("");
        write_listing(std::string(9, ' ') + "number of projections  of each  cluster to be output is" +
                      fio::fmt_i(pk.cluster_projections, 3));
    }
    return true;
}

void negate_map_file() {
    map_scratch_state& sc = map_scratch_module();
    sc.jrel.rewind();
    sc.ifour.rewind();
    sc.ifour.end_here();
    std::vector<std::int32_t> row;
    while (sc.jrel.read_values(row) == record_stream::read_status::ok) {
        for (auto& v : row) v = -v;
        sc.ifour.write_values(std::span<const std::int32_t>(row));
    }
    sc.jrel.rewind();
    sc.jrel.end_here();
    sc.ifour.rewind();
    while (sc.ifour.read_values(row) == record_stream::read_status::ok)
        sc.jrel.write_values(std::span<const std::int32_t>(row));
    sc.jrel.rewind();
    sc.ifour.rewind();
}

void search_peaks_on_map_file(int mode, int print_option, int& status) {
    map_scratch_module().jrel.rewind();
    if (mode == 1) {
        negate_map_file();
    } else {
        if (!apply_peak_count_rule(print_option)) return;
    }
    map_scratch_module().jrel.rewind();
    search_map_peaks(mode, map_symmetry_module().y_section_symmetry, print_option, status);
}

void compute_emap_and_peaks(int p, int q, int space, int mode, int print_option, int& option1, int& option2,
                            int& output, int& status) {
    output = 0;
    map_scratch_state& sc = map_scratch_module();
    if (mode == 0) {
        edm_procedure(p, q, print_option, option1, option2, mode, output, status);
        if (option1 == 1) {
            if (status == 0) status = 1;
            return;
        }
        if (status != 0) return;
        const fourier_options_state& o = fourier_options_module();
        if (o.completion_switch == 1) return;
        const auto& g = map_density_module().grid_points;
        emap_fft_synthesis(space, g[0], g[1], g[2], status);
        if (status < 0) return;
        sc.jrel.rewind();
        if (!apply_peak_count_rule(print_option)) return;
        sc.jrel.rewind();
        search_map_peaks(mode, map_symmetry_module().y_section_symmetry, print_option, status);
        return;
    }
    sc.jrel.rewind();
    if (mode == 1) {
        negate_map_file();
    } else if (!apply_peak_count_rule(print_option)) {
        return;
    }
    sc.jrel.rewind();
    search_map_peaks(mode, map_symmetry_module().y_section_symmetry, print_option, status);
}

bool read_integer_map(std::vector<std::int32_t>& map) {
    const auto& g = map_density_module().grid_points;
    const int n1 = g[0], n2 = g[1], n3 = g[2];
    record_stream& jrel = map_scratch_module().jrel;
    jrel.rewind();
    map.assign(static_cast<std::size_t>(n1) * n2 * n3, 0);
    std::vector<std::int32_t> row;
    for (int y = 0; y < n2; ++y)
        for (int z = 0; z < n3; ++z) {
            if (jrel.read_values(row) != record_stream::read_status::ok || static_cast<int>(row.size()) < n1) return false;
            for (int x = 0; x < n1; ++x)
                map[static_cast<std::size_t>(x) + static_cast<std::size_t>(n1) * (static_cast<std::size_t>(y) + static_cast<std::size_t>(n2) * z)] = row[static_cast<std::size_t>(x)];
        }
    jrel.rewind();
    return true;
}

}  // namespace zarn
