// The symmetry library: loading "syminfo.lib" into complete space-group
// records, indexing them by number with the standard setting first, and
// finding groups by symbol, number and choice, or operator list.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <istream>

#include "base/errormod.h"
#include "crystal/spginfom.h"
#include "crystal/spginfom_internal.h"

namespace zarn {

using namespace spg_detail;

spginfom_state& spginfom_module() {
    static spginfom_state state;
    return state;
}

void spginfom_release() {
    spginfom_module() = spginfom_state{};
}

namespace {

// The "patt" texts of the last block that had them: a block without a "patt"
// line takes the previous block's Patterson symbol.
struct patt_memory {
    std::string first, second;
};

/// Outside blocks: tabs and non-printable characters become blanks, the line
/// is left-adjusted and its trailing blanks removed.
std::string clean_line(const std::string& line) {
    std::string s = line;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
    return trim(s);
}

/// First blank-delimited word (tabs are not blanks here) and the rest after it.
void split_first(std::string_view text, std::string& word, std::string& rest) {
    std::size_t p = 0;
    while (p < text.size() && text[p] == ' ') ++p;
    std::size_t q = p;
    while (q < text.size() && text[q] != ' ') ++q;
    word = std::string(text.substr(p, q - p));
    rest = std::string(q < text.size() ? text.substr(q) : std::string_view{});
}

/// Quotes at both ends (same kind) removed, then left-adjusted and trimmed.
std::string unquote(std::string_view text) {
    std::string s(trim_right(text));
    std::size_t f = s.find_first_not_of(' ');
    if (f != std::string::npos && (s[f] == '\'' || s[f] == '"') && s.size() > f + 1 && s.back() == s[f]) {
        s[f] = ' ';
        s.back() = ' ';
    }
    return trim(s);
}

/// Non-empty texts between pairs of apostrophes, at most `max` of them.
std::vector<std::string> quoted_texts(std::string_view text, std::size_t max) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while (out.size() < max) {
        std::size_t a = text.find('\'', p);
        if (a == std::string_view::npos) break;
        std::size_t b = text.find('\'', a + 1);
        if (b == std::string_view::npos) break;
        if (b > a + 1) out.emplace_back(text.substr(a + 1, b - a - 1));
        p = b + 1;
    }
    return out;
}

std::vector<std::string> blank_words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && text[p] == ' ') ++p;
        std::size_t q = p;
        while (q < text.size() && text[q] != ' ') ++q;
        if (q > p) out.emplace_back(text.substr(p, q - p));
        p = q;
    }
    return out;
}

int crystal_system_of_number(int n) {
    SPACEG_TYPE tmp;
    tmp.number = n;
    return crystal_system_from_number(tmp);
}

bool translations_close(const vec3f& a, const vec3f& b, float tol) {
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a[i] - b[i]) > tol) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading the library
// ---------------------------------------------------------------------------

void check_syminfo_exists(const std::filesystem::path& path, ERROR_TYPE& error) {
    clear_error(error);
    error.code = 0;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        spginfom_module().library_file_name = path.string();
    } else {
        set_error(error, "File " + trim(path.string()) + " does not exist.");
    }
}

