#include "base/getnum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/text_common.h"
#include "base/words.h"

namespace zarn {

using text_detail::is_digit_char;
using text_detail::nonblank_length;

getnum_state& getnum_module() {
    static getnum_state state;
    return state;
}

void getnum_reset() {
    getnum_module().getnum_status = 0;
    getnum_module().getnum_message.clear();
}

namespace {

enum class word_result { ok, not_a_number, limits };

// Integer power of ten in single precision.
float power_of_ten(int e) {
    float p = 1.0f;
    int m = e < 0 ? -e : e;
    for (int i = 0; i < m && p != 0.0f && std::isfinite(p); ++i) p *= 10.0f;
    return e < 0 ? 1.0f / p : p;
}

// Converts one upper-cased word of a GETNUM line: the mantissa digits are
// weighted from the decimal point, an exponent may follow E.
word_result convert_word(const std::string& w, float& value, int& ivalue) {
    for (char c : w) {
        if (!(is_digit_char(c) || c == '.' || c == '-' || c == '+' || c == 'E'))
            return word_result::not_a_number;
    }
    const int len = static_cast<int>(w.size());
    const bool negative = w[0] == '-';
    // A leading sign of either kind is skipped; data files write "+5".
    const int ms = (w[0] == '-' || w[0] == '+') ? 1 : 0;
    const std::size_t epos = w.find('E');
    const int me = epos == std::string::npos ? len : static_cast<int>(epos);  // mantissa end (exclusive)
    const std::size_t ppos = w.find('.');
    int k;
    if (ppos != std::string::npos && static_cast<int>(ppos) < me && static_cast<int>(ppos) >= ms)
        k = static_cast<int>(ppos) - ms;
    else
        k = me - ms;
    int weight = k - 1;
    float sum = 0.0f;
    long long ipart = 0;
    for (int i = ms; i < me; ++i) {
        char c = w[i];
        if (c == '.') continue;
        if (!is_digit_char(c)) return word_result::limits;
        int d = c - '0';
        sum += static_cast<float>(d) * std::pow(10.0f, static_cast<float>(weight));
        if (weight >= 0 && ipart < 1000000000000LL) ipart = ipart * 10 + d;
        --weight;
    }
    int exponent = 0;
    bool negative_exponent = false;
    if (epos != std::string::npos) {
        int i = me + 1;
        if (i < len && (w[i] == '-' || w[i] == '+')) {
            negative_exponent = w[i] == '-';
            ++i;
        }
        for (; i < len; ++i) {
            if (!is_digit_char(w[i])) return word_result::limits;
            if (exponent < 100000) exponent = exponent * 10 + (w[i] - '0');
        }
    }
    float v = negative ? -sum : sum;
    v = negative_exponent ? v / power_of_ten(exponent) : v * power_of_ten(exponent);
    // A number beyond single precision is refused like any word that is no number.
    if (!std::isfinite(v)) return word_result::limits;
    value = v;
    ipart = std::min<long long>(ipart, 2147483647LL);
    ivalue = static_cast<int>(negative ? -ipart : ipart);
    return word_result::ok;
}

void set_failure(word_result r) {
    getnum_module().getnum_status = -1;
    getnum_module().getnum_message =
        r == word_result::not_a_number ? GETNUM_MSG_NOT_NUMBER : GETNUM_MSG_LIMITS;
}

// Runs the GETNUM reading over a text, handing each number to `take`, which
// returns false to stop without error.
template <typename Take>
void read_getnum_words(std::string_view text, Take take) {
    getnum_reset();
    std::string work(text);
    const int t = nonblank_length(work);
    for (int i = 0; i < t; ++i) work[i] = text_detail::upper(work[i]);
    // The words are the runs of non-blank characters, taken in one pass: a
    // line of thousands of counts is not shifted again for every word.
    std::size_t from = 0;
    while (true) {
        from = work.find_first_not_of(' ', from);
        if (from == std::string::npos) return;
        std::size_t to = work.find(' ', from);
        if (to == std::string::npos) to = work.size();
        const std::string w = work.substr(from, to - from);
        from = to;
        float v = 0.0f;
        int iv = 0;
        word_result r = convert_word(w, v, iv);
        if (r != word_result::ok) {
            set_failure(r);
            return;
        }
        if (!take(v, iv)) return;
    }
}

bool is_white(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// The token reader shared by the column and keyword readers, from the
// 0-based index `from`; `column` follows each character looked at (1-based).
std::string read_token(std::string_view text, int from, int& column) {
    const int t = nonblank_length(text);
    std::string token;
    for (int i = from; i < t; ++i) {
        char c = text[i];
        if (token.empty() && is_white(c)) {
            column = i + 1;
            continue;
        }
        if (is_digit_char(c) || c == '.' || (c == '-' && token.empty())) {
            token.push_back(c);
            column = i + 1;
            continue;
        }
        break;
    }
    return token;
}

}  // namespace

void GETNUM(std::string_view text, std::span<float> values, std::span<int> ivalues, int& count) {
    count = 0;
    std::fill(values.begin(), values.end(), 0.0f);
    std::fill(ivalues.begin(), ivalues.end(), 0);
    read_getnum_words(text, [&](float v, int iv) {
        if (count >= static_cast<int>(values.size())) return false;
        values[count] = v;
        if (count < static_cast<int>(ivalues.size())) ivalues[count] = iv;
        ++count;
        return true;
    });
}

void GETNUM(std::string_view text, std::span<float> values, int& count) {
    GETNUM(text, values, {}, count);
}

void getnum_to_arrays(std::string_view text, std::vector<float>* values, std::vector<int>* ivalues,
                      int& count, int chunk) {
    count = 0;
    if (chunk < 1) chunk = 1;
    if (values && values->empty()) values->assign(static_cast<std::size_t>(chunk), 0.0f);
    if (ivalues && ivalues->empty()) ivalues->assign(static_cast<std::size_t>(chunk), 0);
    read_getnum_words(text, [&](float v, int iv) {
        ++count;
        const auto need = static_cast<std::size_t>(count);
        if (values) {
            if (values->size() < need) values->resize(values->size() + static_cast<std::size_t>(chunk), 0.0f);
            (*values)[need - 1] = v;
        }
        if (ivalues) {
            if (ivalues->size() < need) ivalues->resize(ivalues->size() + static_cast<std::size_t>(chunk), 0);
            (*ivalues)[need - 1] = iv;
        }
        return true;
    });
}

bool getnum_first_value(std::string_view text, float& value, const float* lower_bound) {
    bool have = false;
    float first = 0.0f;
    read_getnum_words(text, [&](float v, int) {
        if (!have) first = v;
        have = true;
        return true;
    });
    if (!have) return true;
    if (lower_bound && first < *lower_bound) return true;
    value = first;
    return false;
}

int text_to_real(std::string_view text, float& value, int* end_position) {
    value = 0.0f;
    int state = 1;
    float mantissa = 0.0f, fraction_divisor = 1.0f, sign = 1.0f;
    int exponent = 0, exponent_sign = 1, exponent_divisor = 1;
    const int t = nonblank_length(text);
    const int last = std::max(t, std::min<int>(1, static_cast<int>(text.size())));
    int consumed = t;
    bool stopped = false;
    for (int i = 0; i < last && !stopped; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            if (state == 6 || state == 7) {
                consumed = i;
                stopped = true;
            } else if (state != 1 && state != 2) {
                state = 11;
            }
        } else if (c == ',' || c == ';') {
            if (state != 1) {
                state = 12;
                consumed = i + 1;
                stopped = true;
            }
        } else if (c == '-' || c == '+') {
            if (state == 1) {
                state = 2;
                if (c == '-') sign = -1.0f;
            } else if (state == 6) {
                state = 7;
                if (c == '-') exponent_sign = -1;
            } else {
                consumed = i;
                stopped = true;
            }
        } else if (c == '.') {
            if (state >= 1 && state <= 3) {
                state = 4;
            } else if (state >= 6 && state <= 8) {
                state = 9;
            } else {
                consumed = i;
                stopped = true;
            }
        } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
            if (state >= 1 && state <= 5) {
                state = 6;
            } else {
                consumed = i;
                stopped = true;
            }
        } else if (is_digit_char(c)) {
            if (state == 11 || state == 12) {
                consumed = i;
                stopped = true;
                continue;
            }
            if (state == 1 || state == 2)
                state = 3;
            else if (state == 4)
                state = 5;
            else if (state == 6 || state == 7)
                state = 8;
            else if (state == 9)
                state = 10;
            const int d = c - '0';
            if (state == 3) {
                mantissa = mantissa * 10.0f + static_cast<float>(d);
            } else if (state == 5) {
                mantissa = mantissa * 10.0f + static_cast<float>(d);
                fraction_divisor *= 10.0f;
            } else if (state == 8 || state == 10) {
                // The exponent saturates far beyond the single-precision range.
                if (exponent < 100000) {
                    exponent = exponent * 10 + d;
                    if (state == 10) exponent_divisor *= 10;
                }
            }
        } else {
            consumed = i;
            stopped = true;
        }
    }
    if (end_position) *end_position = consumed;
    if (state == 1 || state == 2 || state == 6 || state == 7) return state;
    float factor = 1.0f;
    if (exponent != 0) {
        if (exponent_divisor == 1)
            factor = power_of_ten(exponent_sign * exponent);
        else
            factor = std::pow(
                10.0f, static_cast<float>(exponent_sign * exponent) / static_cast<float>(exponent_divisor));
    }
    const float v = sign * mantissa * factor / fraction_divisor;
    // A number beyond single precision fails in the state where it was read.
    if (!std::isfinite(v)) return state;
    value = v;
    return 0;
}

