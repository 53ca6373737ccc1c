// Symmetry-operator texts ("-x+1/2, y, -z"), the limit words of the
// asymmetric-unit and Cheshire-cell descriptions, and the permissible origin
// shifts and polar axes of a group.
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "base/fortran_io.h"
#include "crystal/spginfom.h"
#include "crystal/spginfom_internal.h"

namespace zarn {

using namespace spg_detail;

namespace {

symop_matrix fresh_matrix() {
    symop_matrix m{};
    m[3][3] = 1.0f;
    return m;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading operator texts
// ---------------------------------------------------------------------------

void parse_symop_text(std::string_view text, int start, int& index, std::vector<symop_matrix>& matrices,
                      int& errors) {
    int skipped = 0;
    bool incomplete = false;
    int current = index;  // 1-based matrix being filled
    int last_complete = index - 1;
    int component = 0;  // 0-based row of the image
    bool started = false;
    bool component_empty = true;
    symop_matrix m = fresh_matrix();

    float sign = 1.0f, value = 0.0f, numerator = 0.0f;
    int column = 3;  // translation
    bool fraction = false, decimal = false;
    int denominator = 0, decimal_place = 0;

    auto reset_term = [&]() {
        column = 3;
        value = 0.0f;
        fraction = decimal = false;
        denominator = 0;
        decimal_place = 0;
    };
    auto store = [&]() {
        if (value != 0.0f) m[component][column] = value;
    };
    auto finish_component = [&]() {
        store();
        reset_term();
        sign = 1.0f;
        ++component;
        component_empty = true;
        if (component == 3) {
            if (current >= 1) {
                if (static_cast<int>(matrices.size()) < current) matrices.resize(current, fresh_matrix());
                matrices[current - 1] = m;
            }
            last_complete = current;
            ++current;
            m = fresh_matrix();
            component = 0;
            started = false;
        }
    };

    const std::size_t first = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
    for (std::size_t p = first; p < text.size(); ++p) {
        const char c = text[p];
        if (c == ' ' || c == '\t') continue;
        started = true;
        if (c == ',' || c == '*') {
            finish_component();
            continue;
        }
        component_empty = false;
        const char lc = lower(c);
        if (lc == 'x' || lc == 'y' || lc == 'z') {
            column = lc - 'x';
            if (value == 0.0f) value = sign;
        } else if (c == '+' || c == '-') {
            store();
            reset_term();
            sign = (c == '+') ? 1.0f : -1.0f;
        } else if (c == '/') {
            // The whole integer after the slash is the denominator (12 means twelve).
            fraction = true;
            numerator = value;
            denominator = 0;
        } else if (c == '.') {
            decimal = true;
            decimal_place = 0;
        } else if (c >= '0' && c <= '9') {
            const int d = c - '0';
            if (fraction) {
                if (denominator < 100000)
                    denominator = 10 * denominator + d;  // longer digit runs are no fraction
                if (denominator != 0) value = numerator / static_cast<float>(denominator);
            } else if (decimal) {
                ++decimal_place;
                value += sign * static_cast<float>(d) / std::pow(10.0f, static_cast<float>(decimal_place));
            } else {
                value = 10.0f * value + sign * static_cast<float>(d);
            }
        } else {
            ++skipped;
        }
    }
    // End of text: the current value is stored as at a comma.
    if (started) {
        if (component == 2 && !component_empty) {
            finish_component();
        } else {
            incomplete = true;
            if (current >= 1) {
                store();
                if (static_cast<int>(matrices.size()) < current) matrices.resize(current, fresh_matrix());
                matrices[current - 1] = m;
            }
        }
    }
    index = last_complete;
    errors = (skipped > 0 ? skipped + 1 : 0) + (incomplete ? 1 : 0);
}

void symop_from_text(std::string_view text, SYMOP_TYPE& op) {
    std::vector<symop_matrix> ms(1, fresh_matrix());
    int index = 1, errors = 0;
    parse_symop_text(text, 1, index, ms, errors);
    const symop_matrix& m = ms[0];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) op.rotation[i][j] = static_cast<std::int32_t>(std::lround(m[i][j]));
        op.translation[i] = frac_of(m[i][3]);
    }
}

// ---------------------------------------------------------------------------
// Writing operator texts
// ---------------------------------------------------------------------------

namespace {

// Text of a translation component. Multiples of 1/24 are written as their
// reduced fraction, which covers sixths, quarters and thirds as well as the
// eighths of the diamond-glide groups (0.125 must read "1/8", not "1/6").
std::string translation_text(float t) {
    const float a = std::fabs(t);
    const long n24 = std::lround(24.0f * a);
    if (n24 > 0 && n24 < 24 && std::fabs(24.0f * a - static_cast<float>(n24)) < 1e-3f) {
        const long g = std::gcd(n24, 24L);
        return std::to_string(n24 / g) + "/" + std::to_string(24 / g);
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(a));
    std::string s(buf);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

std::string symop_to_text(const SYMOP_TYPE& op, std::size_t width) {
    std::string all;
    for (int i = 0; i < 3; ++i) {
        std::string comp;
        bool has_term = false;
        for (int j = 0; j < 3; ++j) {
            const int v = op.rotation[i][j];
            if (v == 0) continue;
            if (v < 0)
                comp += '-';
            else if (has_term)
                comp += '+';
            const int av = std::abs(v);
            if (av != 1) comp += std::to_string(av);
            comp += static_cast<char>('x' + j);
            has_term = true;
        }
        const float t = op.translation[i];
        if (t != 0.0f) {
            if (has_term) comp += '+';
            comp += translation_text(t);
            has_term = true;
        }
        if (!has_term) comp = "0";
        if (i > 0) all += ',';
        all += comp;
    }
    all = to_lower_text(all);
    // one blank after the first and after the last comma
    const auto c1 = all.find(',');
    all.insert(c1 + 1, " ");
    const auto c2 = all.rfind(',');
    all.insert(c2 + 1, " ");
    if (all.size() > width) {
        fio::write_line(0, "symtr3: character array too short");
        all.resize(width);
    }
    return all;
}

// ---------------------------------------------------------------------------
// Limit words
// ---------------------------------------------------------------------------

void parse_limit_word(std::string_view word, std::array<float, 2>& values, std::array<int, 2>& inclusive) {
    values = {0.0f, 0.0f};
    inclusive = {0, 0};
    int lt_seen = 0;
    bool reading = true, negative = false, slash = false, after_lt = false;
    float num = 0.0f, den = 1.0f;
    auto take = [&]() {
        float v = num;
        if (slash && den != 0.0f) v /= den;
        return negative ? -v : v;
    };
    for (char c : word) {
        const bool just_after_lt = after_lt;
        after_lt = false;
        if (c == ' ' || c == ';') continue;
        if (c == '<') {
            ++lt_seen;
            if (lt_seen == 1) {
                values[0] = take();
                reading = false;
            } else if (lt_seen == 2) {
                reading = true;
            }
            negative = slash = false;
            num = 0.0f;
            den = 1.0f;
            after_lt = true;
        } else if (c == '=') {
            if (just_after_lt && lt_seen >= 1 && lt_seen <= 2) inclusive[lt_seen - 1] = 1;
        } else if (c == '-') {
            negative = true;
        } else if (c == '/') {
            slash = true;
        } else if (c >= '0' && c <= '9') {
            if (reading) (slash ? den : num) = static_cast<float>(c - '0');
        }
    }
    if (lt_seen >= 2) values[1] = take();
}

// ---------------------------------------------------------------------------
// Permissible origins and polar axes
// ---------------------------------------------------------------------------

namespace {

bool integral(float u) {
    return frac_of(std::fabs(u)) <= 0.05f;
}

}  // namespace

void find_origins_and_polar_axes(SPACEG_TYPE& g) {
    static constexpr float w[3] = {0.13f, 0.17f, 0.19f};
    static constexpr float cand[8] = {0.0f,        1.0f / 6.0f, 0.5f,  1.0f / 3.0f,
                                      2.0f / 3.0f, 0.25f,       0.75f, 5.0f / 6.0f};
    const int np = std::min(g.n_primitive, SPG_MAX_OPERATORS);
    const int nc = std::min(g.n_centring, SPG_MAX_CENTRING);
    g.polar = {true, true, true};
    for (int l = 1; l < np; ++l) {
        const auto& r = g.operators[l].rotation;
        for (int i = 0; i < 3; ++i) {
            float v = 0.0f;
            for (int j = 0; j < 3; ++j) v += static_cast<float>(r[i][j]) * w[j];
            if (std::fabs(v - w[i]) > 0.01f) g.polar[i] = false;
        }
    }
    g.origins[0] = {0.0f, 0.0f, 0.0f};
    g.n_origins = 1;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 8; ++k) {
                if (g.n_origins >= SPG_MAX_ORIGINS) return;
                if (i == 0 && j == 0 && k == 0) continue;
                const int idx[3] = {i, j, k};
                bool skip = false;
                for (int a = 0; a < 3; ++a)
                    if (g.polar[a] && idx[a] != 0) skip = true;
                if (skip) continue;
                const float s[3] = {cand[i], cand[j], cand[k]};
                bool ok = true;
                for (int l = 1; l < np && ok; ++l) {
                    const auto& r = g.operators[l].rotation;
                    float d[3];
                    for (int a = 0; a < 3; ++a) {
                        d[a] = -s[a];
                        for (int b = 0; b < 3; ++b) d[a] += static_cast<float>(r[a][b]) * s[b];
                    }
                    bool some = false;
                    for (int f = 0; f < std::max(nc, 1) && !some; ++f) {
                        const vec3f cv = f < nc ? g.centring_vectors[f] : vec3f{0, 0, 0};
                        some = integral(d[0] - cv[0]) && integral(d[1] - cv[1]) && integral(d[2] - cv[2]);
                    }
                    ok = some;
                }
                if (ok) g.origins[g.n_origins++] = {s[0], s[1], s[2]};
            }
}

void reduce_origins(SPACEG_TYPE& g) {
    const int n = std::min(g.n_origins, SPG_MAX_ORIGINS);
    const int nc = std::min(g.n_centring, SPG_MAX_CENTRING);
    std::vector<bool> kept(n, true);
    if (nc > 1) {
        for (int i = 0; i < n; ++i) {
            if (!kept[i]) continue;
            for (int k = 1; k < nc; ++k) {
                vec3f c = g.centring_vectors[k];
                for (int a = 0; a < 3; ++a)
                    if (g.polar[a]) c[a] = 0.0f;
                vec3f s;
                for (int a = 0; a < 3; ++a) s[a] = frac_of(g.origins[i][a] + c[a]);
                int jfound = -1;
                for (int j = 1; j < n; ++j) {
                    if (j == i || !kept[j]) continue;
                    bool eq = true;
                    for (int a = 0; a < 3; ++a)
                        if (std::fabs(g.origins[j][a] - s[a]) >= 1e-5f) eq = false;
                    if (eq) {
                        jfound = j;
                        break;
                    }
                }
                if (jfound < 0) continue;
                const auto& oj = g.origins[jfound];
                if (nc > 2 && oj[0] == oj[1] && oj[1] == oj[2]) {
                    kept[i] = false;
                    break;
                }
                kept[jfound] = false;
            }
        }
    }
    g.n_distinct_origins = 0;
    for (int i = 0; i < n && g.n_distinct_origins < SPG_MAX_DISTINCT_ORIGINS; ++i)
        if (kept[i]) g.distinct_origins[g.n_distinct_origins++] = g.origins[i];
}

}  // namespace zarn
