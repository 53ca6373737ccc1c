#include "pattern/column_files.h"

#include <algorithm>
#include <istream>

#include "base/fortran_io.h"
#include "base/getnum.h"
#include "base/text_clean.h"
#include "pattern/fileutil.h"
#include "pattern/pattern_reader_support.h"
#include "pattern/pattern_readers.h"

namespace zarn {

using namespace reader_support;

void count_records(int unit, int& count, int& status) {
    count = 0;
    status = 0;
    while (read_text_line(unit)) ++count;
    if (std::istream* in = unit_input(unit)) {
        in->clear();
        in->seekg(0);
    }
}

void read_number_column(std::string_view file_name, std::vector<float>& values, int& count,
                        ERROR_TYPE& error) {
    count = 0;
    clear_error(error);
    const std::string name(trimmed(file_name));
    FILE_HANDLE h;
    open_file_handle(h, name, "r");
    if (file_handle_failed(h)) {
        set_error(error,
                  "Cannot open: " + name + "\n Message: " + std::string(trimmed(file_handle_message(h))));
        return;
    }
    const int unit = file_handle_unit(h);
    int records = 0, status = 0;
    count_records(unit, records, status);
    if (status != 0 || records == 0) {
        set_error(error, "Error reading from file " + name);
        return;
    }
    values.assign(static_cast<std::size_t>(records), 0.0f);
    std::string line;
    std::vector<float> nums;
    for (int i = 1; i <= records; ++i) {
        if (!read_text_line(unit, &line)) break;
        if (line.size() > 250) line.resize(250);
        blank_nonprintable(line);
        if (is_comment_line(line)) continue;
        bool stopped = false;
        if (line_numbers(line, nums, stopped) == 0) {
            set_error(error, "Error reading line " + std::to_string(i) + " in " + name + "\n" +
                                 std::string(trimmed(line)));
            return;
        }
        values[static_cast<std::size_t>(count)] = nums[0];
        ++count;
    }
    values.resize(static_cast<std::size_t>(count));
}

void write_xy_columns(std::optional<std::string_view> file_name, int unit, std::span<const float> x,
                      std::optional<std::span<const float>> y, std::optional<std::string_view> title) {
    FILE_HANDLE h;
    int u = unit;
    if (file_name) {
        open_file_handle(h, *file_name, "w");
        if (file_handle_failed(h)) return;
        u = file_handle_unit(h);
    }
    if (title) fio::write_line(u, std::string(trimmed(*title)));
    if (y) {
        const std::size_t n = std::min(x.size(), y->size());
        for (std::size_t i = 0; i < n; ++i)
            fio::write_line(u, fio::format("(F0.6,1X,F0.6)", {x[i], (*y)[i]}));
    } else {
        for (float v : x) fio::write_line(u, fio::format("(F0.6)", {v}));
    }
    if (file_name) {
        close_file_handle(h);
    } else {
        close_file_unit(u);
    }
}

float read_pattern_points(std::string_view file_name, point_list& points, bool& failed) {
    pattern_read_result r;
    read_pattern_file(file_name, data_file_type(file_name), r);
    failed = r.status.error;
    if (!failed) points = std::move(r.points);
    return r.wavelength_count > 0 ? r.wavelengths[0] : 1.54056f;
}

}  // namespace zarn
