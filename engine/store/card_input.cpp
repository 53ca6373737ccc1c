#include "store/card_input.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "base/text_fields.h"
#include "store/list_store.h"

namespace zarn {
namespace {

std::string word_text(std::int32_t w) {
    char c[4];
    std::memcpy(c, &w, 4);
    return std::string(c, 4);
}

bool in_set(char c, int q, int r) {
    const std::string& s = card_input().separators;
    for (int k = 0; k < r; ++k) {
        const int at = q - 1 + k;
        if (at >= 0 && at < static_cast<int>(s.size()) && s[static_cast<std::size_t>(at)] == c) return true;
    }
    return false;
}

char at_column(int column) {
    return card_input().card[static_cast<std::size_t>(column - 1)];
}

void item_words(int first, int last, std::vector<std::int32_t>& words, int& length) {
    const std::string item = card_input().card.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
    length = static_cast<int>(item.size());
    words.clear();
    for (std::size_t k = 0; k < item.size(); k += 4) words.push_back(four_character_word(item.substr(k, 4)));
}

int nint(double v) {
    return static_cast<int>(std::lround(v));
}

}  // namespace

card_input_state& card_input() {
    static card_input_state state;
    return state;
}

void card_input_release() {
    card_input() = card_input_state{};
}

std::int32_t character_word(char c) {
    return four_character_word(std::string(1, c));
}

std::int32_t four_character_word(std::string_view text) {
    char c[4] = {' ', ' ', ' ', ' '};
    for (std::size_t k = 0; k < 4 && k < text.size(); ++k) c[k] = text[k];
    std::int32_t w;
    std::memcpy(&w, c, 4);
    return w;
}

int find_keyword_in_list(std::string& text, std::span<std::string> entries) {
    int used = 0;
    clean_and_left_adjust(text, used);
    if (used <= 0) return -1;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        int d = 0;
        clean_and_left_adjust(entries[e], d);
        if (d > 0 && d <= used && entries[e].compare(0, static_cast<std::size_t>(d), text, 0, static_cast<std::size_t>(d)) == 0)
            return static_cast<int>(e) + 1;
    }
    return -1;
}

int read_card_item(std::vector<std::int32_t>& words, int& length, std::string& item) {
    card_input_state& c = card_input();
    c.width = CARD_WIDTH;
    int col = c.column;
    if (col < 1 || col > CARD_WIDTH) {
        c.item_first = -1;
        return -1;
    }
    while (col <= CARD_WIDTH && (at_column(col) == ' ' || at_column(col) == ',')) ++col;
    if (col > CARD_WIDTH) {
        c.item_first = -1;
        return -1;
    }
    int end = col;
    while (end <= CARD_WIDTH && at_column(end) != ' ' && at_column(end) != ',') ++end;
    item_words(col, end - 1, words, length);
    item = (c.card.substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(end - col)) + std::string(16, ' ')).substr(0, 16);
    c.item_first = col;
    c.column = end;
    return 0;
}

int read_card_item_in_set(std::vector<std::int32_t>& words, int& length, int q, int r) {
    card_input_state& c = card_input();
    c.width = CARD_WIDTH;
    int col = c.column;
    if (col < 1 || col > CARD_WIDTH) {
        c.item_first = -1;
        return -1;
    }
    if (r >= 1) {
        while (col <= CARD_WIDTH && in_set(at_column(col), q, r)) {
            if (col >= CARD_WIDTH) {
                c.item_first = -1;
                return -1;
            }
            ++col;
        }
        if (col > CARD_WIDTH) {
            c.item_first = -1;
            return -1;
        }
    }
    int end = col;
    while (end <= CARD_WIDTH && !(r >= 1 && in_set(at_column(end), q, r))) ++end;
    item_words(col, end - 1, words, length);
    c.item_first = col;
    c.column = end;
    return 0;
}

int find_card_separator(int column, int q, int r) {
    if (column < 1 || column > CARD_WIDTH) return -1;
    for (int col = column; col <= CARD_WIDTH; ++col)
        if (in_set(at_column(col), q, r)) return col;
    return -1;
}

