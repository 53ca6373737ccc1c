#include "base/fortran_io.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "base/engine_stop.h"

namespace zarn::fio {

namespace {

std::string stars(int w) {
    return std::string(static_cast<std::size_t>(std::max(w, 0)), '*');
}

// Right-justifies `s` in a field of width w (w == 0: minimal width); a text
// longer than the field gives w stars.
std::string fit(const std::string& s, int w) {
    if (w == 0) return s;
    if (static_cast<int>(s.size()) > w) return stars(w);
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Decimal digits of |v| rounded to `sig` significant digits, and the decimal
// exponent x such that |v| = 0.d1d2... * 10^x. Zero gives all zeros, x = 0.
void significant_digits(double v, int sig, std::string& digits, int& x) {
    v = std::fabs(v);
    if (sig < 1) sig = 1;
    if (v == 0.0 || !std::isfinite(v)) {
        digits.assign(static_cast<std::size_t>(sig), '0');
        x = 0;
        return;
    }
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*e", sig - 1, v);
    digits.clear();
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (std::isdigit(static_cast<unsigned char>(*p))) digits.push_back(*p);
    x = std::atoi(p + 1) + 1;
}

std::string non_finite(double v, int w) {
    std::string s = std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity");
    if (std::isinf(v) && w > 0 && w < static_cast<int>(s.size())) s = v < 0 ? "-Inf" : "Inf";
    return fit(s, w);
}

// Exponent part: "E+dd" by default (or "+ddd" when |x| > 99), "E+" and e digits when e > 0.
bool exponent_text(int x, int e, std::string& out) {
    int ax = std::abs(x);
    char sign = x < 0 ? '-' : '+';
    char buf[32];
    if (e <= 0) {
        if (ax <= 99) {
            std::snprintf(buf, sizeof buf, "E%c%02d", sign, ax);
        } else if (ax <= 999) {
            std::snprintf(buf, sizeof buf, "%c%03d", sign, ax);
        } else {
            return false;
        }
    } else {
        if (e > 9) return false;
        std::snprintf(buf, sizeof buf, "E%c%0*d", sign, e, ax);
        if (static_cast<int>(std::strlen(buf)) > e + 2) return false;
    }
    out = buf;
    return true;
}

std::string e_form(double v, int w, int d, int e, int scale) {
    if (!std::isfinite(v)) return non_finite(v, w);
    if (d < 0) d = 0;
    int sig = scale > 0 ? d + 1 : d + scale;
    if (scale > 0 && scale >= d + 2) return stars(w);
    if (scale <= 0 && sig < 1) return stars(w);
    std::string digits;
    int x;
    significant_digits(v, sig, digits, x);
    std::string mant;
    if (scale > 0) {
        mant = digits.substr(0, static_cast<std::size_t>(scale)) + "." +
               digits.substr(static_cast<std::size_t>(scale));
        x -= scale;
    } else {
        mant = "0." + std::string(static_cast<std::size_t>(-scale), '0') + digits;
        x -= scale;
    }
    if (v == 0.0) x = 0;
    std::string ex;
    if (!exponent_text(x, e, ex)) return stars(w);
    bool neg = std::signbit(v);
    std::string s = (neg ? "-" : "") + mant + ex;
    if (w > 0 && static_cast<int>(s.size()) > w && scale <= 0) {
        // the optional leading zero goes first
        std::size_t z = neg ? 1 : 0;
        if (s[z] == '0') s.erase(z, 1);
    }
    return fit(s, w);
}

std::string f_form(double v, int w, int d, int scale) {
    if (!std::isfinite(v)) return non_finite(v, w);
    if (d < 0) d = 0;
    double x = scale != 0 ? v * std::pow(10.0, scale) : v;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", d, std::fabs(x));
    std::string s = buf;
    if (d == 0) s += ".";
    bool neg = std::signbit(x);
    if (neg) s.insert(0, "-");
    if (w > 0 && static_cast<int>(s.size()) > w) {
        std::size_t z = neg ? 1 : 0;
        if (s.size() > z + 1 && s[z] == '0' && s[z + 1] == '.') s.erase(z, 1);
    }
    if (w == 0 && s.size() >= 2 && s[s.size() - 1] == '.' && d == 0) return s;
    return fit(s, w);
}

std::string g_form(double v, int w, int d, int e, int scale) {
    if (!std::isfinite(v)) return non_finite(v, w);
    int n = e > 0 ? e + 2 : 4;
    if (d <= 0) return e_form(v, w, d, e, scale);
    if (v == 0.0) {
        std::string f = f_form(0.0, w > 0 ? w - n : 0, d - 1, 0);
        return f + std::string(static_cast<std::size_t>(n), ' ');
    }
    std::string digits;
    int x;
    significant_digits(v, d, digits, x);
    if (x >= 0 && x <= d) {
        std::string f = f_form(v, w > 0 ? w - n : 0, d - x, 0);
        if (f.find('*') != std::string::npos) return stars(w);
        return f + std::string(static_cast<std::size_t>(n), ' ');
    }
    return e_form(v, w, d, e, scale);
}

}  // namespace

std::string fmt_i(long long v, int w, int m) {
    std::string digits =
        std::to_string(v < 0 ? -static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v));
    if (m >= 0) {
        if (m == 0 && v == 0)
            digits.clear();
        else if (static_cast<int>(digits.size()) < m)
            digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
    }
    if (v < 0) digits.insert(0, "-");
    return fit(digits, w);
}

std::string fmt_f(double v, int w, int d) {
    return f_form(v, w, d, 0);
}
std::string fmt_e(double v, int w, int d, int e) {
    return e_form(v, w, d, e, 0);
}

std::string fmt_es(double v, int w, int d, int e) {
    if (!std::isfinite(v)) return non_finite(v, w);
    if (d < 0) d = 0;
    std::string digits;
    int x;
    significant_digits(v, d + 1, digits, x);
    std::string mant = digits.substr(0, 1) + "." + digits.substr(1);
    x = (v == 0.0) ? 0 : x - 1;
    std::string ex;
    if (!exponent_text(x, e, ex)) return stars(w);
    bool neg = std::signbit(v);
    return fit((neg ? "-" : "") + mant + ex, w);
}

std::string fmt_g(double v, int w, int d, int e) {
    return g_form(v, w, d, e, 0);
}

std::string fmt_a(std::string_view s, int w) {
    if (w < 0) return std::string(s);
    if (static_cast<int>(s.size()) >= w) return std::string(s.substr(0, static_cast<std::size_t>(w)));
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + std::string(s);
}

std::string fmt_l(bool v, int w) {
    return fit(v ? "T" : "F", std::max(w, 1));
}

std::string fmt_x(int n) {
    return std::string(static_cast<std::size_t>(std::max(n, 0)), ' ');
}

// ---------------------------------------------------------------------------
// Format strings
// ---------------------------------------------------------------------------

namespace {

struct item {
    enum kind { literal, edit, group, slash, colon, skip, tab, tab_left, tab_right, scale_factor };
    kind k = literal;
    int repeat = 1;
    char code = 0;  // I F E S(ES) G A L
    int w = -1, d = -1, e = 0;
    std::string text;
    std::vector<item> children;
};

class format_parser {
public:
    explicit format_parser(std::string_view f) : f_(f) {}

