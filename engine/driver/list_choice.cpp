#include "driver/list_choice.h"

#include <algorithm>
#include <cstring>

#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "crystal/elements.h"
#include "base/frontend_bridge.h"

namespace zarn {
namespace {

struct list_choice_state {
    std::vector<std::string> headings;
    std::vector<std::vector<std::string>> cells;
};
list_choice_state& choice_module() {
    static list_choice_state s;
    return s;
}

std::string fit80(std::string_view s) {
    std::string t(s.substr(0, std::min(s.size(), LIST_TEXT_LENGTH)));
    t.resize(LIST_TEXT_LENGTH, ' ');
    return t;
}

void copy_out(const std::string& text, char* buffer) {
    if (!buffer) return;
    std::size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
    n = std::min<std::size_t>(n, LIST_TEXT_LENGTH - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

void choose_from_list(std::string_view title, std::string_view prompt, int rows, int columns, int preview,
                      const std::vector<std::string>& headings,
                      const std::vector<std::vector<std::string>>& cells, int& choice) {
    auto& m = choice_module();
    rows = std::max(0, rows);
    columns = std::max(0, columns);
    m.headings.assign(columns, std::string(LIST_TEXT_LENGTH, ' '));
    m.cells.assign(rows, std::vector<std::string>(columns, std::string(LIST_TEXT_LENGTH, ' ')));
    for (int c = 0; c < columns && c < static_cast<int>(headings.size()); ++c)
        m.headings[c] = fit80(headings[c]);
    for (int r = 0; r < rows && r < static_cast<int>(cells.size()); ++r)
        for (int c = 0; c < columns && c < static_cast<int>(cells[r].size()); ++c)
            m.cells[r][c] = fit80(cells[r][c]);
    // The texts go when the dialog closes, also when the front end stops the job.
    struct clear_on_exit {
        ~clear_on_exit() { list_choice_release(); }
    } clear_texts;
    if (frontend().chooseFromStringList)
        frontend().chooseFromStringList(trimmed_text(title), trimmed_text(prompt), rows, columns, preview,
                                        choice);
}

void list_choice_release() {
    choice_module() = list_choice_state{};
}

extern "C" void get_list_item(int i, char* buffer) {
    const auto& m = choice_module();
    if (i < 1 || i > static_cast<int>(m.headings.size())) {
        copy_out("", buffer);
        return;
    }
    copy_out(m.headings[i - 1], buffer);
}

extern "C" void get_list_cell(int row, int column, char* buffer) {
    const auto& m = choice_module();
    if (row < 1 || row > static_cast<int>(m.cells.size()) || column < 1 ||
        column > static_cast<int>(m.cells[row - 1].size())) {
        copy_out("", buffer);
        return;
    }
    copy_out(m.cells[row - 1][column - 1], buffer);
}

extern "C" int normalize_formula_text(const char* formula, char* buffer, int formula_length,
                                      int buffer_length) {
    if (!formula || formula_length <= 0) return -1;
    std::string text(formula, formula + formula_length);
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    int status = 0;
    element_list content;
    std::string normalised;
    cell_content_from_formula(text, status, &content, &normalised);
    if (status != 0) return status;
    normalised = trimmed_text(normalised);
    if (buffer && buffer_length > 0) {
        const std::size_t n =
            std::min<std::size_t>(normalised.size(), static_cast<std::size_t>(buffer_length - 1));
        std::memcpy(buffer, normalised.data(), n);
        buffer[n] = '\0';
    }
    return 0;
}

int merge_marked_pairs(std::vector<int>& target, const std::vector<int>& source, int trace_unit) {
    if (source.empty() || target.empty()) return 0;
    const int ns = std::min(source[0], static_cast<int>((source.size() - 1) / 3));
    for (int s = 0; s < ns; ++s) {
        const int a = source[1 + 3 * s], b = source[2 + 3 * s], c = source[3 + 3 * s];
        if (c != -1) continue;
        if (trace_unit >= 0)
            fio::write_line(trace_unit,
                            " ivold i1 i2 i3 " + std::to_string(a) + " " + std::to_string(b) + " -1");
        const int nt = std::min(target[0], static_cast<int>((target.size() - 1) / 3));
        for (int t = 0; t < nt; ++t) {
            int& e = target[1 + 3 * t];
            int& f = target[2 + 3 * t];
            int& g = target[3 + 3 * t];
            if (trace_unit >= 0)
                fio::write_line(trace_unit, " ivnew j1 j2 j3 " + std::to_string(e) + " " + std::to_string(f) +
                                                " " + std::to_string(g));
            if (a == e && b == f) {
                g = -1;
                break;
            }
            if (a > e || (a == e && b < f)) {
                const std::size_t at = static_cast<std::size_t>(1 + 3 * t);
                target.insert(target.begin() + static_cast<long>(at), {a, b, -1});
                ++target[0];
                break;
            }
        }
    }
    return 0;
}

}  // namespace zarn
