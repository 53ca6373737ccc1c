#include "base/listing_box.h"

#include <algorithm>

#include "base/fortran_io.h"
#include "base/number_text.h"
#include "base/text_common.h"
#include "base/text_trim.h"

namespace zarn {

using text_detail::fit;
using text_detail::nonblank_length;

namespace {

constexpr char LF = '\n';

// The text (leading and trailing blanks removed) centred in f columns.
std::string centred(std::string_view text, int f) {
    const std::string t = trimmed_both(text);
    const int n = static_cast<int>(t.size());
    if (n >= f) return fit(t, f);
    const int lead = text_detail::nint(f / 2.0) - text_detail::nint(n / 2.0);
    return fit(std::string(static_cast<std::size_t>(std::max(lead, 0)), ' ') + t, f);
}

}  // namespace

void print_message_box(int unit, std::string_view title, std::string_view message, int width) {
    const int w = width > 0 ? width : 74;
    std::string msg(message);
    text_detail::left_adjust(msg);
    const int l = nonblank_length(msg);
    const bool title_blank = nonblank_length(title) == 0;
    if (title_blank && l == 0) return;
    const std::string border = "  " + std::string(static_cast<std::size_t>(w), '*');
    auto framed = [&](std::string_view piece) { fio::write_line(unit, "  *" + centred(piece, w - 2) + "*"); };
    fio::write_line(unit, border);
    if (!title_blank) framed(title);
    // Positions are 1-based over msg.
    auto at = [&](int p) { return msg[static_cast<std::size_t>(p - 1)]; };
    int j = 1;
    int k = std::min(l, w - 4);
    while (true) {
        int m;
        if (k == l) {
            for (int p = j; p <= k; ++p)
                if (at(p) == LF) msg[static_cast<std::size_t>(p - 1)] = ' ';
            m = k;
        } else {
            int lf = 0;
            for (int p = j; p <= k + 1 && p <= l; ++p)
                if (at(p) == LF) {
                    lf = p;
                    break;
                }
            if (lf > 0) {
                msg[static_cast<std::size_t>(lf - 1)] = ' ';
                m = lf;
            } else if (at(k + 1) == ' ') {
                m = k;
            } else {
                m = k;
                for (int p = k; p >= j; --p)
                    if (at(p) == ' ') {
                        m = p;
                        break;
                    }
            }
        }
        framed(j <= m ? std::string_view(msg).substr(static_cast<std::size_t>(j - 1),
                                                     static_cast<std::size_t>(m - j + 1))
                      : std::string_view());
        j = m + 1;
        if (j > l) break;
        while (j <= l && (at(j) == ' ' || at(j) == LF)) ++j;
        if (j > l) break;
        k = std::min(j + w - 5, l);
    }
    fio::write_line(unit, border);
}

void print_boxed_title(int unit, const std::vector<std::string>& lines,
                       const std::vector<std::string>* align) {
    const std::string plus = " " + std::string(78, '+');
    fio::write_line(unit, plus);
    fio::write_line(unit, "");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string entry = lines[i].substr(0, static_cast<std::size_t>(nonblank_length(lines[i])));
        bool centre = true;
        if (align && i < align->size()) centre = !(*align)[i].empty() && (*align)[i][0] == 'c';
        if (!align) centre = true;
        if (centre) {
            int t = (78 - static_cast<int>(entry.size())) / 2;
            if (t <= 0) t = 1;
            fio::write_line(unit, std::string(static_cast<std::size_t>(t), ' ') + entry);
        } else {
            fio::write_line(unit, " " + entry);
        }
    }
    fio::write_line(unit, "");
    fio::write_line(unit, plus);
}

void write_text_list(const std::vector<std::string>& list, int n, int unit,
                     std::optional<std::string_view> heading) {
    n = std::min(n, static_cast<int>(list.size()));
    if (n <= 0) return;
    std::string line = heading ? std::string(*heading) : std::string();
    for (int i = 0; i < n; ++i) {
        const std::string& e = list[static_cast<std::size_t>(i)];
        line += e.substr(0, static_cast<std::size_t>(nonblank_length(e)));
        if (i + 1 < n) line += ',';
    }
    fio::write_line(unit, line);
}

void write_table_row(std::span<const int> mask, std::span<const int> kinds, std::span<const int> ints,
                     std::span<const float> reals, std::span<const std::string> texts, bool comment,
                     int unit) {
    if (std::all_of(mask.begin(), mask.end(), [](int m) { return m == 0; })) return;
    std::string line = comment ? "#" : "";
    bool any = false;
    for (std::size_t j = 0; j < mask.size(); ++j) {
        if (mask[j] == 0 || j >= kinds.size()) continue;
        const int kind = kinds[j];
        std::string value;
        if (kind == TABLE_KIND_INT && j < ints.size()) {
            value = int_to_text(ints[j]);
        } else if (kind == TABLE_KIND_TEXT && j < texts.size()) {
            value = texts[j];
        } else if (kind >= TABLE_KIND_REAL && j < reals.size()) {
            value = real_to_text(reals[j], kind % 20);
        } else {
            continue;
        }
        line += fit(value, 10);
        any = true;
    }
    if (any) fio::write_line(unit, line);
}

}  // namespace zarn