    std::vector<item> parse() {
        skip_blanks();
        if (pos_ >= f_.size() || f_[pos_] != '(') fail("format must start with '('");
        ++pos_;
        auto items = parse_list();
        skip_blanks();
        if (pos_ != f_.size()) fail("text after the closing ')'");
        return items;
    }

private:
    [[noreturn]] void fail(const std::string& why) {
        engine_stop("Bad format \"" + std::string(f_) + "\": " + why);
    }
    void skip_blanks() {
        while (pos_ < f_.size() && (f_[pos_] == ' ' || f_[pos_] == '\t')) ++pos_;
    }
    bool peek_digit() { return pos_ < f_.size() && std::isdigit(static_cast<unsigned char>(f_[pos_])); }
    int number() {
        skip_blanks();
        if (!peek_digit()) fail("number expected");
        int n = 0;
        while (peek_digit()) {
            n = n * 10 + (f_[pos_++] - '0');
            if (n > 100000) fail("number too large");
        }
        return n;
    }
    char upper() { return static_cast<char>(std::toupper(static_cast<unsigned char>(f_[pos_]))); }

    // Parses items up to and including the matching ')'.
    std::vector<item> parse_list() {
        std::vector<item> items;
        for (;;) {
            skip_blanks();
            if (pos_ >= f_.size()) fail("missing ')'");
            char c = f_[pos_];
            if (c == ')') {
                ++pos_;
                return items;
            }
            if (c == ',') {
                ++pos_;
                continue;
            }
            if (c == '/') {
                ++pos_;
                item it;
                it.k = item::slash;
                items.push_back(it);
                continue;
            }
            if (c == ':') {
                ++pos_;
                item it;
                it.k = item::colon;
                items.push_back(it);
                continue;
            }
            if (c == '\'' || c == '"') {
                items.push_back(literal(c));
                continue;
            }
            int rep = -1;
            bool negative = false;
            if (c == '-' || c == '+') {
                negative = c == '-';
                ++pos_;
                rep = number();
            } else if (peek_digit()) {
                rep = number();
            }
            skip_blanks();
            if (pos_ >= f_.size()) fail("unexpected end");
            char u = upper();
            if (u == 'P') {
                ++pos_;
                item it;
                it.k = item::scale_factor;
                it.repeat = negative ? -std::max(rep, 0) : std::max(rep, 0);
                items.push_back(it);
                continue;
            }
            if (negative) fail("sign allowed only before P");
            if (f_[pos_] == '(') {
                ++pos_;
                item it;
                it.k = item::group;
                it.repeat = rep < 0 ? 1 : rep;
                it.children = parse_list();
                items.push_back(it);
                continue;
            }
            if (u == 'X') {
                ++pos_;
                item it;
                it.k = item::skip;
                it.w = rep < 0 ? 1 : rep;
                items.push_back(it);
                continue;
            }
            if (u == '/') continue;
            if (u == 'T') {
                ++pos_;
                item it;
                it.k = item::tab;
                skip_blanks();
                if (pos_ < f_.size() && upper() == 'L') {
                    ++pos_;
                    it.k = item::tab_left;
                } else if (pos_ < f_.size() && upper() == 'R') {
                    ++pos_;
                    it.k = item::tab_right;
                }
                it.w = number();
                items.push_back(it);
                continue;
            }
            item it;
            it.k = item::edit;
            it.repeat = rep < 0 ? 1 : rep;
            ++pos_;
            if (u == 'E' && pos_ < f_.size() && upper() == 'S') {
                ++pos_;
                it.code = 'S';
            } else if (u == 'I' || u == 'F' || u == 'E' || u == 'G' || u == 'A' || u == 'L') {
                it.code = u;
            } else {
                fail(std::string("unknown descriptor '") + f_[pos_ - 1] + "'");
            }
            skip_blanks();
            if (peek_digit()) {
                it.w = number();
                skip_blanks();
                if (pos_ < f_.size() && f_[pos_] == '.') {
                    ++pos_;
                    it.d = number();
                    skip_blanks();
                    if (pos_ < f_.size() && upper() == 'E' &&
                        (it.code == 'E' || it.code == 'S' || it.code == 'G')) {
                        ++pos_;
                        it.e = number();
                    }
                }
            }
            if ((it.code == 'F' || it.code == 'E' || it.code == 'S' || it.code == 'G') &&
                (it.w < 0 || it.d < 0))
                fail("real descriptor needs w.d");
            if ((it.code == 'I' || it.code == 'L') && it.w < 0) fail("descriptor needs a width");
            items.push_back(it);
        }
    }

