// Chemical formulas: reading formula texts (element symbols with optional
// ionic charges, decimal counts, nested groups with multipliers) into
// per-species tallies and cell contents, and writing formula texts.
#include <algorithm>
#include <cmath>

#include "base/arrayutil.h"
#include "base/getnum.h"
#include "base/number_text.h"
#include "base/text_case.h"
#include "base/text_common.h"
#include "base/text_fields.h"
#include "base/text_util.h"
#include "crystal/elements.h"

namespace zarn {

namespace {

enum class char_class { none, letter, digit, point, sign, space };

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// True when some table entry has exactly this one-letter symbol (case ignored).
bool one_letter_element(char c) {
    const elements_state& s = elements_module();
    char text[2] = {c, '\0'};
    for (int k = 1; k <= s.element_table_count; ++k) {
        std::string sym = s.element_table(k).symbol_text();
        if (sym.size() == 1 && equal_nocase(sym, std::string_view(text, 1))) return true;
    }
    return false;
}

/// The token being read: letters, charge part, count text.
struct token_state {
    int start = 0;        // 1-based position of its first letter, 0 when none
    std::string letters;  // at most 2
    std::string charge;   // digits and the sign, when charged
    std::string count;    // digits and points
    bool charged = false;
    bool open() const { return start != 0; }
};

/// Ends the token: adds its count to the tally. Returns 0 or the token's start on an error.
int end_token(token_state& t, std::vector<float>& tally) {
    if (!t.open()) return 0;
    int result = 0;
    float count = 1.0f;
    if (!t.count.empty() && t.count != ".") {
        float v = 0.0f;
        text_to_real(t.count, v);
        count = v;
    }
    std::string token = t.letters + t.charge;
    int charge = 0, letters = 0;
    if (token.size() > 4) {
        result = t.start;
    } else {
        parse_ion_symbol(token, charge, letters);
        int k = letters == 0 ? 0 : element_index_for_ion(token, charge, letters);
        if (k == 0 || k > static_cast<int>(tally.size()))
            result = t.start;
        else
            tally[static_cast<std::size_t>(k - 1)] += count;
    }
    t = token_state{};
    return result;
}

/// Parses text (1-based positions) into tally; returns 0 or the error position.
int parse_into(std::string_view text, std::vector<float>& tally) {
    int n = text_detail::nonblank_length(text);
    token_state t;
    char_class prev = char_class::none;
    int error = 0;
    int pos = 1;
    while (pos <= n && error == 0) {
        char ch = text[static_cast<std::size_t>(pos - 1)];
        if (is_letter(ch)) {
            bool begin = !t.open();
            if (!begin) {
                if (t.letters.size() >= 2 || !t.charge.empty() || !t.count.empty()) {
                    begin = true;
                } else if (prev != char_class::letter) {
                    begin = true;
                } else if (ch >= 'A' && ch <= 'Z') {
                    bool at_end_or_before_nonletter =
                        pos == n || !is_letter(text[static_cast<std::size_t>(pos)]);
                    // An upper-case letter that is no element on its own ends a
                    // word here: it is the second letter (CL2 reads as Cl 2).
                    begin = !(!one_letter_element(ch) && at_end_or_before_nonletter);
                }
            }
            if (begin) {
                if (t.open()) {
                    int e = end_token(t, tally);
                    if (e != 0) {
                        error = e;
                        break;
                    }
                }
                t.start = pos;
                t.letters = std::string(1, ch);
            } else {
                t.letters.push_back(ch);
            }
            prev = char_class::letter;
        } else if (text_detail::is_digit_char(ch) || ch == '.') {
            if (!t.open() || (!t.count.empty() && prev == char_class::space) || t.count.size() >= 10 ||
                (ch == '.' && prev == char_class::point)) {
                error = pos;
                break;
            }
            t.count.push_back(ch);
            prev = ch == '.' ? char_class::point : char_class::digit;
        } else if (ch == '+' || ch == '-') {
            if (!t.open() || t.charged) {
                error = pos;
                break;
            }
            t.charge = t.count + ch;
            t.count.clear();
            t.charged = true;
            prev = char_class::sign;
        } else if (is_space(ch)) {
            prev = char_class::space;
        } else if (ch == '(' || ch == '[' || ch == '{') {
            std::string inner(text.size(), ' ');  // a fixed-length text: the group fits in it
            int close = 0, failed = 0;
            extract_bracketed(text.substr(static_cast<std::size_t>(pos - 1)), inner, close, failed);
            if (failed != 0) {
                error = pos;
                break;
            }
            std::vector<float> group(tally.size(), 0.0f);
            int inner_status = parse_into(inner, group);
            if (inner_status != 0) {
                error = pos + inner_status;
                break;
            }
            int column = pos + close - 1;  // the closing bracket
            float multiplier = 1.0f;
            int status = 0;
            float value = 0.0f;
            int ivalue = 0;
            int after = column;
            read_real_after_column(text.substr(0, static_cast<std::size_t>(n)), after, &value, &ivalue,
                                   status);
            // Without a number the reading goes on right after the bracket.
            if (status == 0) {
                multiplier = value;
                column = after;
            }
            for (std::size_t k = 0; k < tally.size(); ++k) tally[k] += group[k] * multiplier;
            pos = column + 1;
            continue;
        } else {
            error = pos;
            break;
        }
        ++pos;
    }
    if (t.open()) {
        int e = end_token(t, tally);
        if (e != 0) error = e;
    }
    return error;
}

/// An element list of one entry per table index with a positive tally
/// (tally[k - 1] for index k), counts not rounded.
element_list list_of_positive_tally(const std::vector<float>& tally) {
    const elements_state& s = elements_module();
    element_list out;
    for (std::size_t i = 0; i < tally.size(); ++i) {
        if (!(tally[i] > 0.0f)) continue;
        ELEMENT_TYPE e = s.element_table(static_cast<int>(i) + 1);
        e.cell_count = tally[i];
        out.entries.push_back(e);
    }
    out.allocated = !out.entries.empty();
    return out;
}

}  // namespace

void parse_formula(std::string_view text, std::vector<float>& tally, int& status) {
    std::size_t n = static_cast<std::size_t>(std::max(elements_module().element_table_count, 0));
    if (tally.size() < n) tally.resize(n, 0.0f);
    status = parse_into(text, tally);
}

void cell_content_from_formula(std::string_view text, int& status, element_list* content,
                               std::string* formula, bool sort, int spacing, bool omit_one) {
    if (content) content->release();
    if (formula) formula->clear();
    if (text_detail::nonblank_length(text) == 0) {
        status = 1;
        return;
    }
    std::vector<float> tally;
    parse_formula(text, tally, status);
    if (status != 0 || (!content && !formula)) return;
    element_list fresh = list_of_positive_tally(tally);
    if (formula) formula_of_element_list(fresh, *formula, spacing, sort, omit_one, false);
    if (content && !fresh.empty()) assign_element_list(*content, fresh);
}

void cell_content_from_formula_with_dispersion(std::string_view text, float wavelength, int radiation,
                                               element_list& content, int& status) {
    cell_content_from_formula(text, status, &content);
    if (status != 0 || content.empty()) return;
    for (ELEMENT_TYPE& e : content.entries) {
        e.f_prime = e.f_double_prime = e.mu_rho = 0.0f;
        if (radiation != 0) continue;
        ERROR_TYPE err;
        float fp, fpp, mu;
        xray_dispersion_terms(e, wavelength, fp, fpp, mu, err);
        if (err.error) {
            status = 1;
            return;
        }
        e.f_prime = fp;
        e.f_double_prime = fpp;
        e.mu_rho = mu;
    }
}

std::string symbol_without_charge(std::string_view symbol) {
    std::string s;
    for (char c : symbol)
        if (c != ' ') s.push_back(c);
    while (!s.empty() && !is_letter(s.back())) {
        char c = s.back();
        if (text_detail::is_digit_char(c) || c == '+' || c == '-')
            s.pop_back();
        else
            break;
    }
    return s.empty() ? std::string(" ") : s;
}

void hill_order_index(std::span<const std::string> symbols, std::vector<int>& index) {
    int n = static_cast<int>(symbols.size());
    if (n <= 1) {
        index.assign(static_cast<std::size_t>(n), 1);
        return;
    }
    std::vector<std::string> keys;
    for (const std::string& s : symbols) {
        std::string bare = symbol_without_charge(s);
        std::string key;
        if (equal_nocase_noblanks(bare, "C"))
            key = "1";
        else if (equal_nocase_noblanks(bare, "H"))
            key = "2";
        else
            key = s;
        keys.push_back(text_detail::fit(key, 8));
    }
    index_sort_strings(n, keys, index);
}

void formula_text(std::span<const std::string> symbols, std::span<const float> counts, std::string& formula,
                  int spacing, bool sort, bool omit_one, bool strip_charge) {
    std::size_t n = std::min(symbols.size(), counts.size());
    formula = " ";
    if (n == 0) return;
    std::vector<int> order;
    if (sort && n > 1) {
        hill_order_index(symbols.first(n), order);
    } else {
        for (std::size_t i = 0; i < n; ++i) order.push_back(static_cast<int>(i) + 1);
    }
    for (int p : order) {
        float c = counts[static_cast<std::size_t>(p - 1)];
        if (c == 0.0f) continue;
        int m = text_detail::nint(c);
        std::string number;
        if (std::fabs(static_cast<float>(m) - c) > 0.05f || m == 0) {
            number = real_to_text(c, 2);
            if (number.size() > 10) number.resize(10);
            while (!number.empty() && number.back() == '0') number.pop_back();
        } else if (!(m == 1 && omit_one)) {
            number = std::to_string(m);
        }
        const std::string& sym = symbols[static_cast<std::size_t>(p - 1)];
        std::string shown = strip_charge ? symbol_without_charge(sym) : trimmed_text(sym);
        formula = trimmed_text(formula) + " " + shown;
        formula = trimmed_text(formula) + (spacing == 1 ? " " : "") + number;
    }
    text_detail::left_adjust(formula);
}

void formula_of_element_list(const element_list& list, std::string& formula, int spacing, bool sort,
                             bool omit_one, bool strip_charge) {
    if (list.empty()) {
        formula = " ";
        return;
    }
    std::vector<std::string> symbols;
    std::vector<float> counts;
    for (const ELEMENT_TYPE& e : list.entries) {
        symbols.push_back(e.symbol_text());
        counts.push_back(e.cell_count);
    }
    formula_text(symbols, counts, formula, spacing, sort, omit_one, strip_charge);
}

void formula_of_symbol_list(std::span<const std::string> symbols, std::string& formula, int spacing,
                            bool sort) {
    std::vector<float> tally(static_cast<std::size_t>(std::max(elements_module().element_table_count, 0)),
                             0.0f);
    for (const std::string& s : symbols) {
        int k = element_index_of_symbol(s);
        if (k > 0) tally[static_cast<std::size_t>(k - 1)] += 1.0f;
    }
    element_list list;
    const elements_state& st = elements_module();
    for (std::size_t i = 0; i < tally.size(); ++i) {
        if (tally[i] == 0.0f) continue;
        ELEMENT_TYPE e = st.element_table(static_cast<int>(i) + 1);
        e.cell_count = static_cast<float>(text_detail::nint(tally[i]));
        list.entries.push_back(e);
    }
    list.allocated = !list.entries.empty();
    formula_of_element_list(list, formula, spacing, sort);
}

bool symbols_among_atomic_numbers(std::span<const int> atomic_numbers, std::span<const std::string> symbols) {
    std::vector<int> z;
    for (const std::string& s : symbols) z.push_back(atomic_number_of_symbol(s));
    return contains_all_ints(atomic_numbers, z);
}

}  // namespace zarn