int skip_card_separators(int column, int q, int r) {
    if (column < 1 || column > CARD_WIDTH) return -1;
    if (r < 1) return column;
    for (int col = column; col <= CARD_WIDTH; ++col)
        if (!in_set(at_column(col), q, r)) return col;
    return -1;
}

int last_nonblank(std::string_view text, int length) {
    for (int k = std::min<int>(length, static_cast<int>(text.size())); k >= 1; --k)
        if (text[static_cast<std::size_t>(k - 1)] != ' ') return k;
    return -1;
}

std::vector<std::int32_t> first_word_to_characters(std::span<const std::int32_t> words, int n) {
    std::string line(CARD_WIDTH, ' ');
    for (int k = 0; k < n && k < 20 && k < static_cast<int>(words.size()); ++k)
        line.replace(static_cast<std::size_t>(4 * k), 4, word_text(words[static_cast<std::size_t>(k)]));
    int used = 0;
    clean_and_left_adjust(line, used);
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos) std::fill(line.begin() + static_cast<std::ptrdiff_t>(blank), line.end(), ' ');
    const int length = blank != std::string::npos ? static_cast<int>(blank) : std::max(used, 0);
    std::vector<std::int32_t> out;
    for (int k = 0; k <= length && k < CARD_WIDTH; ++k) out.push_back(character_word(line[static_cast<std::size_t>(k)]));
    return out;
}

std::vector<std::int32_t> pack_characters(std::span<const std::int32_t> characters, int n) {
    std::string line(CARD_WIDTH, ' ');
    n = std::min<int>({n, CARD_WIDTH, static_cast<int>(characters.size())});
    for (int k = 0; k < n; ++k) line[static_cast<std::size_t>(k)] = word_text(characters[static_cast<std::size_t>(k)])[0];
    std::vector<std::int32_t> out;
    for (int k = 0; k < (n + 3) / 4; ++k) out.push_back(four_character_word(line.substr(static_cast<std::size_t>(4 * k), 4)));
    return out;
}

void capitalise_workspace_name(int position) {
    if (!workspace_room(position, 4, 0)) return;
    std::string name;
    for (int k = 0; k < 4; ++k) name += word_text(ws_word(position + k));
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    for (int k = 0; k < 4; ++k) {
        ws_word(position + k) = four_character_word(name.substr(static_cast<std::size_t>(4 * k), 4));
        card_input().word_buffer[static_cast<std::size_t>(k)] = ws_word(position + k);
    }
}

void buffer_to_workspace(int position, int n) {
    n = std::min<int>(n, static_cast<int>(card_input().word_buffer.size()));
    if (n <= 0 || !workspace_room(position, n, 0)) return;
    for (int k = 0; k < n; ++k) ws_word(position + k) = card_input().word_buffer[static_cast<std::size_t>(k)];
}

void workspace_to_buffer(int position, int n) {
    n = std::min<int>(n, static_cast<int>(card_input().word_buffer.size()));
    if (n <= 0 || !workspace_room(position, n, 0)) return;
    for (int k = 0; k < n; ++k) card_input().word_buffer[static_cast<std::size_t>(k)] = ws_word(position + k);
}

int remove_parentheses(std::string& text, int length) {
    length = std::min<int>(length, static_cast<int>(text.size()));
    std::string kept;
    for (int k = 0; k < length; ++k)
        if (text[static_cast<std::size_t>(k)] != '(' && text[static_cast<std::size_t>(k)] != ')') kept += text[static_cast<std::size_t>(k)];
    const int used = static_cast<int>(kept.size());
    kept.resize(static_cast<std::size_t>(length), ' ');
    text.replace(0, static_cast<std::size_t>(length), kept);
    return used;
}

int number_in_parentheses(std::string_view text, int length, int& value) {
    const std::string_view t = text.substr(0, static_cast<std::size_t>(std::clamp<int>(length, 0, static_cast<int>(text.size()))));
    const std::size_t open = t.rfind('('), close = t.rfind(')');
    std::string field;
    if (open != std::string_view::npos && close != std::string_view::npos && close > open + 1)
        field = std::string(t.substr(open + 1, close - open - 1));
    value = field.empty() ? 0 : static_cast<int>(plain_text_to_real(field));
    return value;
}

