// Input of the indexing core: the pass's input data file (observed d
// spacings and keyword cards) and its reading into the observed sin²θ
// values, the control keywords and the working limits.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "base/bragg.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/text_case.h"
#include "base/text_fields.h"
#include "base/user_request.h"
#include "crystal/unit_cell.h"
#include "pattern/cell_refinement.h"
#include "pattern/column_files.h"
#include "pattern/indexing/kalvor.h"
#include "pattern/peak_util.h"

namespace zarn {

namespace {

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\0')) --e;
    return std::string(s.substr(b, e - b));
}

/// Contains the three letters (either case) from the second character on.
bool contains_letters(const std::string& line, std::string_view word) {
    for (std::size_t i = 1; i + 2 < line.size() + 0; ++i) {
        bool ok = true;
        for (std::size_t k = 0; k < 3; ++k)
            if (std::tolower(static_cast<unsigned char>(line[i + k])) != word[k]) ok = false;
        if (ok) return true;
    }
    return false;
}

struct keyword_slot {
    const char* name;
    int* i;
    float* r;
};

std::vector<keyword_slot> keyword_table(kalvor_keywords& k) {
    return {
        {"OH1", &k.oh1, nullptr},   {"OK1", &k.ok1, nullptr},   {"OL1", &k.ol1, nullptr},
        {"OS1", &k.os1, nullptr},   {"OH2", &k.oh2, nullptr},   {"OK2", &k.ok2, nullptr},
        {"OL2", &k.ol2, nullptr},   {"OS2", &k.os2, nullptr},   {"OH3", &k.oh3, nullptr},
        {"OK3", &k.ok3, nullptr},   {"OL3", &k.ol3, nullptr},   {"OS3", &k.os3, nullptr},
        {"KH", &k.kh, nullptr},     {"KK", &k.kk, nullptr},     {"KL", &k.kl, nullptr},
        {"KS", &k.ks, nullptr},     {"THH", &k.thh, nullptr},   {"THK", &k.thk, nullptr},
        {"THL", &k.thl, nullptr},   {"THS", &k.ths, nullptr},   {"MERIT", &k.merit, nullptr},
        {"NIX", &k.nix, nullptr},   {"LIST", &k.list, nullptr}, {"OMIT", &k.omit, nullptr},
        {"SELECT", &k.select, nullptr}, {"USE", &k.use, nullptr}, {"IQ", &k.iq, nullptr},
        {"MONO", &k.mono, nullptr}, {"MH1", &k.mh1, nullptr},   {"MK1", &k.mk1, nullptr},
        {"ML1", &k.ml1, nullptr},   {"MH2", &k.mh2, nullptr},   {"MK2", &k.mk2, nullptr},
        {"ML2", &k.ml2, nullptr},   {"MH3", &k.mh3, nullptr},   {"MK3", &k.mk3, nullptr},
        {"ML3", &k.ml3, nullptr},   {"MS1", &k.ms1, nullptr},   {"MS2", &k.ms2, nullptr},
        {"MS3", &k.ms3, nullptr},   {"MH4", &k.mh4, nullptr},   {"MK4", &k.mk4, nullptr},
        {"ML4", &k.ml4, nullptr},   {"MS4", &k.ms4, nullptr},   {"CHOICE", &k.choice, nullptr},
        {"CONTINUE", &k.cont, nullptr}, {"MONOGAM", &k.monogam, nullptr}, {"MONOSET", &k.monoset, nullptr},
        {"ZEROSET", &k.zeroset, nullptr}, {"KREDUCT", &k.kreduct, nullptr}, {"VCRIT", &k.vcrit, nullptr},
        {"IDIV", &k.idiv, nullptr}, {"SHORT", &k.shrt, nullptr}, {"TRIC", &k.tric, nullptr},
        {"D1", nullptr, &k.d1},     {"D2", nullptr, &k.d2},     {"SSQTL", nullptr, &k.ssqtl},
        {"CEM", nullptr, &k.cem},   {"VOL", nullptr, &k.vol},   {"WAVE", nullptr, &k.wave},
        {"DENS", nullptr, &k.dens}, {"EDENS", nullptr, &k.edens}, {"MOLW", nullptr, &k.molw},
    };
}

/// One value of an item: digits with an optional "-" anywhere and at most
/// one ".". False on any other character or without digits.
bool parse_value(const std::string& v, bool& is_real, double& value) {
    bool neg = false, dot = false, digit = false;
    double ip = 0.0, frac = 0.0, scale = 0.1;
    for (char c : v) {
        if (c == '-') {
            neg = true;
        } else if (c == '.') {
            if (dot) return false;
            dot = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            if (!dot) {
                ip = ip * 10.0 + (c - '0');
            } else {
                frac += (c - '0') * scale;
                scale *= 0.1;
            }
        } else {
            return false;
        }
    }
    if (!digit) return false;
    is_real = dot;
    value = ip + frac;
    if (neg) value = -value;
    return true;
}

}  // namespace

