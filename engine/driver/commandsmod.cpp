#include "driver/commandsmod.h"

#include <algorithm>

#include "base/fortran_io.h"
#include "base/keyword_lookup.h"
#include "base/text_case.h"
#include "base/text_fields.h"
#include "base/text_trim.h"
#include "base/text_util.h"

namespace zarn {
namespace {

bool is_blank(std::string_view s) {
    return trimmed_text(s).empty() || left_trimmed(trimmed_text(s)).empty();
}

// Prefix rule: neither text blank, one trimmed text a leading part of the other.
bool prefix_rule(std::string_view a, std::string_view b) {
    if (is_blank(a) || is_blank(b)) return false;
    return prefix_match_nocase(trimmed_text(a), trimmed_text(b));
}

bool valid_code(int code) {
    return code >= 1 && code <= COMMAND_SLOTS;
}

// Table slot of a word by the exact-word rule, 0 when none.
int exact_word_code(std::string_view word) {
    if (is_blank(word)) return 0;
    return find_text_in_list(trimmed_text(word), command_words(), {}, false, true);
}

bool word_of_code_is(int code, std::string_view word) {
    if (!valid_code(code) || is_blank(word)) return false;
    return equal_nocase(trimmed_text(command_words()[code - 1]), trimmed_text(word));
}

COMMAND_TYPE fresh_with_code(int code) {
    COMMAND_TYPE c;
    command_set_code(c, code);
    return c;
}

// Resolves optional bounds; false when the range is empty or invalid.
bool resolve_bounds(std::optional<int> first, std::optional<int> last, int& lo, int& hi) {
    int n = command_count();
    lo = first.value_or(1);
    hi = last.value_or(n);
    if (lo < 1 || lo > n) return false;
    if (hi < 1 || hi > n || hi < lo) return false;
    return true;
}

}  // namespace

const std::vector<std::string>& command_words() {
    static const std::vector<std::string> words = [] {
        const char* w[COMMAND_SLOTS] = {"",
                                        "",
                                        "",
                                        "data",
                                        "extraction",
                                        "normal",
                                        "seminvariants",
                                        "invariants",
                                        "phase",
                                        "fourier",
                                        "menu",
                                        "end",
                                        "continue",
                                        "",
                                        "sdirect",
                                        "polyhedra",
                                        "recycle",
                                        "",
                                        "export",
                                        "zmatrix",
                                        "automatic",
                                        "patterson",
                                        "kalvor",
                                        "rietveld",
                                        "pemvo",
                                        "crystal",
                                        "sannealing",
                                        "structure",
                                        "window",
                                        "nowindow",
                                        "initialize",
                                        "job",
                                        "fragment",
                                        "save",
                                        "load",
                                        "alltrials",
                                        "random",
                                        "refine",
                                        "sannel",
                                        "dicvol",
                                        "mcmaille",
                                        "calculate_xpd",
                                        "cflip",
                                        "oldbuild",
                                        "pdf",
                                        "lebail",
                                        "pawley",
                                        ""};
        std::vector<std::string> v;
        for (const char* s : w) {
            std::string t(s);
            t.resize(14, ' ');
            v.push_back(t);
        }
        return v;
    }();
    return words;
}

std::vector<COMMAND_TYPE>& command_list() {
    static std::vector<COMMAND_TYPE> list;
    return list;
}

std::string first_word(std::string_view line) {
    std::string s = left_trimmed(line);
    auto p = s.find(' ');
    return p == std::string::npos ? s : s.substr(0, p);
}

// ---------------------------------------------------------------------------
// Record operations
// ---------------------------------------------------------------------------

std::string command_name(const COMMAND_TYPE& c) {
    if (!valid_code(c.code)) return "";
    return trimmed_text(command_words()[c.code - 1]);
}

void command_mark_removed(COMMAND_TYPE& c) {
    c.code = COMMAND_REMOVED;
}

void command_init(COMMAND_TYPE& c, std::string_view word, const std::vector<std::string>* lines) {
    c = COMMAND_TYPE{};
    int code = exact_word_code(word);
    if (code == 0) return;
    c.code = code;
    c.line_count = 0;
    if (lines) command_set_lines(c, *lines);
}

void command_set(COMMAND_TYPE& c, int code, const std::vector<std::string>& lines) {
    command_set_code(c, code);
    command_set_lines(c, lines);
}

void command_set_lines(COMMAND_TYPE& c, const std::vector<std::string>& lines) {
    c.line_count = 0;
    command_add_lines(c, lines);
}

void command_set_code(COMMAND_TYPE& c, int code) {
    if (!valid_code(code)) return;
    c.code = code;
    c.line_count = 0;
}

void command_add_lines(COMMAND_TYPE& c, const std::vector<std::string>& lines) {
    for (const auto& l : lines) command_add_line(c, l);
}

void command_add_line(COMMAND_TYPE& c, std::string_view text) {
    if (is_blank(text)) return;
    if (c.line_count >= static_cast<int>(c.lines.size()))
        c.lines.resize(c.lines.size() + DIRECTIVE_BLOCK, std::string(DIRECTIVE_LENGTH, ' '));
    std::string t(text.substr(0, std::min(text.size(), DIRECTIVE_LENGTH)));
    t.resize(DIRECTIVE_LENGTH, ' ');
    c.lines[c.line_count++] = std::move(t);
}

std::string command_line(const COMMAND_TYPE& c, int n) {
    if (n < 1 || n > c.line_count || c.lines.empty()) return " ";
    std::string t = trimmed_text(c.lines[n - 1]);
    return t.empty() ? " " : t;
}

std::string command_argument(const COMMAND_TYPE& c, int n) {
    std::string line = command_line(c, n);
    if (is_blank(line)) return line;
    std::string s = left_trimmed(line);
    auto p = s.find(' ');
    if (p == std::string::npos) return " ";
    std::string rest = trimmed_text(left_trimmed(s.substr(p)));
    return rest.empty() ? " " : rest;
}

void command_print(const COMMAND_TYPE& c, int unit) {
    std::string word = valid_code(c.code) ? command_words()[c.code - 1] : std::string(14, ' ');
    std::string head = std::string(11, ' ') + "%" + word + " ";
    fio::write_line(unit, head + (c.line_count > 0 ? command_line(c, 1) : std::string("default")));
    for (int i = 2; i <= c.line_count; ++i) fio::write_line(unit, std::string(27, ' ') + command_line(c, i));
}

int command_find_directive(const COMMAND_TYPE& c, std::string_view key) {
    for (int i = 1; i <= c.line_count; ++i)
        if (prefix_rule(first_word(c.lines[i - 1]), key)) return i;
    return 0;
}

// ---------------------------------------------------------------------------
// List queries
// ---------------------------------------------------------------------------

int command_count() {
    return static_cast<int>(command_list().size());
}

int command_code_at(int p) {
    if (p < 0 || p + 1 > command_count()) return 0;
    return command_list()[p].code;
}

bool command_name_is(int p, std::string_view word) {
    if (p < 0 || p + 1 > command_count()) return false;
    return word_of_code_is(command_list()[p].code, word);
}

bool command_has_code(int p, int code) {
    return command_code_at(p) == code;
}

int find_previous_command(const COMMAND_TYPE& c, int p) {
    int m = std::min(p, command_count());
    if (m < 2) return 0;
    for (int i = m - 1; i >= 1; --i)
        if (command_list()[i - 1].code == c.code) return i;
    return 0;
}

int find_next_command_before_end(int code, int p) {
    int n = command_count();
    if (p < 0 || p >= n) return 0;
    for (int i = p + 1; i <= n; ++i) {
        int ci = command_list()[i - 1].code;
        if (ci == CMD_END) return 0;
        if (ci == code) return i;
    }
    return 0;
}

int find_command_by_code(int code, bool from_end) {
    return find_command_between(code, from_end);
}

int find_command_between(int code, bool from_end, std::optional<int> first, std::optional<int> last) {
    int lo, hi;
    if (!resolve_bounds(first, last, lo, hi)) return 0;
    const auto& l = command_list();
    if (from_end) {
        for (int i = hi; i >= lo; --i)
            if (l[i - 1].code == code) return i;
    } else {
        for (int i = lo; i <= hi; ++i)
            if (l[i - 1].code == code) return i;
    }
    return 0;
}

int find_command_by_name(std::string_view word, bool from_end, std::optional<int> first,
                         std::optional<int> last) {
    int lo, hi;
    if (!resolve_bounds(first, last, lo, hi)) return 0;
    const auto& l = command_list();
    if (from_end) {
        for (int i = hi; i >= lo; --i)
            if (word_of_code_is(l[i - 1].code, word)) return i;
    } else {
        for (int i = lo; i <= hi; ++i)
            if (word_of_code_is(l[i - 1].code, word)) return i;
    }
    return 0;
}

int find_latest_of_codes(const std::vector<int>& codes, int* index, std::optional<int> first,
                         std::optional<int> last) {
    if (index) *index = 0;
    bool bounded = first.has_value() && last.has_value();
    for (int e = static_cast<int>(codes.size()); e >= 1; --e) {
        int pos = bounded ? find_command_between(codes[e - 1], false, first, last)
                          : find_command_between(codes[e - 1]);
        if (pos > 0) {
            if (index) *index = e;
            return pos;
        }
    }
    return 0;
}

std::string first_directive_of_command(std::string_view word, int* position) {
    int p = find_command_by_name(word);
    if (position) *position = p;
    if (p == 0) return " ";
    return command_line(command_list()[p - 1], 1);
}

std::string find_directive_text(std::string_view key) {
    for (const auto& c : command_list()) {
        for (int i = 1; i <= c.line_count; ++i) {
            if (prefix_rule(first_word(c.lines[i - 1]), key)) {
                std::string s = left_trimmed(c.lines[i - 1]);
                auto p = s.find(' ');
                std::string rest = p == std::string::npos ? std::string() : trimmed_text(left_trimmed(s.substr(p)));
                return rest.empty() ? " " : rest;
            }
        }
    }
    return " ";
}

bool command_has_directive(std::string_view word, std::string_view key) {
    int p = find_command_by_name(word);
    return p > 0 && command_find_directive(command_list()[p - 1], key) > 0;
}

int count_directives_before(int p) {
    int sum = 0;
    for (int i = 1; i < p && i <= command_count(); ++i) sum += command_list()[i - 1].line_count;
    return sum;
}

bool list_has_solution_commands() {
    for (const auto& c : command_list()) {
        if (c.code == CMD_DATA && command_find_directive(c, "findspace") > 0) return true;
        switch (c.code) {
            case CMD_EXTRACTION:
            case CMD_NORMAL:
            case CMD_INVARIANTS:
            case CMD_CONTINUE:
            case CMD_PATTERSON:
            case CMD_ALLTRIALS:
                return true;
            default:
                break;
        }
    }
    return false;
}

bool normal_or_rietveld_first() {
    for (const auto& c : command_list()) {
        if (c.code == CMD_CRYSTAL) return false;
        if (c.code == CMD_NORMAL || c.code == CMD_RIETVELD) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// List edits
// ---------------------------------------------------------------------------

void allocate_command_list(int n) {
    if (n < 0) return;
    auto& l = command_list();
    if (static_cast<int>(l.size()) == n && n > 0) return;
    l.clear();
    if (n >= 1) l.resize(n);
}

void resize_command_list(int n, bool keep) {
    auto& l = command_list();
    if (n <= 0) {
        l.clear();
        return;
    }
    if (!keep) {
        l.assign(n, COMMAND_TYPE{});
        return;
    }
    l.resize(n);
}

void insert_default_commands(int p, int mode) {
    // The extraction models a second wavelength itself, so the chain starts
    // with it for one or two wavelengths alike.
    (void)mode;
    const int chain[7] = {CMD_EXTRACTION,
                          CMD_NORMAL,
                          CMD_INVARIANTS,
                          CMD_PHASE,
                          CMD_FOURIER,
                          CMD_MENU,
                          CMD_END};
    if (p < 0) p = 0;
    int a = 0;
    if (p >= 1 && p <= command_count()) {
        int code = command_list()[p - 1].code;
        for (int k = 0; k < 7; ++k)
            if (chain[k] == code) {
                a = k + 1;
                break;
            }
    }
    resize_command_list(p + 7 - a, true);
    for (int k = a + 1; k <= 7; ++k) command_list()[p + k - a - 1] = fresh_with_code(chain[k - 1]);
}

void replace_command_by_sequence(int p, const std::vector<int>& codes) {
    int n = command_count();
    int d = static_cast<int>(codes.size());
    if (p < 1 || p > n || d == 0) return;
    auto& l = command_list();
    std::vector<COMMAND_TYPE> out(l.begin(), l.begin() + p);
    command_set_code(out[p - 1], codes[0]);
    for (int k = 1; k < d; ++k) out.push_back(fresh_with_code(codes[k]));
    out.insert(out.end(), l.begin() + p, l.end());
    l = std::move(out);
}

void insert_commands_after(int p, const std::vector<int>& codes) {
    int n = command_count();
    if (p < 0 || p > n || codes.empty()) return;
    auto& l = command_list();
    std::vector<COMMAND_TYPE> added;
    for (int c : codes) added.push_back(fresh_with_code(c));
    l.insert(l.begin() + p, added.begin(), added.end());
}

void replace_command_code(int code, int new_code, const std::vector<std::string>* lines, bool from_end) {
    int p = find_command_by_code(code, from_end);
    if (p == 0) return;
    COMMAND_TYPE& c = command_list()[p - 1];
    command_set_code(c, new_code);
    if (lines) command_set_lines(c, *lines);
}

void remove_command(std::optional<int> p) {
    auto& l = command_list();
    if (p) {
        if (*p >= 1 && *p <= static_cast<int>(l.size())) l.erase(l.begin() + (*p - 1));
        return;
    }
    l.erase(
        std::remove_if(l.begin(), l.end(), [](const COMMAND_TYPE& c) { return c.code == COMMAND_REMOVED; }),
        l.end());
}

void remove_commands_with_code(int code) {
    for (auto& c : command_list())
        if (c.code == code) command_mark_removed(c);
    remove_command();
}

void order_directives_by_keys(COMMAND_TYPE& c, const std::vector<std::string>& keys) {
    if (c.line_count < 2 || keys.size() == 1) return;
    std::vector<int> seq;
    for (const auto& k : keys)
        for (int i = 1; i <= c.line_count; ++i)
            if (prefix_rule(first_word(c.lines[i - 1]), k)) seq.push_back(i);
    if (seq.size() < 2) return;
    std::vector<std::string> old(c.lines.begin(), c.lines.begin() + c.line_count);
    std::vector<int> places = seq;
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    std::size_t next = 0;
    for (int pos : places) {
        if (next >= seq.size()) break;
        c.lines[pos - 1] = old[seq[next++] - 1];
    }
}

void bracketed_argument(std::string_view line, std::string_view key, std::string& text, int& position) {
    text = " ";
    position = 0;
    std::string k = trimmed_text(key);
    if (k.empty()) return;
    auto at = line.find(k + "(");
    if (at == std::string_view::npos) return;
    std::size_t open = at + k.size();
    auto close = line.find(')', open + 1);
    if (close == std::string_view::npos) return;
    std::string inner = std::string(line.substr(open + 1, close - open - 1));
    text = trimmed_text(inner).empty() ? std::string(" ") : inner;
    position = static_cast<int>(at) + 1;
    std::string nested;
    int close_pos = 0, failed = 0;
    extract_bracketed(line.substr(open), nested, close_pos, failed);
    if (failed) position = 0;
}

void get_command_list(int& count, std::vector<std::array<int, 2>>& table, std::vector<std::string>& texts) {
    const auto& l = command_list();
    count = static_cast<int>(l.size());
    table.clear();
    texts.clear();
    for (const auto& c : l) {
        table.push_back({c.code, c.line_count});
        for (int i = 0; i < c.line_count; ++i) texts.push_back(c.lines[i]);
    }
}

void set_command_list(int n, const std::vector<std::array<int, 2>>& table,
                      const std::vector<std::string>& texts) {
    allocate_command_list(n);
    auto& l = command_list();
    std::size_t cursor = 0;
    for (int i = 0; i < n && i < static_cast<int>(table.size()); ++i) {
        l[i] = COMMAND_TYPE{};
        int code = table[i][0];
        int c = table[i][1];
        bool taken = false;
        if (valid_code(code) && !is_blank(command_words()[code - 1])) {
            command_init(l[i], command_words()[code - 1]);
            taken = l[i].code == code;
        }
        if (c >= 1 && taken) {
            std::vector<std::string> lines;
            for (int k = 0; k < c && cursor + k < texts.size(); ++k) lines.push_back(texts[cursor + k]);
            command_set_lines(l[i], lines);
        }
        if (c > 0) cursor += static_cast<std::size_t>(c);
    }
}

void print_command_list(int unit) {
    const auto& l = command_list();
    if (l.empty()) return;
    fio::write_line(unit, " Used  commands & directives:");
    fio::write_line(unit, "");
    for (const auto& c : l) {
        command_print(c, unit);
        fio::write_line(unit, "");
    }
}

}  // namespace zarn
