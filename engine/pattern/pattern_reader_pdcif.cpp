// Powder CIF pattern reader: picks the powder items out of the CIF item table,
// one data block at a time.
#include <algorithm>
#include <cmath>

#include "pattern/cif_frm.h"
#include "pattern/pattern_readers.h"

namespace zarn {

namespace {

// The number of points left when the weight-zero filler points that some
// programs end a pattern with are dropped: a last intensity such as
// "1(1000)", whose uncertainty is ten times its value or more and larger
// than that of every point before it.
std::size_t without_trailing_filler(const std::vector<float>& ys, const std::vector<float>& su, std::size_t n) {
    while (n > 1 && su.size() >= n) {
        const float last = su[n - 1];
        const float largest_before = *std::max_element(su.begin(), su.begin() + static_cast<std::ptrdiff_t>(n - 1));
        if (!(last >= 10.0f * std::max(std::fabs(ys[n - 1]), 1.0f)) || !(last > largest_before)) break;
        --n;
    }
    return n;
}

}  // namespace

void read_pdcif_file(int unit, pattern_read_result& out) {
    clear_error(out.status);
    cif_item_table items;
    init_cif_items(items);
    out.x_kind = 1;
    bool measurements = false;
    bool more = true;
    while (more) {
        std::string block_name;
        ERROR_TYPE block_status;
        read_cif_block(items, unit, more, block_name, block_status);
        if (block_status.error) out.status = block_status;
        out.wavelength_count = 0;
        bool x_taken = false, y_taken = false, d_spacing = false;
        float range_start = -1.0f, range_inc = -1.0f;
        std::vector<float> xs, ys, y_su;
        // From the last entry to the first: this order gives the precedence
        // of the x and y columns.
        for (int p = static_cast<int>(items.size()); p >= 1; --p) {
            const CIFWORD_TYPE& it = items[static_cast<std::size_t>(p - 1)];
            if (!it.found) continue;
            const bool complete = cif_item_values_complete(it);
            switch (p) {
                case 13:
                case 12:
                case 10:
                case 9:
                case 4:
                case 1:
                    if (complete && !x_taken) {
                        xs.assign(it.values.begin(), it.values.begin() + it.count);
                        x_taken = true;
                        d_spacing = p == 13;
                    }
                    break;
                case 11:
                case 5:
                case 3:
                case 2:
                    if (complete && !y_taken) {
                        ys.assign(it.values.begin(), it.values.begin() + it.count);
                        if (it.uncertainties.size() >= ys.size())
                            y_su.assign(it.uncertainties.begin(), it.uncertainties.begin() + it.count);
                        y_taken = true;
                    }
                    break;
                case 6:
                    if (!it.values.empty()) range_start = it.values[0];
                    break;
                case 8:
                    if (!it.values.empty()) range_inc = it.values[0];
                    break;
                case 14:
                    if (!it.values.empty()) {
                        out.wavelength_count = 1;
                        out.wavelengths[0] = it.values[0];
                        out.ratios[0] = 1.0f;
                    }
                    break;
                default:
                    break;
            }
        }
        if (!y_taken || ys.empty()) continue;
        // The x and y columns may come from different loops: only the values
        // present in both are used.
        std::size_t n = without_trailing_filler(ys, y_su, ys.size());
        float step = 0.0f;
        if (x_taken) {
            n = std::min(n, xs.size());
            if (range_inc >= 0.0f) {
                step = range_inc;
            } else if (n > 1) {
                float sum = 0.0f;
                for (std::size_t i = 0; i + 1 < n; ++i) sum += xs[i + 1] - xs[i];
                step = sum / static_cast<float>(n - 1);
            }
        } else {
            if (range_start < 0.0f || range_inc < 0.0f) {
                set_error(out.status, "Undefined range in pdCIF file");
                return;
            }
            step = range_inc;
            xs.resize(n);
            for (std::size_t i = 0; i < n; ++i) xs[i] = range_start + range_inc * static_cast<float>(i);
        }
        measurements = true;
        out.x_kind = d_spacing ? 2 : 1;
        out.step = step;
        out.point_count = static_cast<std::int32_t>(n);
        out.start = xs[0];
        out.end = xs[n - 1];
        allocate_points(out.points, static_cast<int>(n));
        for (std::size_t i = 0; i < n; ++i) out.points[i] = {xs[i], ys[i]};
    }
    if (!measurements) set_error(out.status, "Cannot find intensity measurements in pdCIF file");
}

}  // namespace zarn