void read_reals_at_word_positions(std::string_view line, std::span<const int> positions,
                                  std::span<float> values, int& status) {
    std::fill(values.begin(), values.end(), 0.0f);
    status = 0;
    if (positions.empty()) return;
    std::string work(line.substr(0, static_cast<std::size_t>(nonblank_length(line))));
    std::size_t i = 0;
    int number = 0;
    while (true) {
        std::string w;
        split_first_word_alloc(work, &w);
        if (nonblank_length(w) == 0) {
            status = -1;
            return;
        }
        ++number;
        if (number != positions[i]) continue;
        float v = 0.0f;
        int s = text_to_real(w, v);
        if (i < values.size()) values[i] = v;
        if (s != 0) {
            status = static_cast<int>(i) + 1;
            return;
        }
        status = 0;
        if (i + 1 == positions.size()) return;
        ++i;
    }
}

void read_real_fields(std::span<const std::string> fields, int n, std::string_view pattern,
                      std::span<float> values, int& status) {
    status = 0;
    const int last = std::min({n, nonblank_length(pattern), static_cast<int>(fields.size())});
    std::size_t next = 0;
    for (int h = 0; h < last; ++h) {
        if (pattern[h] != 'R') continue;
        float v = 0.0f;
        int s = text_to_real(fields[h], v);
        if (s != 0) {
            status = s;
            return;
        }
        if (next < values.size()) values[next] = v;
        ++next;
        status = 0;
    }
}

