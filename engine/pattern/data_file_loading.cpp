// Pattern type codes, the reader dispatch and the loading of a pattern file
// into a data set.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/arrayutil.h"
#include "base/bragg.h"
#include "base/engine_stop.h"
#include "base/input_file.h"
#include "base/numlib_interp.h"
#include "base/numlib_util.h"
#include "base/text_case.h"
#include "pattern/datasetmod.h"
#include "pattern/fileutil.h"
#include "pattern/pattern_reader_support.h"
#include "pattern/pattern_readers.h"

namespace zarn {

using namespace reader_support;

namespace {

choose_wavelength_handler& wavelength_handler() {
    static choose_wavelength_handler h = nullptr;
    return h;
}

}  // namespace

void set_choose_wavelength_handler(choose_wavelength_handler handler) {
    wavelength_handler() = handler;
}

int format_keyword_type(std::string_view keyword) {
    const std::string k = to_upper(trimmed(keyword));
    if (k == "COUNTS") return 2;
    if (k == "XY") return 3;
    if (k == "DOUBLE") return 15;
    if (k == "GSAS") return 4;
    if (k == "CIF") return 5;
    return 0;
}

int data_file_type(std::string_view file_name) {
    const std::string ext = file_extension(file_name);
    if (ext == " ") return 0;
    const std::string e = to_upper(ext);
    if (e == "XY") return 3;
    if (e == "CIF" || e == "RTV") return 5;
    if (e == "GDA") return 4;
    if (e == "POW" || e == "DAT" || e == "TXT") return 14;
    if (e == "XYE") return 6;
    if (e == "UXD") return 7;
    if (e == "CPI") return 8;
    if (e == "XDD") return 9;
    if (e == "DBW") return 10;
    if (e == "XDA") return 11;
    if (e == "UDF") return 12;
    if (e == "XRDML") return 13;
    return 0;
}

void read_pattern_file(std::string_view file_name, int type_code, pattern_read_result& out) {
    clear_error(out.status);
    out.wavelength_count = 0;
    out.wavelengths = {0.0f, 0.0f, 0.0f};
    out.ratios = {1.0f, 0.0f, 0.0f};
    out.x_kind = 1;
    const std::string name(trimmed(file_name));
    FILE_HANDLE fh;
    open_file_handle(fh, name);
    if (file_handle_failed(fh)) {
        set_error(out.status,
                  "Cannot open " + name + "\n Message: " + std::string(trimmed(file_handle_message(fh))));
        return;
    }
    const int unit = file_handle_unit(fh);
    switch (type_code) {
        case 2:
        case 10:
            read_range_counts_file(unit, name, out, false);
            break;
        case 15:
            read_range_counts_file(unit, name, out, true);
            break;
        case 3:
        case 6:
            read_xy_file(unit, name, out);
            break;
        case 4:
            read_gsas_file(unit, out);
            break;
        case 5:
            read_pdcif_file(unit, out);
            break;
        case 7:
            read_uxd_file(unit, name, out);
            break;
        case 8:
            read_cpi_file(unit, name, out);
            break;
        case 9:
            read_xdd_file(unit, name, out);
            break;
        case 11:
            read_xda_file(unit, name, out);
            break;
        case 12:
            read_udf_file(unit, name, out);
            break;
        case 13:
            read_xrdml_file(unit, name, out);
            break;
        case 14:
            read_xy_file(unit, name, out);
            if (out.status.error) {
                rewind_file_handle(fh);
                read_range_counts_file(unit, name, out, false);
            }
            break;
        default:
            set_error(out.status, "Unknown File Type.\nFile: " + name);
            break;
    }
    // A line beyond the bound ended the reading: whatever the reader made of
    // the rest, the file is refused with the reason.
    if (unit_line_too_long(unit))
        set_error(out.status, "A line of " + name + " is longer than " + std::to_string(MAX_INPUT_LINE_LENGTH) +
                                  " characters: this is not a pattern file");
    close_file_handle(fh);
}

int load_data_file(DATASET_TYPE& ds, std::string_view file_name, bool ask, std::optional<int> type_code,
                   std::optional<bool> synchrotron) {
    const int type = type_code.value_or(data_file_type(file_name));
    pattern_read_result r;
    read_pattern_file(file_name, type, r);
    if (r.status.error) {
        print_error(r.status);
        return 1;
    }
    // A reader's warning (a file cut short, a doubtful layout) goes to the
    // listing; the pattern is loaded.
    if (r.status.warning) print_error(r.status);
    // A pattern in d-spacings needs a wavelength; without one the load fails
    // rather than storing angles computed from nothing.
    DATASET_TYPE next = ds;
    next.radiation_kind = 0;
    next.synchrotron = synchrotron.value_or(false);
    next.step = r.step;
    next.two_theta_min = r.start;
    next.two_theta_max = r.end;
    if (next.wavelength_count < 1) {
        int count = r.wavelength_count;
        std::vector<float> wl(r.wavelengths.begin(), r.wavelengths.end());
        std::vector<float> ra(r.ratios.begin(), r.ratios.end());
        if (count == 0 && ask && wavelength_handler()) {
            const wavelength_choice c = wavelength_handler()();
            if (c.accepted) {
                if (c.radiation == 2) next.synchrotron = true;
                if (c.radiation == 3) next.radiation_kind = 1;
                count = c.count;
                wl = {c.wavelengths[0], c.wavelengths[1]};
                ra = {c.ratios[0], c.ratios[1]};
            }
        }
        count = std::clamp(count, 0, static_cast<int>(wl.size()));
        set_dataset_wavelengths(next, count, wl, std::span<const float>(ra));
    }
    point_list pts = std::move(r.points);
    if (r.x_kind == 2) {
        if (next.wavelength_count < 1 || next.wavelengths.empty()) {
            ERROR_TYPE e;
            set_error(
                e, "No wavelength supplied to convert the d-spacings of " + std::string(trimmed(file_name)));
            print_error(e);
            return 1;
        }
        pts = two_theta_from_d_array(pts, next.wavelengths[0]);
    }
    const int n = point_count(pts);
    std::vector<float> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[static_cast<std::size_t>(i)] = pts[static_cast<std::size_t>(i)].x;
        y[static_cast<std::size_t>(i)] = pts[static_cast<std::size_t>(i)].y;
    }
    set_dataset_pattern(next, x, y, n, file_name, 1);
    ds = std::move(next);
    return 0;
}