bool parse_kalvor_keywords(const std::vector<std::string>& cards, kalvor_keywords& kw, std::string* out_of_range) {
    auto table = keyword_table(kw);
    std::vector<bool> used(table.size(), false);
    auto item_done = [&](const std::string& item) {
        if (item.empty()) return true;
        if (item.size() > 25) return false;
        const auto eq = item.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = item.substr(0, eq), val = item.substr(eq + 1);
        if (key.empty() || key.size() > 10 || val.size() > 15) return false;
        std::size_t slot = table.size();
        for (std::size_t i = 0; i < table.size(); ++i)
            if (key == table[i].name) slot = i;
        if (slot == table.size() || used[slot]) return false;
        bool is_real = false;
        double value = 0.0;
        if (!parse_value(val, is_real, value)) return false;
        // Integer keywords must fit an integer; the line tolerances and the
        // tolerance switch are sin²θ values, within 1.
        const bool sin2 = key == "D1" || key == "D2" || key == "SSQTL";
        const bool fits = table[slot].i != nullptr ? std::fabs(value) <= std::numeric_limits<int>::max()
                                                   : !sin2 || std::fabs(value) <= 1.0;
        if (!fits) {
            if (out_of_range != nullptr) *out_of_range = key;
            return false;
        }
        used[slot] = true;
        if (table[slot].i != nullptr)
            *table[slot].i = static_cast<int>(value);
        else
            *table[slot].r = static_cast<float>(value);
        return true;
    };
    for (const auto& raw : cards) {
        std::string card;
        for (char c : to_upper(raw.substr(0, std::min<std::size_t>(raw.size(), 80))))
            if (c != ' ' && c != '\t' && c != '\r') card += c;
        std::string item;
        for (char c : card) {
            if (c == ',' || c == '*') {
                if (c == '*' && item == "END") return true;
                if (!item_done(item)) return false;
                item.clear();
            } else {
                item += c;
            }
        }
        // An item must end with its delimiter on its own card.
        if (!item.empty()) return false;
    }
    return true;
}