namespace {

// One block; `last_patt` carries the "patt" texts from block to block of one
// library file.
void read_block_with_patt(std::istream& in, SPACEG_TYPE& g, bool store_hall, int* status,
                          patt_memory& last_patt) {
    g.n_primitive = 0;
    g.n_centring = 0;
    g.centric_code = 0;
    std::vector<std::string> symops;
    int centring_read = 0;
    bool ended = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 200) line.resize(200);
        std::string key, rest;
        split_first(line, key, rest);
        if (key == "end_spacegroup") {
            ended = true;
            break;
        }
        if (key == "number") {
            try {
                g.number = std::stoi(trim(rest));
            } catch (...) {
                continue;  // a value that does not parse leaves the field as reset
            }
            g.crystal_system_code = crystal_system_of_number(g.number);
        } else if (key == "symbol") {
            std::string second, value;
            split_first(rest, second, value);
            if (second == "Hall") {
                if (store_hall) g.hall_symbol = fit(unquote(value), 40);
            } else if (second == "xHM") {
                std::string v = unquote(value);
                if (!v.empty()) g.hm_symbol = fit(v, 40);
            } else if (second == "old") {
                for (const auto& t : quoted_texts(value, 2)) {
                    if (eq_nocase(t, g.hm_symbol)) continue;
                    if (is_blank(g.alt_symbols[0]))
                        g.alt_symbols[0] = fit(t, 40);
                    else if (is_blank(g.alt_symbols[1]))
                        g.alt_symbols[1] = fit(t, 40);
                }
            } else if (second == "laue" || second == "pgrp") {
                auto t = quoted_texts(value, 2);
                int idx = 0;
                if (t.size() == 2) {
                    if (second == "laue") {
                        for (int i = 1; i <= 13 && !idx; ++i)
                            if (eq_nocase(laue_table[i], t[1])) idx = i;
                        g.laue_index = idx;
                    } else {
                        for (int i = 1; i <= 40 && !idx; ++i)
                            if (eq_nocase(point_group_table[i], t[1])) idx = i;
                        g.point_group_index = idx;
                    }
                } else {
                    (second == "laue" ? g.laue_index : g.point_group_index) = 0;
                }
            } else if (second == "patt") {
                auto t = quoted_texts(value, 2);
                last_patt.first = t.size() > 0 ? fit(t[0], 10) : "";
                last_patt.second = t.size() > 1 ? fit(t[1], 10) : "";
            }
        } else if (key == "symop") {
            // Room for 192 operators: further primitive operators are ignored.
            if (static_cast<int>(symops.size()) < SPG_MAX_OPERATORS) symops.push_back(fit(trim(rest), 80));
        } else if (key == "cenop") {
            ++centring_read;
            if (g.n_centring < SPG_MAX_CENTRING) {
                std::vector<symop_matrix> ms(1);
                int index = 1, errors = 0;
                parse_symop_text(trim(rest), 1, index, ms, errors);
                g.centring_vectors[g.n_centring] = {frac_of(ms[0][0][3]), frac_of(ms[0][1][3]),
                                                    frac_of(ms[0][2][3])};
                ++g.n_centring;
            }
        } else if (key == "mapasu") {
            std::string second, value;
            split_first(rest, second, value);
            if (second == "zero") {
                g.asu_text = fit(trim(value), 80);
                auto words = blank_words(value);
                for (std::size_t i = 0; i < 3 && i < words.size(); ++i) {
                    std::array<float, 2> v;
                    std::array<int, 2> inc;
                    parse_limit_word(words[i], v, inc);
                    g.asu_limits[i] = v[1];
                    g.asu_limit_inclusive[i] = inc[1];
                }
            }
        } else if (key == "cheshire") {
            if (!is_blank(rest)) {
                g.cheshire_text = fit(trim(rest), 40);
                auto words = blank_words(rest);
                for (std::size_t i = 0; i < 3 && i < words.size(); ++i) {
                    std::array<float, 2> v;
                    std::array<int, 2> inc;
                    parse_limit_word(words[i], v, inc);
                    g.cheshire_limits[i] = v[1];
                }
            }
        }
    }
    if (!ended) {
        if (status) *status = -1;
        return;
    }
    if (status) *status = 0;

    g.n_primitive = static_cast<int>(symops.size());
    // The record holds 192 operators: centring vectors that would overflow it are dropped.
    while (g.n_centring > 1 && g.n_primitive * g.n_centring > SPG_MAX_OPERATORS) --g.n_centring;
    g.n_operators = g.n_primitive * g.n_centring;
    for (int i = 0; i < g.n_primitive; ++i) symop_from_text(symops[i], g.operators[i]);
    for (int k = 1; k < g.n_centring; ++k)
        for (int i = 0; i < g.n_primitive; ++i) {
            SYMOP_TYPE& op = g.operators[k * g.n_primitive + i];
            op.rotation = g.operators[i].rotation;
            for (int a = 0; a < 3; ++a)
                op.translation[a] = frac_of(g.operators[i].translation[a] + g.centring_vectors[k][a]);
        }
    for (int i = 0; i < g.n_operators; ++i) g.operator_texts[i] = symop_to_text(g.operators[i], 40);

    const std::array<std::array<std::int32_t, 3>, 3> minus_identity = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    for (int i = 0; i < g.n_operators; ++i) {
        if (g.operators[i].rotation != minus_identity) continue;
        if (translations_close(g.operators[i].translation, {0, 0, 0}, 1e-5f)) {
            g.centric_code = 1;
            break;
        }
        g.centric_code = 2;
    }
    g.n_reduced = g.centric_code == 1 ? g.n_primitive / 2 : g.n_primitive;

    if (g.number >= 1 && g.number <= 230) g.schoenflies_symbol = std::string(schoenflies_table[g.number]);
    const auto& patt = last_patt;
    if (eq_nocase(patt.second, "Unknown"))
        g.patterson_symbol = "Unknown";
    else
        g.patterson_symbol = fit((patt.first.size() > 1 ? patt.first.substr(1, 1) : std::string(" ")) +
                                     std::string(trim_right(patt.second)),
                                 8);

    find_origins_and_polar_axes(g);
    reduce_origins(g);

    if (centring_read > SPG_MAX_CENTRING) {
        g.lattice_letter = 'Z';
    } else if (g.n_centring <= 1) {
        g.lattice_letter = 'P';
    } else {
        static constexpr std::array<std::array<int, 3>, 6> keys = {
            {{0, 6, 6}, {6, 0, 6}, {6, 6, 0}, {6, 6, 6}, {8, 4, 4}, {4, 8, 8}}};
        static constexpr char letters[6] = {'A', 'B', 'C', 'I', 'R', 'R'};
        bool seen[5] = {false, false, false, false, false};  // A B C I R
        for (int k = 1; k < g.n_centring; ++k) {
            std::array<int, 3> v;
            for (int a = 0; a < 3; ++a)
                v[a] = static_cast<int>(std::lround(12.0f * g.centring_vectors[k][a]));
            for (int e = 0; e < 6; ++e)
                if (v == keys[e]) {
                    seen[std::min(e, 4)] = true;
                    break;
                }
        }
        if ((seen[0] && (seen[1] || seen[2])) || (seen[1] && seen[2])) {
            g.lattice_letter = 'F';
        } else {
            g.lattice_letter = 'P';
            for (int e = 0; e < 5; ++e)
                if (seen[e]) g.lattice_letter = letters[e];
        }
    }
    if (g.number != 0) set_csd_frequency(g);
}

}  // namespace