    item literal(char quote) {
        ++pos_;
        item it;
        it.k = item::literal;
        for (;;) {
            if (pos_ >= f_.size()) fail("unterminated text");
            char c = f_[pos_++];
            if (c == quote) {
                if (pos_ < f_.size() && f_[pos_] == quote) {
                    it.text.push_back(quote);
                    ++pos_;
                    continue;
                }
                break;
            }
            it.text.push_back(c);
        }
        return it;
    }

    std::string_view f_;
    std::size_t pos_ = 0;
};

struct stop_format {};

class format_writer {
public:
    format_writer(std::string_view fmt, const values& vals) : fmt_(fmt), vals_(vals.v) {}

    std::vector<std::string> run(const std::vector<item>& items) {
        // index of the last top-level group, where reversion restarts
        std::size_t restart = 0;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].k == item::group) restart = i;
        try {
            std::size_t start = 0;
            for (;;) {
                std::size_t before = next_;
                for (std::size_t i = start; i < items.size(); ++i) do_item(items[i]);
                if (next_ >= vals_.size()) break;
                if (next_ == before)
                    engine_stop("Bad format \"" + std::string(fmt_) +
                                "\": no data descriptor for the values");
                new_record();
                start = restart;
            }
        } catch (const stop_format&) {
        }
        lines_.push_back(line_);
        return lines_;
    }

private:
    void new_record() {
        lines_.push_back(line_);
        line_.clear();
        pos_ = 0;
    }
    void put(const std::string& s) {
        if (line_.size() < pos_) line_.resize(pos_, ' ');
        if (pos_ + s.size() > line_.size()) line_.resize(pos_ + s.size(), ' ');
        line_.replace(pos_, s.size(), s);
        pos_ += s.size();
    }
    void do_item(const item& it) {
        switch (it.k) {
            case item::literal:
                put(it.text);
                break;
            case item::slash:
                new_record();
                break;
            case item::colon:
                if (next_ >= vals_.size()) throw stop_format{};
                break;
            case item::skip:
                pos_ += static_cast<std::size_t>(it.w);
                break;
            case item::tab:
                pos_ = it.w > 0 ? static_cast<std::size_t>(it.w - 1) : 0;
                break;
            case item::tab_left:
                pos_ = pos_ > static_cast<std::size_t>(it.w) ? pos_ - static_cast<std::size_t>(it.w) : 0;
                break;
            case item::tab_right:
                pos_ += static_cast<std::size_t>(it.w);
                break;
            case item::scale_factor:
                scale_ = it.repeat;
                break;
            case item::group:
                for (int r = 0; r < it.repeat; ++r)
                    for (const auto& c : it.children) do_item(c);
                break;
            case item::edit:
                for (int r = 0; r < it.repeat; ++r) edit(it);
                break;
        }
    }
    [[noreturn]] void wrong_kind(const item& it) {
        engine_stop("Bad format \"" + std::string(fmt_) + "\": value " + std::to_string(next_) +
                    " does not suit descriptor " +
                    (it.code == 'S' ? std::string("ES") : std::string(1, it.code)));
    }
    void edit(const item& it) {
        if (next_ >= vals_.size()) throw stop_format{};
        const value& v = vals_[next_++];
        double real = 0.0;
        bool is_real = false;
        if (std::holds_alternative<double>(v)) {
            real = std::get<double>(v);
            is_real = true;
        } else if (std::holds_alternative<float>(v)) {
            real = std::get<float>(v);
            is_real = true;
        }
        switch (it.code) {
            case 'I':
                if (!std::holds_alternative<long long>(v)) wrong_kind(it);
                put(fmt_i(std::get<long long>(v), it.w, it.d));
                break;
            case 'F':
                if (!is_real) wrong_kind(it);
                put(f_form(real, it.w, it.d, scale_));
                break;
            case 'E':
                if (!is_real) wrong_kind(it);
                put(e_form(real, it.w, it.d, it.e, scale_));
                break;
            case 'S':
                if (!is_real) wrong_kind(it);
                put(fmt_es(real, it.w, it.d, it.e));
                break;
            case 'G':
                if (is_real)
                    put(g_form(real, it.w, it.d, it.e, scale_));
                else if (std::holds_alternative<long long>(v))
                    put(fmt_i(std::get<long long>(v), it.w));
                else if (std::holds_alternative<std::string>(v))
                    put(fmt_a(std::get<std::string>(v), it.w));
                else
                    put(fmt_l(std::get<bool>(v), it.w));
                break;
            case 'A':
                if (!std::holds_alternative<std::string>(v)) wrong_kind(it);
                put(fmt_a(std::get<std::string>(v), it.w));
                break;
            case 'L':
                if (!std::holds_alternative<bool>(v)) wrong_kind(it);
                put(fmt_l(std::get<bool>(v), it.w));
                break;
        }
    }