namespace {

void read_token_value(std::string_view text, int from, int& column, float* value, int* ivalue, int& status) {
    std::string token = read_token(text, from, column);
    if (token.empty()) {
        status = 2;
        return;
    }
    if (value) status = text_to_real(token, *value);
    if (ivalue) read_int_token(token, *ivalue, status);
}

}  // namespace

void read_real_after_column(std::string_view text, int& column, float* value, int* ivalue, int& status) {
    if (value) *value = 0.0f;
    if (ivalue) *ivalue = 0;
    status = 0;
    if (nonblank_length(text) < column) {
        status = 1;
        return;
    }
    read_token_value(text, std::max(column, 0), column, value, ivalue, status);
}

namespace {

void read_after_keyword(std::string_view line, std::string_view keyword, float* value, int* ivalue,
                        int& status) {
    std::string_view key = keyword.substr(0, static_cast<std::size_t>(nonblank_length(keyword)));
    std::size_t p = key.empty() ? std::string_view::npos : line.find(key);
    if (p == std::string_view::npos) {
        status = 2;
        return;
    }
    if (value) *value = 0.0f;
    if (ivalue) *ivalue = 0;
    status = 0;
    int column = static_cast<int>(p + key.size());
    read_token_value(line, column, column, value, ivalue, status);
}

}  // namespace

void read_real_after_keyword(std::string_view line, std::string_view keyword, float* value, int& status) {
    read_after_keyword(line, keyword, value, nullptr, status);
}

void read_int_after_keyword(std::string_view line, std::string_view keyword, int* ivalue, int& status) {
    read_after_keyword(line, keyword, nullptr, ivalue, status);
}

void text_to_int(std::string_view text, int& ivalue, int& status, int* end_position) {
    status = 0;
    ivalue = 0;
    if (end_position) *end_position = 0;
    const int t = nonblank_length(text);
    if (t == 0) {
        status = 1;
        return;
    }
    int sign = 1;
    bool have_sign = false;
    long long v = 0;
    int digits = 0;
    for (int i = 0; i < t; ++i) {
        const char c = text[i];
        if (is_digit_char(c)) {
            if (v < 10000000000LL) v = v * 10 + (c - '0');
            ++digits;
            if (end_position) *end_position = i + 1;
            continue;
        }
        if (digits > 0) break;  // the first non-digit after the digits ends the number
        if (c == ' ') continue;
        if ((c == '+' || c == '-') && !have_sign) {
            have_sign = true;
            if (c == '-') sign = -1;
            continue;
        }
        status = 1;
        if (end_position) *end_position = 0;
        return;
    }
    if (digits == 0) {
        status = 1;
        return;
    }
    v = std::min<long long>(v, 2147483647LL);
    ivalue = static_cast<int>(sign * v);
}

void read_int_token(std::string_view text, int& ivalue, int& status) {
    text_to_int(text, ivalue, status);
}

int text_to_fraction(std::string_view text, float& value) {
    const int t = nonblank_length(text);
    if (t == 0) return 1;
    int s;
    if (text[t - 1] == '%') {
        std::string_view before = text.substr(0, static_cast<std::size_t>(t - 1));
        if (nonblank_length(before) == 0) return 1;
        s = text_to_real(before, value);
        if (s != 0) return s;
        value /= 100.0f;
    } else {
        s = text_to_real(text.substr(0, static_cast<std::size_t>(t)), value);
        if (s != 0) return s;
    }
    return (value > 1.0f || value < 0.0f) ? 2 : 0;
}

void digit_value(char c, int& value) {
    if (is_digit_char(c))
        value = c - '0';
    else if (c == ' ')
        value = 0;
    else
        value = -1;
}

}  // namespace zarn
