#include "reciprocal/map_inverse.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "reciprocal/emap_synthesis.h"
#include "base/fft_kernel.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/grid_transforms.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_peaks.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/patterson_command.h"

namespace zarn {

map_inverse_state& map_inverse_module() {
    static map_inverse_state s;
    return s;
}

void map_inverse_release() { map_inverse_module() = map_inverse_state{}; }

void invfft(int space, int n1, int n2, int n3, int truncate, std::span<const std::int32_t> lookup,
            std::span<float> moduli, int& status) {
    map_inverse_state& st = map_inverse_module();
    map_scratch_state& sc = map_scratch_module();
    const fourier_cell_state& fc = fourier_cell_module();
    const int hmax = fc.hmax, kmax = fc.kmax, lmax = fc.lmax;
    const float s = emap_module().map_scale;
    sc.jrel.rewind();
    st.normalisation = 1.0f / (static_cast<float>(n1) * static_cast<float>(n2) * static_cast<float>(n3));
    const long long per_section = static_cast<long long>(n1) * (n3 + 2);
    const long long per_h = 2LL * n2 * (lmax + 1);
    if (!map_transform_fits(space, per_section, per_h, 2 * lmax + 2 <= n3 + 2, n1, n2, n3)) {
        status = -1;
        return;
    }
    const int Y = static_cast<int>(space / per_section);
    const int H = static_cast<int>(space / per_h);
    int fs = 0;  // status of the one-dimensional transforms
    st.stride_k = 2LL * lmax + 1;
    st.stride_h = (2LL * lmax + 1) * (2LL * kmax + 1);
    st.largest = lmax + st.stride_k * kmax + st.stride_h * hmax;
    const int n_h = 2 * hmax + 1;
    const int strips = (n_h + H - 1) / H;
    const int row = n3 + 2;
    sc.ifour.rewind();
    sc.ifour.end_here();
    // First pass: blocks of y sections, transformed along z and x, written as strips of h.
    std::vector<float> block;
    std::vector<std::int32_t> rec;
    std::vector<float> out;
    for (int y0 = 0; y0 < n2; y0 += Y) {
        const int ys = std::min(Y, n2 - y0);
        block.assign(static_cast<std::size_t>(ys) * n1 * row, 0.0f);
        for (int yy = 0; yy < ys; ++yy)
            for (int z = 0; z < n3; ++z) {
                const auto r = sc.jrel.read_values(rec);
                if (r == record_stream::read_status::end || (r == record_stream::read_status::ok && static_cast<int>(rec.size()) < n1)) {
                    write_listing(fio::list_directed(fio::values("Reading End in invfft")));
                    engine_stop("Reading End in invfft");
                }
                if (r == record_stream::read_status::error) {
                    write_listing(fio::list_directed(fio::values("Reading Error in invfft")));
                    engine_stop("Reading Error in invfft");
                }
                for (int x = 0; x < n1; ++x) {
                    float v = static_cast<float>(rec[static_cast<std::size_t>(x)]);
                    if (truncate == 1) {
                        if (v < st.lower_limit) {
                            v = 0.0f;
                        } else if (v >= st.upper_limit) {
                            v = 0.0f;
                            ++st.removed;
                        } else {
                            ++st.kept;
                        }
                    }
                    block[(static_cast<std::size_t>(yy) * n1 + x) * row + z] = v;
                }
            }
        const int span = static_cast<int>(block.size());
        real_to_hermitian_fft(block.data(), n3, dimension_record{span, 2, span, span, row});
        fs = 0;
        fft_one_dimension(block.data(), n1, dimension_record{span, row, n1 * row, 2 * lmax + 2, 2}, fs);
        if (fs != 0) {
            status = -1;
            return;
        }
        // Strips of h from -hmax: record [h][l][y of the block].
        for (int s0 = 0; s0 < strips; ++s0) {
            const int ha = -hmax + s0 * H, hb = std::min(ha + H - 1, hmax);
            out.clear();
            for (int h = ha; h <= hb; ++h) {
                const int x = ((h % n1) + n1) % n1;
                for (int l = 0; l <= lmax; ++l)
                    for (int yy = 0; yy < ys; ++yy) {
                        const std::size_t p = (static_cast<std::size_t>(yy) * n1 + x) * row + 2 * l;
                        out.push_back(block[p]);
                        out.push_back(block[p + 1]);
                    }
            }
            if (!sc.ifour.write_values(std::span<const float>(out))) {
                write_listing(" *** error ***  " + sc.ifour.error());
                status = -1;
                return;
            }
        }
    }
    sc.ifour.end_here();
    // Second pass: strips of h, transformed along y, moduli collected.
    const int blocks = (n2 + Y - 1) / Y;
    std::vector<float> buf, values;
    for (int s0 = 0; s0 < strips; ++s0) {
        const int h0 = -hmax + s0 * H, t = std::min(H, hmax - h0 + 1);
        buf.assign(static_cast<std::size_t>(2) * t * (lmax + 1) * n2, 0.0f);
        for (int b = 0; b < blocks; ++b) {
            const int y0 = b * Y, ys = std::min(Y, n2 - y0);
            sc.ifour.rewind();
            for (int r = 0; r < b * strips + s0; ++r) sc.ifour.skip();
            if (sc.ifour.read_values(values) != record_stream::read_status::ok) {
                write_listing(" *** error ***  the transposition file ends early");
                status = -1;
                return;
            }
            std::size_t p = 0;
            for (int hh = 0; hh < t; ++hh)
                for (int l = 0; l <= lmax; ++l)
                    for (int yy = 0; yy < ys; ++yy) {
                        const std::size_t q = 2 * ((static_cast<std::size_t>(hh) * (lmax + 1) + l) * n2 + y0 + yy);
                        buf[q] = values[p++];
                        buf[q + 1] = values[p++];
                    }
        }
        const int span = static_cast<int>(buf.size());
        fs = 0;
        fft_one_dimension(buf.data(), n2, dimension_record{span, 2, span, span, 2 * n2}, fs);
        if (fs != 0) {
            status = -1;
            return;
        }
        for (int hh = 0; hh < t; ++hh) {
            const int h = h0 + hh;
            for (int k = -kmax; k <= kmax; ++k)
                for (int l = 0; l <= lmax; ++l) {
                    if (l == 0 && (h < 0 || (h == 0 && k < 0))) continue;
                    const long long j = l + st.stride_k * k + st.stride_h * h;
                    const long long aj = j < 0 ? -j : j;
                    if (aj == 0 || aj > st.largest || aj >= static_cast<long long>(lookup.size())) continue;
                    const int e = lookup[static_cast<std::size_t>(aj)];
                    if (e == 0) continue;
                    const std::size_t q = 2 * ((static_cast<std::size_t>(hh) * (lmax + 1) + l) * n2 + ((k % n2) + n2) % n2);
                    const double A = buf[q], B = buf[q + 1];
                    const float f = s != 0.0f ? static_cast<float>(st.normalisation * std::sqrt(A * A + B * B) / s) : 0.0f;
                    const std::size_t ae = static_cast<std::size_t>(e < 0 ? -e : e);
                    if (f > 0.0001f && ae <= moduli.size()) moduli[ae - 1] = f;
                }
        }
    }
}

void patterson_peaks_and_invfft(int print_option, int space, int mode, std::span<const std::int32_t> lookup,
                                std::span<float> moduli, int& status) {
    run_patterson_map_pass(status);
    if (status < 0) return;
    map_scratch_module().jrel.rewind();
    if (mode == 1) {
        negate_map_file();
        search_map_peaks(mode, map_symmetry_module().y_section_symmetry, print_option, status);
    } else if (apply_peak_count_rule(print_option)) {
        map_scratch_module().jrel.rewind();
        search_map_peaks(mode, map_symmetry_module().y_section_symmetry, print_option, status);
    }
    if (status < 0) return;
    const auto& g = map_density_module().grid_points;
    invfft(space, g[0], g[1], g[2], 0, lookup, moduli, status);
}

}  // namespace zarn