    std::string_view fmt_;
    const std::vector<value>& vals_;
    std::size_t next_ = 0;
    int scale_ = 0;
    std::string line_;
    std::size_t pos_ = 0;
    std::vector<std::string> lines_;
};

}  // namespace

std::vector<std::string> format_lines(std::string_view format, const values& vals) {
    auto items = format_parser(format).parse();
    return format_writer(format, vals).run(items);
}

std::string format(std::string_view format, const values& vals) {
    auto lines = format_lines(format, vals);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// ---------------------------------------------------------------------------
// List-directed output
// ---------------------------------------------------------------------------

namespace {

// The list-directed layout: single precision with 9 significant digits in a field of
// 17 (fixed form right-justified in 13, then 4 blanks), double precision with
// 17 digits in 26 (21 + 5); outside 0.1 <= |v| < 10^sig the ES form fills the field.
std::string list_real(double v, int sig) {
    const int fixed_width = sig == 9 ? 13 : 21;
    const int tail = sig == 9 ? 4 : 5;
    if (!std::isfinite(v)) return fit(non_finite(v, 0), fixed_width + tail);
    std::string digits;
    int x;
    significant_digits(v, sig, digits, x);
    if (v != 0.0 && (x < 0 || x > sig)) return fit(fmt_es(v, 0, sig - 1), fixed_width + tail);
    std::string f = f_form(v, 0, v == 0.0 ? sig - 1 : sig - x, 0);
    return fit(f, fixed_width) + std::string(static_cast<std::size_t>(tail), ' ');
}

}  // namespace

std::string list_directed(const values& vals) {
    // numeric fields carry their own leading blanks; a text or logical gets
    // one blank at the start of the record and after a number
    std::string out;
    bool first = true;
    bool prev_text = false;
    for (const auto& v : vals.v) {
        if (std::holds_alternative<std::string>(v)) {
            if (first || !prev_text) out += ' ';
            out += std::get<std::string>(v);
            prev_text = true;
        } else if (std::holds_alternative<long long>(v)) {
            long long i = std::get<long long>(v);
            bool wide = i > 2147483647LL || i < -2147483648LL;
            out += fmt_i(i, wide ? 21 : 12);
            prev_text = false;
        } else if (std::holds_alternative<float>(v)) {
            out += list_real(std::get<float>(v), 9);
            prev_text = false;
        } else if (std::holds_alternative<double>(v)) {
            out += list_real(std::get<double>(v), 17);
            prev_text = false;
        } else {
            out += ' ';
            out += std::get<bool>(v) ? "T" : "F";
            prev_text = false;
        }
        first = false;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Units
// ---------------------------------------------------------------------------

namespace {

struct unit_record {
    std::FILE* file = nullptr;
    std::filesystem::path path;
    std::string failure;  // why a write failed; empty while every write succeeded
};

std::map<int, unit_record>& units() {
    static std::map<int, unit_record> u;
    return u;
}

std::FILE* stream_of(int unit) {
    auto& u = units();
    auto it = u.find(unit);
    if (it != u.end()) return it->second.file;
    if (unit == 6 || unit == console_unit) return stdout;
    if (unit == 0) return stderr;
    return nullptr;
}

unit_record* record_of(int unit) {
    auto it = units().find(unit);
    return it == units().end() ? nullptr : &it->second;
}

void note_failure(int unit) {
    if (unit_record* r = record_of(unit); r && r->failure.empty())
        r->failure = "Cannot write file " + r->path.string() + ": " + std::strerror(errno);
}

}  // namespace

bool open_unit(int unit, const std::filesystem::path& path, open_mode mode, std::string* message) {
    close_unit(unit);
    if (mode == open_mode::old && !std::filesystem::exists(path)) {
        if (message) *message = "File " + path.string() + " does not exist";
        return false;
    }
    const char* m = mode == open_mode::append ? "a" : (mode == open_mode::old ? "r+" : "w");
    std::FILE* f = std::fopen(path.c_str(), m);
    if (!f) {
        if (message) *message = "Cannot open file " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    units()[unit] = unit_record{f, path, {}};
    return true;
}

bool close_unit(int unit) {
    auto& u = units();
    auto it = u.find(unit);
    if (it == u.end()) return true;
    bool ok = it->second.failure.empty();
    if (std::fclose(it->second.file) != 0) ok = false;
    u.erase(it);
    return ok;
}

bool unit_write_failed(int unit, std::string* reason) {
    const unit_record* r = record_of(unit);
    if (!r || r->failure.empty()) return false;
    if (reason) *reason = r->failure;
    return true;
}

bool unit_is_open(int unit) {
    return stream_of(unit) != nullptr;
}

std::filesystem::path unit_path(int unit) {
    auto it = units().find(unit);
    return it == units().end() ? std::filesystem::path() : it->second.path;
}

int free_unit() {
    int n = 10;
    while (units().count(n)) ++n;
    return n;
}

void write_text(int unit, std::string_view text) {
    std::FILE* f = stream_of(unit);
    if (!f) return;
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) note_failure(unit);
}

void write_line(int unit, std::string_view line) {
    std::FILE* f = stream_of(unit);
    if (!f) return;
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fputc('\n', f) == EOF)
        note_failure(unit);
}

void flush_unit(int unit) {
    if (std::FILE* f = stream_of(unit); f && std::fflush(f) != 0) note_failure(unit);
}

void close_all_units() {
    auto& u = units();
    for (auto& [n, r] : u) std::fclose(r.file);
    u.clear();
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Sequential binary records
// ---------------------------------------------------------------------------

namespace {

void put_le32(std::string& b, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((x >> (8 * i)) & 0xff));
}

std::uint32_t get_le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

template <typename T>
void append_raw(std::string& b, const T& x) {
    // the files are little-endian, as is every machine this builds on
    static_assert(std::endian::native == std::endian::little);
    b.append(reinterpret_cast<const char*>(&x), sizeof x);
}

}  // namespace

record_writer::~record_writer() {
    close();
}

bool record_writer::open(const std::filesystem::path& path) {
    close();
    path_ = path;
    error_.clear();
    failed_ = false;
    buffer_.clear();
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) {
        error_ = "Cannot open file " + path.string() + " for writing";
        failed_ = true;
        return false;
    }
    return true;
}

bool record_writer::is_open() const {
    return out_.is_open();
}

record_writer& record_writer::put(std::int32_t x) {
    append_raw(buffer_, x);
    return *this;
}
record_writer& record_writer::put(float x) {
    append_raw(buffer_, x);
    return *this;
}
record_writer& record_writer::put(double x) {
    append_raw(buffer_, x);
    return *this;
}
record_writer& record_writer::put(bool x) {
    return put(static_cast<std::int32_t>(x ? -1 : 0));
}
record_writer& record_writer::put(std::span<const std::int32_t> xs) {
    return put_bytes(xs.data(), xs.size_bytes());
}
record_writer& record_writer::put(std::span<const float> xs) {
    return put_bytes(xs.data(), xs.size_bytes());
}
record_writer& record_writer::put(std::span<const double> xs) {
    return put_bytes(xs.data(), xs.size_bytes());
}

record_writer& record_writer::put_text(std::string_view s, std::size_t width) {
    std::string t(s.substr(0, std::min(s.size(), width)));
    t.resize(width, ' ');
    buffer_ += t;
    return *this;
}

record_writer& record_writer::put_bytes(const void* data, std::size_t n) {
    if (n) buffer_.append(static_cast<const char*>(data), n);
    return *this;
}

bool record_writer::end_record() {
    if (!out_.is_open()) {
        if (error_.empty()) error_ = "Record written to a file that is not open";
        failed_ = true;
        buffer_.clear();
        return false;
    }
    if (buffer_.size() > 0x7fffffffu) {
        error_ = "Record too long for " + path_.string();
        failed_ = true;
        buffer_.clear();
        return false;
    }
    std::string frame;
    put_le32(frame, static_cast<std::uint32_t>(buffer_.size()));
    out_.write(frame.data(), 4);
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    out_.write(frame.data(), 4);
    buffer_.clear();
    if (!out_) {
        error_ = "Error writing file " + path_.string();
        failed_ = true;
        return false;
    }
    return true;
}

bool record_writer::close() {
    if (!out_.is_open()) return !failed_;
    out_.flush();
    if (!out_) {
        error_ = "Error writing file " + path_.string();
        failed_ = true;
    }
    out_.close();
    if (out_.fail() && !failed_) {
        error_ = "Error closing file " + path_.string();
        failed_ = true;
    }
    return !failed_;
}

bool record_reader::open(const std::filesystem::path& path) {
    in_.close();
    in_.clear();
    path_ = path;
    error_.clear();
    record_.clear();
    pos_ = 0;
    std::error_code ec;
    file_size_ = std::filesystem::file_size(path, ec);
    if (ec) {
        error_ = "Cannot open file " + path.string();
        return false;
    }
    in_.open(path, std::ios::binary);
    if (!in_) {
        error_ = "Cannot open file " + path.string();
        return false;
    }
    return true;
}

bool record_reader::is_open() const {
    return in_.is_open();
}

bool record_reader::at_end_of_file() {
    if (!in_.is_open()) return true;
    return in_.peek() == std::char_traits<char>::eof();
}

bool record_reader::next_record() {
    record_.clear();
    pos_ = 0;
    error_.clear();
    if (!in_.is_open()) {
        error_ = "File not open";
        return false;
    }
    unsigned char head[4];
    in_.read(reinterpret_cast<char*>(head), 4);
    if (in_.gcount() == 0) return false;  // clean end of file
    if (in_.gcount() != 4) {
        error_ = "Truncated record header in " + path_.string();
        return false;
    }
    std::uint32_t n = get_le32(head);
    auto here = static_cast<std::uintmax_t>(in_.tellg());
    if (n > 0x7fffffffu || here + n + 4 > file_size_) {
        error_ = "Broken or truncated record in " + path_.string();
        return false;
    }
    record_.resize(n);
    in_.read(record_.data(), n);
    unsigned char tail[4];
    in_.read(reinterpret_cast<char*>(tail), 4);
    if (!in_ || get_le32(tail) != n) {
        error_ = "Broken record frame in " + path_.string();
        record_.clear();
        return false;
    }
    return true;
}

std::size_t record_reader::remaining() const {
    return record_.size() - pos_;
}
std::size_t record_reader::record_length() const {
    return record_.size();
}

bool record_reader::get_bytes(void* data, std::size_t n) {
    if (n > remaining()) {
        error_ = "Record too short in " + path_.string();
        return false;
    }
    if (n) std::memcpy(data, record_.data() + pos_, n);
    pos_ += n;
    return true;
}

bool record_reader::get(std::int32_t& x) {
    return get_bytes(&x, sizeof x);
}
bool record_reader::get(float& x) {
    return get_bytes(&x, sizeof x);
}
bool record_reader::get(double& x) {
    return get_bytes(&x, sizeof x);
}
bool record_reader::get(bool& x) {
    std::int32_t i;
    if (!get(i)) return false;
    x = (i & 1) != 0;
    return true;
}
bool record_reader::get(std::span<std::int32_t> xs) {
    return get_bytes(xs.data(), xs.size_bytes());
}
bool record_reader::get(std::span<float> xs) {
    return get_bytes(xs.data(), xs.size_bytes());
}
bool record_reader::get(std::span<double> xs) {
    return get_bytes(xs.data(), xs.size_bytes());
}

bool record_reader::get_text(std::string& s, std::size_t width) {
    if (width > remaining()) {
        error_ = "Record too short in " + path_.string();
        return false;
    }
    s.assign(record_.data() + pos_, width);
    pos_ += width;
    return true;
}

// ---------------------------------------------------------------------------
// Direct-access files
// ---------------------------------------------------------------------------

direct_file::~direct_file() {
    close();
}

bool direct_file::open(const std::filesystem::path& path, std::size_t record_length, bool replace) {
    close();
    error_.clear();
    path_ = path;
    record_length_ = record_length;
    if (record_length == 0) {
        error_ = "Record length 0 for " + path.string();
        return false;
    }
    if (!replace) file_ = std::fopen(path.c_str(), "r+b");
    if (!file_) file_ = std::fopen(path.c_str(), "w+b");
    if (!file_) {
        error_ = "Cannot open file " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool direct_file::is_open() const {
    return file_ != nullptr;
}

void direct_file::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool direct_file::write_record(long n, const void* data, std::size_t bytes) {
    if (!file_ || n < 1 || bytes > record_length_) {
        error_ = "Cannot write record " + std::to_string(n) + " of " + path_.string();
        return false;
    }
    std::string rec(record_length_, '\0');
    if (bytes) std::memcpy(rec.data(), data, bytes);
    if (std::fseek(file_, static_cast<long>((n - 1) * static_cast<long>(record_length_)), SEEK_SET) != 0 ||
        std::fwrite(rec.data(), 1, rec.size(), file_) != rec.size()) {
        error_ = "Error writing record " + std::to_string(n) + " of " + path_.string();
        return false;
    }
    return true;
}

bool direct_file::read_record(long n, void* data, std::size_t bytes) {
    if (!file_ || n < 1 || bytes > record_length_ || n > record_count()) {
        error_ = "Record " + std::to_string(n) + " of " + path_.string() + " does not exist";
        return false;
    }
    if (std::fseek(file_, static_cast<long>((n - 1) * static_cast<long>(record_length_)), SEEK_SET) != 0 ||
        std::fread(data, 1, bytes, file_) != bytes) {
        error_ = "Error reading record " + std::to_string(n) + " of " + path_.string();
        return false;
    }
    return true;
}

long direct_file::record_count() {
    if (!file_) return 0;
    std::fflush(file_);
    if (std::fseek(file_, 0, SEEK_END) != 0) return 0;
    long size = std::ftell(file_);
    return size < 0 ? 0 : size / static_cast<long>(record_length_);
}

}  // namespace zarn::fio