void read_spacegroup_block(std::istream& in, SPACEG_TYPE& g, bool store_hall, int* status) {
    patt_memory none;
    read_block_with_patt(in, g, store_hall, status, none);
}

void read_syminfo(ERROR_TYPE& error) {
    clear_error(error);
    error.code = 0;
    spginfom_state& st = spginfom_module();
    const std::string name = st.library_file_name;
    std::ifstream in(name);
    if (!in) {
        set_error(error, "Cannot open: " + trim(name) + "\n" +
                             " Message: " + "the file cannot be opened for reading");
        return;
    }
    // Load into fresh state; the module's library is replaced only at the end.
    spginfom_state fresh;
    fresh.library_file_name = name;
    patt_memory last_patt;
    int k = 0;
    std::string raw;
    while (std::getline(in, raw)) {
        std::string line = clean_line(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line.find("begin_spacegroup") == std::string::npos) continue;
        if (k >= SPG_LIBRARY_SLOTS) {
            set_warning(error, "Symmetry library " + trim(name) +
                                   " holds more than 551 space groups; the rest is ignored");
            break;
        }
        ++k;
        SPACEG_TYPE& g = fresh.symmetry_library[k - 1];
        spg_reset(g);
        g.defined = true;
        g.library_index = k - 1;
        read_block_with_patt(in, g, true, nullptr, last_patt);
        setting_table_entry entry;
        int pos = find_setting_entry(g.hm_symbol, entry);
        if (pos > 0) {
            g.hall_symbol = trim(entry.hall_symbol);
            g.setting_code = std::string(entry.setting_code);
            g.to_standard_text = std::string(setting_transform_table[pos - 1].to_standard_text);
            g.setting_text = std::string(setting_transform_table[pos - 1].setting_text);
        }
    }
    for (int slot = 1; slot <= SPG_LIBRARY_SLOTS; ++slot) {
        int n = fresh.symmetry_library[slot - 1].number;
        if (n < 0 || n > 230) n = 0;
        fresh.library_by_number[n].push_back(slot);
    }
    for (int n = 1; n <= 230; ++n) {
        auto& list = fresh.library_by_number[n];
        if (list.size() == 1) {
            fresh.symmetry_library[list[0] - 1].standard_setting = true;
        } else {
            for (std::size_t i = 0; i < list.size(); ++i) {
                SPACEG_TYPE& g = fresh.symmetry_library[list[i] - 1];
                if (eq_nocase(g.to_standard_text, "a,b,c")) {
                    g.standard_setting = true;
                    std::swap(list[0], list[i]);
                    break;
                }
            }
        }
    }
    fresh.loaded = true;
    st = std::move(fresh);
}