void combine_datasets(const std::vector<DATASET_TYPE>& list, DATASET_TYPE& out, ERROR_TYPE& status) {
    out = DATASET_TYPE{};
    std::vector<const DATASET_TYPE*> with_points;
    for (const auto& ds : list)
        if (dataset_point_count(ds) > 0) with_points.push_back(&ds);
    if (with_points.size() < 2) {
        set_error(status, "Error combining datasets");
        return;
    }
    float start = with_points[0]->two_theta_min, end = with_points[0]->two_theta_max,
          step = with_points[0]->step;
    for (const DATASET_TYPE* ds : with_points) {
        start = std::max(start, ds->two_theta_min);
        end = std::min(end, ds->two_theta_max);
        step = std::min(step, ds->step);
    }
    // An empty common range or a step that is not positive gives nothing to combine.
    const float q = (end - start) / step + 1.0f;
    if (!(step > 0.0f) || !(q >= 1.0f) || q > 1.0e8f) {
        set_error(status, "Error combining datasets");
        return;
    }
    const int n = static_cast<int>(std::floor(q));
    const std::vector<float> grid = arithmetic_progression(start, step, n);
    std::vector<float> sum(static_cast<std::size_t>(n), 0.0f);
    for (const DATASET_TYPE* ds : with_points) {
        const int i1 = find_nearest_index(ds->two_theta, start);
        const int i2 = find_nearest_index(ds->two_theta, end);
        if (i2 <= i1) continue;
        std::span<const float> xa(ds->two_theta.data() + (i1 - 1), static_cast<std::size_t>(i2 - i1 + 1));
        std::span<const float> ya(ds->counts.data() + (i1 - 1), xa.size());
        std::vector<float> y2(xa.size());
        try {
            spline(xa, ya, 0.0f, 0.0f, y2);
            for (int k = 0; k < n; ++k)
                sum[static_cast<std::size_t>(k)] += splint(xa, ya, y2, grid[static_cast<std::size_t>(k)]);
        } catch (const EngineStop&) {
            // Repeated 2θ values leave the spline undefined.
            set_error(status, "Error combining datasets");
            return;
        }
    }
    set_dataset_pattern(out, grid, sum, n, "generated_data.xy", 1);
    float s = 0.0f;
    for (int k = 0; k + 1 < n; ++k)
        s += grid[static_cast<std::size_t>(k + 1)] - grid[static_cast<std::size_t>(k)];
    out.step = n >= 2 ? s / static_cast<float>(n - 1) : 0.0f;
    const DATASET_TYPE& f = list.front();
    out.radiation_kind = f.radiation_kind;
    out.synchrotron = f.synchrotron;
    out.wavelength_count = f.wavelength_count;
    out.wavelengths = f.wavelengths;
    out.ratios = f.ratios;
}

}  // namespace zarn
