#include "base/matrix_listing.h"

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "base/significant_text.h"
#include "base/text_common.h"
#include "base/text_edit.h"
#include "base/text_fields.h"

namespace zarn {

using text_detail::fit;

namespace {

const std::string& label_at(const std::vector<std::string>& labels, int i) {
    static const std::string none;
    return i >= 1 && i <= static_cast<int>(labels.size()) ? labels[static_cast<std::size_t>(i - 1)] : none;
}

std::string value_text(double v, int n) {
    return fit(significant_text_double(v, n), n + 7);
}

// Lines begin with a blank and the label in columns 2-14; values start at column 15.
std::string line_start(std::string_view label) {
    return fit(" " + std::string(label), 14);
}

void write_title(std::string_view title, int width) {
    fio::write_line(6, "");
    fio::write_line(6, center_text(title, width));
}

}  // namespace

void print_matrix(std::span<const double> m, int e, const std::vector<std::string>& labels, int n, int unit,
                  std::optional<std::string_view> title, int line_width) {
    const int col = n + 7;
    if (e <= 0 || col <= 0) return;
    const int h = std::max(line_width / col, 1);
    if (title) write_title(*title, line_width + 16);
    auto at = [&](int x, int u) {
        const std::size_t k =
            static_cast<std::size_t>(x - 1) + static_cast<std::size_t>(u - 1) * static_cast<std::size_t>(e);
        return k < m.size() ? m[k] : 0.0;
    };
    for (int b = 1; b <= e; b += h) {
        const int last = std::min(b + h - 1, e);
        std::string heading = line_start("");
        for (int x = b; x <= last; ++x) heading += center_text(label_at(labels, x), col);
        fio::write_line(unit, heading);
        for (int u = 1; u <= e; ++u) {
            std::string line = line_start(trimmed_text(label_at(labels, u)));
            for (int x = b; x <= last; ++x) line += value_text(at(x, u), n);
            fio::write_line(unit, line);
        }
    }
}

void print_vector(std::span<const double> v, const std::vector<std::string>& labels, int n, int unit,
                  std::optional<std::string_view> title) {
    const int col = n + 7;
    const int e = static_cast<int>(v.size());
    if (e <= 0 || col <= 0) return;
    const int h = std::max(70 / col, 1);
    if (title) write_title(*title, 86);
    for (int b = 1; b <= e; b += h) {
        const int last = std::min(b + h - 1, e);
        std::string heading = line_start("");
        std::string values = line_start("");
        for (int x = b; x <= last; ++x) {
            heading += center_text(label_at(labels, x), col);
            values += value_text(v[static_cast<std::size_t>(x - 1)], n);
        }
        fio::write_line(unit, heading);
        fio::write_line(unit, values);
    }
}

void print_int_matrix(std::span<const int> m, int rows, int cols, int unit) {
    for (int i = 0; i < rows; ++i) {
        std::string line;
        for (int j = 0; j < cols; ++j) {
            const std::size_t k =
                static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(rows);
            if (k < m.size()) line += fio::fmt_i(m[k], 6);
        }
        fio::write_line(unit, line);
    }
}

work_file_state& work_file_module() {
    static work_file_state state;
    return state;
}

void release_work_files() {
    while (!work_file_module().units.empty())
        close_direct_access_file(work_file_module().units.begin()->first);
}

void reset_direct_record_length() {
    work_file_module().direct_record_length = 512;
}

bool open_direct_access_file(int unit, std::string_view name, int record_length, int& mode, int& status) {
    const int entry_mode = mode;
    mode += 1;
    status = 0;
    if (record_length <= 0) {
        status = 1;
        return true;
    }
    std::filesystem::path path;
    std::filesystem::path scratch;
    bool replace = false;
    if (entry_mode == 1) {
        static int serial = 0;
        scratch = std::filesystem::temp_directory_path() /
                  ("zarn_work_" + std::to_string(::getpid()) + "_" + std::to_string(unit) + "_" +
                   std::to_string(++serial) + ".tmp");
        path = scratch;
        replace = true;
    } else {
        path = std::filesystem::path(
            std::string(name.substr(0, static_cast<std::size_t>(text_detail::nonblank_length(name)))));
        std::error_code ec;
        if (path.empty() || (entry_mode == 2 && !std::filesystem::exists(path, ec))) {
            status = 2;
            return true;
        }
    }
    auto file = std::make_unique<fio::direct_file>();
    if (!file->open(path, static_cast<std::size_t>(record_length) * 4, replace)) {
        status = 3;
        return true;
    }
    close_direct_access_file(unit);
    work_file_module().units[unit] = open_work_file{std::move(file), scratch};
    return false;
}

fio::direct_file* direct_access_file(int unit) {
    auto it = work_file_module().units.find(unit);
    return it == work_file_module().units.end() ? nullptr : it->second.file.get();
}

void close_direct_access_file(int unit) {
    auto it = work_file_module().units.find(unit);
    if (it == work_file_module().units.end()) return;
    it->second.file->close();
    if (!it->second.scratch.empty()) {
        std::error_code ec;
        std::filesystem::remove(it->second.scratch, ec);
    }
    work_file_module().units.erase(it);
}

}  // namespace zarn