void write_kalvor_input(int& status, bool& stop) {
    auto& s = kalvor_module();
    status = 0;
    stop = false;
    cell_refinement_module().duplicate_pairs = 0;
    const float lambda = s.job.wavelength;
    const peak_array& peaks = peak_util_module().peak_list;
    const int npk = peak_list_size(peaks);
    const float a = scale_angular_width(0.02f, 1.54056f, lambda, 4.0f);
    const float limit = scale_angular_width(0.16f, 1.54056f, lambda, 4.0f);
    float step = a;
    if (npk > 0) {
        const int m = std::min(npk, KALVOR_MAX_LINES);
        float sum = 0.0f;
        for (int i = 1; i <= m; ++i) sum += peaks(i).fwhm;
        const float h = 0.5f * sum / static_cast<float>(m);
        if (h > 0.00001f) step = std::min(a, h);
    }
    if (s.job.zero_shift_step != 0.0f) step = s.job.zero_shift_step;
    if (npk == 0) {
        write_listing(" ********************************* ");
        write_listing("");
        write_listing("     Error, no peaks supplied");
        write_listing("");
        write_listing(" ********************************* ");
        status = -1;
        return;
    }
    // Directive lines of the indexing command: keyword cards and "alvorc".
    std::vector<std::string> cards;
    for (const std::string& directive : s.job.directives) {
        std::string line = directive, word;
        int rest = 0, wlen = 0;
        cut_first_field(line, rest, word, wlen);
        lowercase_in_place(word);
        if (!word.empty() && word[0] == '%') break;
        if (word.rfind("alvorc", 0) == 0) {
            if (s.alvorc_cleared) continue;
            std::array<float, SCAN_REAL_CAPACITY> reals{};
            std::array<int, SCAN_REAL_CAPACITY> ints{};
            int count = 0, st = 0;
            scan_real_value(line, reals, ints, count, st);
            if (st != 0 || count != 2) {
                const std::string text = "Error in KALVOR directive : " + trim(directive);
                write_listing(text);
                show_message("ERROR", text, MSG_ERROR);
                status = -1;
                return;
            }
            s.alvorc = {reals[0], reals[1]};
            continue;
        }
        cards.push_back(directive.substr(0, std::min<std::size_t>(directive.size(), 80)));
    }
    bool wave_given = false;
    for (const auto& c : cards) {
        if (contains_letters(c, "wav")) wave_given = true;
        if (contains_letters(c, "vol")) s.vol_given = true;
        if (contains_letters(c, "cem")) s.cem_given = true;
    }
    if (!wave_given) cards.push_back("wave=" + fio::fmt_f(lambda, 12, 6) + ",");
    // Zero shift of the pass: +s, -s, +2s, -2s, ...
    const int p = std::clamp(s.pass, 1, KALVOR_STORE_PASSES);
    float shift = 0.0f;
    if (p > 1) {
        const float prev = s.previous_shift;
        if (prev > 0.0f)
            shift = -prev;
        else if (prev < 0.0f)
            shift = std::fabs(prev) + step;
        else
            shift = step;
        if (2.0f * std::fabs(shift) > limit) {
            stop = true;
            return;
        }
    }
    s.pass_theta_shift[static_cast<std::size_t>(p)] = shift;
    auto box = [&](auto writer) {
        writer("");
        writer(" " + std::string(59, '-'));
        writer(std::string(15, ' ') + " Applied 2Theta-zero shift =" + fio::fmt_f(2.0f * shift, 7, 4));
        writer(" " + std::string(59, '-'));
    };
    box(write_listing);
    if (p > 1) {
        box(kalvor_condensed);
        box(kalvor_printer);
    } else {
        write_listing("");
        write_listing(" Version: November 2001 ");
    }
    std::ofstream out(s.job.input_file, std::ios::trunc);
    if (!out) {
        const std::string text = "Open error, code =" + fio::fmt_i(-1, 5) + " file is " + s.job.input_file;
        write_listing(text);
        show_message("ERROR", text, MSG_ERROR);
        status = -1;
        return;
    }
    out << s.job.input_file << '\n';
    const int m = std::min(npk, KALVOR_MAX_LINES);
    for (int i = 1; i <= m; ++i) {
        const double arg = 0.008726647 * (peaks(i).two_theta - 2.0 * shift);
        double d = std::sin(arg) > 0.0 ? lambda / (2.0 * std::sin(arg)) : 0.0;
        if (s.d_divided && s.d_division_factor != 0.0f) d /= s.d_division_factor;
        out << fio::fmt_f(d, 12, 7) << '\n';
        if (p == 1) write_listing(fio::fmt_f(d, 12, 7));
    }
    out << std::string(16, ' ') << '\n';
    out << "choice=4," << '\n';
    for (const auto& c : cards) out << c << '\n';
    out << "end*" << '\n';
    out.close();
    if (!out) {
        const std::string text = "Error writing " + s.job.input_file;
        write_listing(text);
        show_message("ERROR", text, MSG_ERROR);
        status = -1;
        return;
    }
    if (p == 1 && !s.job.peak_file_flag && !s.job.pea_file.empty()) {
        std::vector<float> dvals;
        for (const auto& pk : peaks) dvals.push_back(pk.d_spacing);
        write_xy_columns(std::string_view(s.job.pea_file), 0, dvals);
    }
    if (s.job.gui && frontend().setInfoTableText != nullptr)
        frontend().setInfoTableText("Applied 2Theta-zero shift:" + fio::fmt_f(2.0f * shift, 10, 4), 3, 0);
}