// ---------------------------------------------------------------------------
// Look-up
// ---------------------------------------------------------------------------

void normalise_space_group_symbol(std::string& text) {
    std::string s;
    for (char c : text) {
        if (c == '_' || c == '~') c = ' ';
        if (c != ' ' && c != '\t') s.push_back(c);
    }
    for (std::size_t p; (p = s.find("(1)")) != std::string::npos;) s.replace(p, 3, "1");
    if (auto p = s.find("{origin@-1"); p != std::string::npos && p > 0) s = s.substr(0, p) + ":2";
    if (auto p = s.find("(origin"); p != std::string::npos) s.resize(p);
    if (s.size() >= 2 && (s.back() == 'S' || s.back() == 's')) {
        if (s[s.size() - 2] == ':')
            s.back() = '1';
        else
            s = s.substr(0, s.size() - 1) + ":1";
        bool known = false;
        for (const auto& e : setting_table)
            if (eq_nocase(e.compact_symbol, s)) known = true;
        if (!known) s.resize(s.size() - 2);
    }
    if (s.size() >= 2 && (s.back() == 'Z' || s.back() == 'z')) {
        if (s[s.size() - 2] == ':')
            s.back() = '2';
        else
            s = s.substr(0, s.size() - 1) + ":2";
    }
    text = fit(s, 40);
}

namespace {

bool ends_with(std::string_view s, std::string_view e) {
    return s.size() >= e.size() && s.substr(s.size() - e.size()) == e;
}

std::string remove_all(std::string s, std::string_view sub, int& count) {
    count = 0;
    for (std::size_t p = 0; (p = s.find(sub, p)) != std::string::npos;) {
        s.erase(p, sub.size());
        ++count;
    }
    return s;
}

bool hm_record_matches(const SPACEG_TYPE& rec, const std::string& wanted, bool has_suffix) {
    std::string t(trim_right(rec.hm_symbol));
    const std::string t_orig = t;
    if (t.size() >= 2) {
        // a. the record's symbol; an unsuffixed symbol finds origin choice 2 and hexagonal axes
        if (!has_suffix && (ends_with(t, ":2") || ends_with(t, ":R") || ends_with(t, ":H")))
            t = std::string(trim_right(t.substr(0, t.size() - 2)));
        if (eq_nocase_noblanks(t, wanted)) return true;
        // b. cubic symbols written without the bar
        if (rec.number >= 195 && t.find("-3") != std::string::npos) {
            std::string tb = t;
            tb[tb.find("-3")] = ' ';
            if (eq_nocase_noblanks(tb, wanted)) return true;
        }
    }
    // c. short monoclinic symbols: every " 1" removed
    int removed = 0;
    std::string t2 = t.size() >= 2 ? remove_all(t, " 1", removed) : t;
    if (t.size() >= 2 && removed > 0 && eq_nocase_noblanks(t2, wanted)) return true;
    // d. symbol with its setting code
    if (!is_blank(rec.setting_code) && !eq_nocase(rec.setting_code, "Unknown")) {
        std::string t3 = t2;
        if (auto c = t3.find(':'); c != std::string::npos) t3.resize(c);
        t3 = std::string(trim_right(t3)) + ":" + trim(rec.setting_code);
        if (eq_nocase_noblanks(t3, wanted)) return true;
        if (auto c = t3.find(':'); c != std::string::npos) {
            t3.erase(c, 1);
            if (eq_nocase(t3, wanted)) return true;
        }
    }
    // e. first alternative symbol, except the origin-choice-1 record through its unsuffixed alternative
    if (!is_blank(rec.alt_symbols[0]) && eq_nocase_noblanks(rec.alt_symbols[0], wanted)) {
        bool excluded = t_orig.size() > 2 && ends_with(t_orig, ":1") &&
                        eq_nocase_noblanks(t_orig.substr(0, t_orig.size() - 2), rec.alt_symbols[0]);
        if (!excluded) return true;
    }
    // f. second alternative symbol beginning with "H"
    if (!is_blank(rec.alt_symbols[1]) && rec.alt_symbols[1][0] == 'H' &&
        eq_nocase_noblanks(rec.alt_symbols[1], wanted))
        return true;
    return false;
}

}  // namespace

