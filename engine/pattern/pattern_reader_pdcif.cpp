// Powder CIF pattern reader: picks the powder items out of the CIF item table,
// one data block at a time.
#include <algorithm>

#include "pattern/cif_frm.h"
#include "pattern/pattern_readers.h"

namespace zarn {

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
        std::vector<float> xs, ys;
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
        std::size_t n = ys.size();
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