void read_kalvor_input() {
    auto& s = kalvor_module();
    // Sweep words the reader owns.
    s.queue_count = 0;
    s.queue_last = 0;
    s.saved_system_mark = false;
    s.checks_end = false;
    s.test_mode = 3;
    s.search_start = true;
    s.base_lines = {0, 0, 0, 0};
    s.triclinic_step = 1;
    s.mono_phase = 0;
    s.short_test = true;
    std::ifstream in(s.job.input_file);
    if (!in) {
        s.input_error = 1;
        write_listing(" OPEN ERROR ON ALVOR INPUT DATA FILE ");
        return;
    }
    kalvor_both(" Version: September 24 2004 ");
    std::string line;
    std::getline(in, line);
    s.title = line.substr(0, std::min<std::size_t>(line.size(), 80));
    kalvor_both(s.title);
    // Observed lines.
    s.n_full = 0;
    s.marks_present = false;
    int extra = 0;
    while (std::getline(in, line)) {
        if (line.size() > 80) line.resize(80);
        const std::string t = trim(line);
        if (t.empty()) break;
        const auto blank = t.find(' ');
        const std::string word = t.substr(0, blank);
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        if (end == word.c_str() || *end != '\0') continue;
        if (v <= 0.0) break;
        int mark = 0;
        bool has_mark = false;
        if (blank != std::string::npos) {
            std::string rest = trim(t.substr(blank));
            if (!rest.empty()) {
                rest = rest.substr(0, std::min<std::size_t>(rest.size(), 4));
                mark = static_cast<int>(std::strtol(rest.c_str(), nullptr, 10));
                has_mark = true;
                s.marks_present = true;
            }
        }
        if (s.n_full >= KALVOR_MAX_LINES) {
            ++extra;
            continue;
        }
        ++s.n_full;
        s.q_full[static_cast<std::size_t>(s.n_full)] = static_cast<float>(v);
        s.mark_full[static_cast<std::size_t>(s.n_full)] = mark;
        if (has_mark)
            kalvor_both(fio::fmt_f(v, 16, 6) + "   " + fio::fmt_i(mark, 4));
        else
            kalvor_both(fio::fmt_f(v, 16, 6));
    }
    if (extra > 0) {
        kalvor_both(" WARNING...Normally you should not use more ");
        kalvor_both("           than the first 25 lines in ALVOR ");
    }
    // Keywords.
    s.kw = kalvor_keywords{};
    kalvor_keywords& kw = s.kw;
    const int default_use = std::min(s.n_full, KALVOR_MAX_USE);
    kw.use = -1;
    kw.iq = -1;
    std::vector<std::string> cards;
    while (std::getline(in, line)) cards.push_back(line);
    std::string out_of_range;
    if (!parse_kalvor_keywords(cards, kw, &out_of_range)) {
        if (!out_of_range.empty()) {
            const std::string text = " **ERROR** KALVOR keyword " + out_of_range + " is out of range.";
            kalvor_both(text);
            show_message("ERROR", text, MSG_ERROR);
            s.input_error = 1;
            return;
        }
        kalvor_both(" **ERROR** Program control card invalid.");
        kalvor_both(" Probably missing comma or delimiter keyword");
        kalvor_both(" or unidentified keyword.");
        show_message("ERROR",
                     " **ERROR** KALVOR control card invalid. Probably missing comma or delimiter keyword or "
                     "unidentified keyword.",
                     MSG_ERROR);
        s.input_error = 1;
        return;
    }
    const bool use_given = kw.use != -1, iq_given = kw.iq != -1;
    if (!use_given) kw.use = default_use;
    if (!iq_given) kw.iq = kw.use - 3;
    // Cycling restart.
    if (s.cycling_restart) {
        if (kw.cem == 25.0f) kw.cem = 35.0f;
        if (kw.vol == 2000.0f) kw.vol = 4000.0f;
        kw.d1 /= 2.0f;
        kw.d2 /= 2.0f;
        kw.os2 = 5;
        kw.oh3 = 4, kw.ok3 = 4, kw.ol3 = 4, kw.os3 = 6;
        kw.mh3 = kw.mk3 = kw.ms1 = kw.mh4 = kw.mk4 = 3;
        kw.ms3 = kw.ms4 = 5;
    }
    // Wavelength scaling of the tolerances.
    const bool default_tol = kw.d1 == 0.00020001f && kw.d2 == 0.00040001f;
    const float u = default_tol ? (kw.wave / 1.5405982f) * (kw.wave / 1.5405982f) : 1.0f;
    if (kw.select == -1) {
        s.d1p = u * kw.d1;
        s.ssqtlp = u * kw.ssqtl;
        s.d2p = u * kw.d2;
    } else {
        s.d1p = kw.d1;
        s.ssqtlp = kw.ssqtl;
        s.d2p = kw.d2;
    }
    s.idiv = kw.idiv;
    if (s.cycle_state == -10) {
        s.d1p += u * 0.0001f;
        s.d2p += u * 0.0001f;
        if (!s.tolerances_widened) {
            s.idiv = kw.idiv - 1;
            if (s.idiv < 0) s.idiv = 1;
        }
    }
    // Modes.
    s.kalvor_mode = kw.select == -1;
    if (s.kalvor_mode) {
        kalvor_both(" KALVOR mode. ");
        s.select = 0;
    } else {
        s.select = kw.select;
    }
    s.alvor90 = s.kalvor_mode || kw.vol < 0.0f;
    if (s.alvor90) {
        s.mono = 135;
        s.monoset = 7;
        s.mono_restart_state = 1;
    } else {
        s.mono = kw.mono;
        s.monoset = kw.monoset;
        s.mono_restart_state = 0;
        for (const char* t : {" ........................................", " WARNING..",
                              " You are running the program in ALVOR4 mode ", " For ALVOR90 mode VOL must given with a ",
                              " negative sign       VOL = -2000,           ", " For KALVOR mode SELECT=-1  ",
                              " ........................................"})
            kalvor_both(t);
    }
    s.max_volume = std::fabs(kw.vol);
    s.merit = s.merit_override ? s.merit_override_value : kw.merit;
    s.nix = s.nix_override ? s.nix_override_value : kw.nix;
    s.nix_read = kw.nix;
    s.monogam = kw.monogam;
    s.list = kw.list;
    s.cem = kw.cem;
    s.lambda = kw.wave;
    if (kw.kreduct != 0) kw.iq = kw.use - kw.kreduct + 1;
    s.triclinic_stage = kw.tric + 1;
    s.short_test = kw.shrt != 0;
    {
        const double c = std::cos(s.mono * DEG_TO_RAD);
        s.beta_bound = static_cast<float>(4.0 * c * c);
    }
    // Observed values to sin²θ.
    const double lam = kw.wave;
    for (int i = 1; i <= s.n_full; ++i) {
        double x = s.q_full[static_cast<std::size_t>(i)];
        switch (kw.choice) {
            case 0:
                break;
            case 2:
                x = std::pow(std::sin(x * 3.14159265 / 180.0), 2);
                break;
            case 3:
                x = std::pow(std::sin(x * 3.14159265 / 360.0), 2);
                break;
            case 4:
                x = lam * lam / (4.0 * x * x);
                break;
            default:
                x = x * lam * lam / 4.0;
                break;
        }
        s.q_full[static_cast<std::size_t>(i)] = static_cast<float>(x);
    }
    // Large first spacing.
    if (s.n_full >= 1 && s.q_full[1] > 0.0f && lam / (2.0 * std::sqrt(s.q_full[1])) > 10.0) {
        if (!s.vol_given) s.max_volume *= 2.0f;
        if (!s.cem_given && s.cem < 35.0f) s.cem = 35.0f;
    }
    // Zero correction.
    if (kw.zeroset != 0) {
        const double delta = kw.zeroset * 0.01;
        kalvor_both(" Add " + fio::fmt_f(delta, 10, 5) + " degrees to all 2-theta observed ");
        const double half = delta / 2.0 * DEG_TO_RAD;
        for (int i = 1; i <= s.n_full; ++i) {
            const double sq = std::max(0.0, static_cast<double>(s.q_full[static_cast<std::size_t>(i)]));
            const double st = std::sqrt(sq), ct = std::sqrt(std::max(0.0, 1.0 - sq));
            const double ns = st * std::cos(half) + ct * std::sin(half);
            s.q_full[static_cast<std::size_t>(i)] = static_cast<float>(ns * ns);
        }
    }
    auto tol = [&](double x) { return x < s.ssqtlp ? s.d1p : s.d2p; };
    // First lines adjusted by their higher orders.
    if (s.idiv != 0) {
        for (int i = 1; i <= std::min(s.n_full, 7); ++i) {
            for (int m = 2; m <= 4; ++m) {
                const double target = m * m * static_cast<double>(s.q_full[static_cast<std::size_t>(i)]);
                for (int j = i + 1; j <= s.n_full; ++j) {
                    if (std::fabs(s.q_full[static_cast<std::size_t>(j)] - target) <= tol(target)) {
                        s.q_full[static_cast<std::size_t>(i)] = static_cast<float>(s.q_full[static_cast<std::size_t>(j)] / (m * m));
                        break;
                    }
                }
            }
        }
    }
    // Higher orders among the first seven lines are removed.
    s.deleted_lines = 0;
    std::vector<int> input_order(static_cast<std::size_t>(s.n_full + 1));
    for (int i = 0; i <= s.n_full; ++i) input_order[static_cast<std::size_t>(i)] = i;
    for (bool again = true; again;) {
        again = false;
        for (int m = 2; m <= 4 && !again; ++m) {
            for (int i = 1; i <= std::min(s.n_full, 7) && !again; ++i) {
                const double target = m * m * static_cast<double>(s.q_full[static_cast<std::size_t>(i)]);
                for (int j = i + 1; j <= std::min(s.n_full, 7); ++j) {
                    if (std::fabs(s.q_full[static_cast<std::size_t>(j)] - target) > tol(target)) continue;
                    const int jn = input_order[static_cast<std::size_t>(j)], in_i = input_order[static_cast<std::size_t>(i)];
                    kalvor_both(" Line number=" + fio::fmt_i(jn, 3) + " will not be included in the ALVOR");
                    kalvor_both(" base line sets. Sine square theta for this line =" + fio::fmt_i(m * m, 3));
                    kalvor_both(" times sine square theta for line number =" + fio::fmt_i(in_i, 3));
                    kalvor_both(" Line number=" + fio::fmt_i(jn, 3) + " will be skipped in the trial phase.");
                    for (int k = j; k < s.n_full; ++k) {
                        s.q_full[static_cast<std::size_t>(k)] = s.q_full[static_cast<std::size_t>(k + 1)];
                        s.mark_full[static_cast<std::size_t>(k)] = s.mark_full[static_cast<std::size_t>(k + 1)];
                        input_order[static_cast<std::size_t>(k)] = input_order[static_cast<std::size_t>(k + 1)];
                    }
                    --s.n_full;
                    ++s.deleted_lines;
                    again = true;
                    break;
                }
            }
        }
    }
    // Lines used.
    if (!use_given) kw.use = std::min(s.n_full, KALVOR_MAX_USE);
    if (!iq_given) kw.iq = kw.use - 3;
    if (kw.kreduct != 0) kw.iq = kw.use - kw.kreduct + 1;
    kw.use = std::clamp(kw.use, 0, std::min(s.n_full, KALVOR_MAX_LINES));
    if (kw.list != 0) kalvor_both(" Print trials if IQ is accepted ");
    kalvor_both(" Stop limits");
    kalvor_both(" Figure of merit required=" + fio::fmt_i(s.merit, 5));
    kalvor_both(" Max number of unindexed lines in figure of merit test=" + fio::fmt_i(s.nix, 5));
    if (s.idiv != 0) kalvor_both(" The 7 first lines adjusted by their higher orders");
    if (kw.omit != 0) kalvor_both(" Orthorhombic symmetry ");
    kalvor_both(" Max cell edge=" + fio::fmt_f(s.cem, 5, 1) + " Max cell volume=" + fio::fmt_f(s.max_volume, 10, 1));
    kalvor_both(" D1=" + fio::fmt_f(s.d1p, 10, 6) + " SSQTL=" + fio::fmt_f(s.ssqtlp, 10, 6) + " D2=" +
         fio::fmt_f(s.d2p, 10, 6) + " WAVE=" + fio::fmt_f(kw.wave, 10, 6));
    // Density windows.
    s.z_max = 0;
    if (kw.dens > 0.00001f) {
        kalvor_both(" Molar weight=" + fio::fmt_f(kw.molw, 10, 3) + " Density=" + fio::fmt_f(kw.dens, 10, 3));
        kalvor_both(" Max. density deviation=" + fio::fmt_f(kw.edens, 10, 3));
        const double l6 = std::pow(lam, 6);
        for (int z = 1; z <= DENSITY_WINDOW_CAPACITY; ++z) {
            if (kw.molw <= 0.0f) break;
            if (kw.molw * z / (0.6023 * (kw.dens + kw.edens)) > s.max_volume) break;
            s.z_max = z;
            const double mz = kw.molw * z;
            s.dens_lo[static_cast<std::size_t>(z)] =
                static_cast<float>(std::pow(0.6023 * (kw.dens - kw.edens), 2) * l6 / (64.0 * mz * mz));
            s.dens_hi[static_cast<std::size_t>(z)] =
                static_cast<float>(std::pow(0.6023 * (kw.dens + kw.edens), 2) * l6 / (64.0 * mz * mz));
        }
    }
    // Derived limits.
    s.k_v = static_cast<float>(std::pow(lam, 6) / 64.0);
    s.q_min = static_cast<float>(lam * lam / (4.0 * s.cem * s.cem));
    s.q_min43 = s.q_min * 4.0f / 3.0f;
    if (s.alvor90) {
        s.start_volume = 0.5f * s.max_volume;
        s.restart_volume = s.max_volume;
        s.system_repeat = 1;
    } else {
        s.start_volume = s.max_volume;
        s.restart_volume = s.max_volume;
        s.system_repeat = 0;
    }
    s.p_min = s.k_v / (s.start_volume * s.start_volume);
    s.d1i = static_cast<int>(std::floor(1e5 * s.d1p + 0.5));
    s.d2i = static_cast<int>(std::floor(1e5 * s.d2p + 0.5));
    // Lines used by the search (none beyond sin²θ 0.327).
    s.use = kw.use;
    s.iq = kw.iq;
    for (int i = 1; i <= s.use; ++i) {
        if (s.q_full[static_cast<std::size_t>(i)] > 0.327f) {
            kalvor_both(" Number of lines with SQ less than 0.327 not equal to" + fio::fmt_i(s.use, 5));
            s.use = i - 1;
            s.iq = s.use - 3;
            break;
        }
    }
    if (kw.kreduct != 0) s.iq = s.use - kw.kreduct + 1;
    s.n = s.use;
    for (int i = 1; i <= s.n; ++i) {
        s.q[static_cast<std::size_t>(i)] = s.q_full[static_cast<std::size_t>(i)];
        s.marks[static_cast<std::size_t>(i)] = s.mark_full[static_cast<std::size_t>(i)];
        s.qi[static_cast<std::size_t>(i)] = static_cast<int>(std::floor(1e5 * s.q[static_cast<std::size_t>(i)] + 0.5));
    }
    s.qi[static_cast<std::size_t>(s.n + 1)] = (s.n >= 1 ? s.qi[static_cast<std::size_t>(s.n)] : 0) + 60;
    s.line_limit = s.qi[static_cast<std::size_t>(s.n + 1)];
    {
        // Start positions of the counters' scans over the lines.
        const double tmax = std::max({static_cast<double>(s.d1p), static_cast<double>(s.d2p), s.d1i / 1e5, s.d2i / 1e5});
        const int size = std::max(s.line_limit, 0) + 200;
        s.line_lookup.assign(static_cast<std::size_t>(size), 0);
        // 0 marks a value with no line within a tolerance: nothing to scan.
        int first = 1;
        for (int u = 0; u < size; ++u) {
            const double lower = u / 1e5 - tmax - 2e-5;
            const double upper = (u + 1) / 1e5 + tmax + 2e-5;
            while (first <= s.n && s.q[static_cast<std::size_t>(first)] < lower) ++first;
            const bool near = first <= s.n && s.q[static_cast<std::size_t>(first)] <= upper;
            s.line_lookup[static_cast<std::size_t>(u)] = near ? static_cast<unsigned char>(first) : 0;
        }
    }
    s.table_iq = s.iq;
    kalvor_both(" Number of test lines=" + fio::fmt_i(s.use, 5) + " IQ required=" + fio::fmt_i(s.iq, 5));
    s.system = 1;
    in.close();
}

}  // namespace zarn