void find_space_group_in_library(SPACEG_TYPE& group, const int* number, const std::string* symbol,
                                 const std::vector<SYMOP_TYPE>* operators, const std::string* setting,
                                 bool& found, const int* choice) {
    group = SPACEG_TYPE{};
    found = false;
    const spginfom_state& st = spginfom_module();
    if (number) {
        if (*number < 1 || *number > 230) return;
        const int pos = choice ? *choice : 1;
        const auto& list = st.library_by_number[*number];
        if (pos < 1 || pos > static_cast<int>(list.size())) return;
        group = st.symmetry_library[list[pos - 1] - 1];
        found = true;
        return;
    }
    if (symbol) {
        const bool hm_pass = !setting || setting->find('M') != std::string::npos;
        const bool hall_pass = !setting || setting->find('H') != std::string::npos;
        std::string wanted = fit(*symbol, 40);
        normalise_space_group_symbol(wanted);
        if (wanted.size() < 2) return;
        const std::string tail = wanted.substr(wanted.size() - 2);
        const bool has_suffix =
            tail == ":1" || tail == ":2" || tail == ":r" || tail == ":R" || tail == ":h" || tail == ":H";
        if (hm_pass) {
            for (const auto& rec : st.symmetry_library) {
                if (rec.library_index < 0) continue;  // unused slot
                if (hm_record_matches(rec, wanted, has_suffix)) {
                    group = rec;
                    found = true;
                    return;
                }
            }
        }
        if (hall_pass) {
            for (const auto& rec : st.symmetry_library) {
                if (rec.library_index < 0) continue;
                if (eq_nocase_noblanks(rec.hall_symbol, wanted)) {
                    group = rec;
                    found = true;
                    return;
                }
            }
        }
        return;
    }
    if (operators) {
        const int n = static_cast<int>(operators->size());
        if (n == 0 || n > SPG_MAX_OPERATORS) return;
        for (const auto& rec : st.symmetry_library) {
            if (rec.library_index < 0 || rec.n_operators != n) continue;
            bool all = true;
            for (const auto& op : *operators) {
                bool one = false;
                for (int i = 0; i < n && !one; ++i)
                    one = rec.operators[i].rotation == op.rotation &&
                          translations_close(rec.operators[i].translation, op.translation, 2e-4f);
                if (!one) {
                    all = false;
                    break;
                }
            }
            if (all) {
                group = rec;
                found = true;
                return;
            }
        }
    }
}

SPACEG_TYPE make_space_group(const std::string* symbol, const int* number, const int* choice,
                             const std::string* setting) {
    SPACEG_TYPE g;
    bool found = false;
    if (symbol) {
        find_space_group_in_library(g, nullptr, symbol, nullptr, setting, found);
        if (g.number != 0) return g;
    } else if (number) {
        const int one = 1;
        find_space_group_in_library(g, number, nullptr, nullptr, nullptr, found, choice ? choice : &one);
        if (g.number != 0) return g;
    }
    g = SPACEG_TYPE{};
    set_space_group_p1(g);
    g.defined = false;
    return g;
}

SPACEG_TYPE make_space_group_by_symbol(std::string_view symbol) {
    const std::string s(symbol);
    return make_space_group(&s);
}

SPACEG_TYPE make_space_group_by_number(int number, int choice) {
    return make_space_group(nullptr, &number, &choice);
}

SPACEG_TYPE spg_unknown(int number) {
    SPACEG_TYPE g;
    spg_reset(g);
    if (number >= 1 && number <= 230) {
        const auto& list = spginfom_module().library_by_number[number];
        if (!list.empty()) g = spginfom_module().symmetry_library[list[0] - 1];
    }
    return g;
}

}  // namespace zarn