void fill_with_zero_digit(int first, int last, std::span<std::int32_t> words) {
    for (int k = std::max(first, 1); k <= last && k <= static_cast<int>(words.size()); ++k)
        words[static_cast<std::size_t>(k - 1)] = character_word('0');
}

void split_decimal(float x, int n, int& integer_part, int& fraction) {
    const double a = std::fabs(static_cast<double>(x));
    integer_part = static_cast<int>(std::floor(a));
    const double scale = std::pow(10.0, n);
    fraction = nint((a - integer_part) * scale);
    if (fraction >= static_cast<int>(scale)) {
        fraction = 0;
        ++integer_part;
    }
}

int scaled_integer(float x, int n, int& value) {
    const double scale = std::pow(10.0, n);
    value = nint(std::fabs(static_cast<double>(x) * scale));
    return static_cast<int>(scale);
}

int rounded_workspace_word(int position) {
    if (position < 1 || position > workspace_limit()) return 0;
    return nint(ws_real(position));
}

void integer_inverse_3x3(std::span<const float, 9> m, std::span<std::int32_t, 9> result) {
    auto e = [&](int i, int j) { return m[static_cast<std::size_t>(i + 3 * j)]; };
    auto& cof = card_input().cofactors;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            cof[static_cast<std::size_t>(i + 3 * j)] = e(i1, j1) * e(i2, j2) - e(i1, j2) * e(i2, j1);
        }
    const float det = e(0, 0) * cof[0] + e(0, 1) * cof[3] + e(0, 2) * cof[6];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            result[static_cast<std::size_t>(i + 3 * j)] =
                det != 0.0f ? static_cast<std::int32_t>(cof[static_cast<std::size_t>(j + 3 * i)] / det) : 0;
}

void remove_first_blank(std::string& text, int& length) {
    length = std::min<int>(length, static_cast<int>(text.size()));
    const std::size_t blank = text.substr(0, static_cast<std::size_t>(std::max(length, 0))).find(' ');
    if (blank == std::string::npos) return;
    text.erase(blank, 1);
    text.insert(static_cast<std::size_t>(length - 1), 1, ' ');
    --length;
}

int collapse_blanks(std::string& text, int& length) {
    clean_and_left_adjust(text, length);
    if (length < 0) return length;
    bool again = true;
    while (again) {
        again = false;
        for (int i = 1; i < length; ++i) {
            if (text[static_cast<std::size_t>(i - 1)] == ' ' && text[static_cast<std::size_t>(i)] == ' ') {
                if (i + 1 <= length - 1) {
                    text.erase(static_cast<std::size_t>(i), 1);
                    text.push_back(' ');
                    --length;
                    again = true;
                } else {
                    length = i - 1;
                }
                break;
            }
        }
    }
    return length;
}

void first_word_length(std::string& text, int& length) {
    clean_and_left_adjust(text, length);
    if (length <= 0) return;
    const std::size_t blank = text.find(' ');
    if (blank != std::string::npos && static_cast<int>(blank) < length) length = static_cast<int>(blank);
}

int read_card_image() {
    card_input_state& c = card_input();
    c.card_words.fill(character_word(' '));
    c.width = CARD_WIDTH;
    std::string line;
    if (c.input == nullptr || !std::getline(*c.input, line)) return -1;
    if (line.size() > 256) line.resize(256);
    last_nonblank_blank_cr(line);
    line.resize(CARD_WIDTH, ' ');
    for (int k = 0; k < CARD_WIDTH; ++k) c.card_words[static_cast<std::size_t>(k)] = character_word(line[static_cast<std::size_t>(k)]);
    std::string lower = line;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    c.card = lower;
    if (lower.compare(0, 2, "##") == 0) return -1;
    for (int k = 0; k < CARD_WIDTH; ++k) c.card_words[static_cast<std::size_t>(k)] = character_word(lower[static_cast<std::size_t>(k)]);
    c.column = 1;
    c.item_first = 1;
    return lower[0] == '#' ? 1 : 0;
}

}  // namespace zarn
