// The lattice tests run after a cell refinement has converged: how many
// indexed lines obey each centring and parity condition, and the lattice
// letter or halved axis they propose.
#include <algorithm>
#include <cmath>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "pattern/cell_refinement.h"

namespace zarn {

namespace {

void percentage_line(std::string_view fmt, int count, int n) {
    const float pct = n > 0 ? 100.0f * static_cast<float>(count) / static_cast<float>(n) : 0.0f;
    write_listing(fio::format(fmt, {pct}));
}

int divisible3(int v) {
    return v % 3 == 0;
}

}  // namespace

void test_lattice_centring(int& found, int indexed_lines, int system, int n) {
    auto& s = kalvor_module();
    const auto& r = cell_refinement_module();
    found = 0;
    if (s.lattice_symbol.size() < 4) s.lattice_symbol.resize(4, ' ');
    s.lattice_symbol[0] = 'P';
    int ca = 0, cb = 0, cc = 0, ci = 0, cr = 0;
    const int last = std::min(indexed_lines, RECORDED_LINE_CAPACITY);
    for (int i = 1; i <= last; ++i) {
        if (r.rec_mark[static_cast<std::size_t>(i)] == 0) continue;
        const int h = r.rec_h[static_cast<std::size_t>(i)];
        const int k = r.rec_k[static_cast<std::size_t>(i)];
        const int l = r.rec_l[static_cast<std::size_t>(i)];
        if ((k + l) % 2 == 0) ++ca;
        if ((h + l) % 2 == 0) ++cb;
        if ((h + k) % 2 == 0) ++cc;
        if ((h + k + l) % 2 == 0) ++ci;
        if (divisible3(-h + k + l) || divisible3(h - k + l)) ++cr;
    }
    write_listing("");
    write_listing(" " + std::string(77, '-'));
    write_listing("  Condition" + std::string(30, ' ') + "Percentage of involved indexed lines");
    write_listing(" " + std::string(77, '-'));
    if (ca > 0) percentage_line("(1X,'  k + l = 2n',42X,F5.1,' %')", ca, n);
    if (cb > 0) percentage_line("(1X,'  h + l = 2n',42X,F5.1,' %')", cb, n);
    if (cc > 0) percentage_line("(1X,'  h + k = 2n',42X,F5.1,' %')", cc, n);
    if (ci > 0) percentage_line("(1X,'  h + k + l = 2n',38X,F5.1,' %')", ci, n);
    if (cr > 0) percentage_line("('  -h + k + l = 3n  or -k + h + l = 3n',18X,F5.1,' %')", cr, n);

    if (n <= 0) return;
    const int t = n > 25 ? n - 1 : n;
    auto nearly = [&](int count) { return t <= count && count < n; };
    auto complete = [&](int count) { return count == n; };
    const bool cubic_tet_ort = system == 1 || system == 2 || system == 3;
    const bool cub_ort = system == 1 || system == 3;
    const bool ort_mono = system == 3 || system == 5;
    auto propose = [&](char letter) {
        s.lattice_symbol[0] = letter;
        found = 1;
    };
    // First pass: counts that miss at most one line of many.
    if (nearly(ci) && cubic_tet_ort) propose('I');
    if (nearly(cr)) propose('R');
    if (nearly(ca) && nearly(cb) && nearly(cc)) {
        if (cub_ort) propose('F');
    } else if (nearly(ca)) {
        if (ort_mono) propose('A');
    } else if (nearly(cb)) {
        if (system == 3) propose('B');
    } else if (nearly(cc)) {
        if (ort_mono) propose('C');
    }
    // Second pass: complete counts.
    if (complete(ci) && cubic_tet_ort) propose('I');
    if (complete(cr)) propose('R');
    if (complete(ca)) {
        if (complete(cb) && complete(cc)) {
            if (cub_ort) propose('F');
        } else if (ort_mono) {
            propose('A');
        }
    } else if (complete(cb)) {
        if (system == 3) propose('B');
    } else if (complete(cc)) {
        if (ort_mono) propose('C');
    }
}

void test_cell_halving(int& found, int indexed_lines, int n) {
    auto& s = kalvor_module();
    const auto& r = cell_refinement_module();
    found = 0;
    if (s.lattice_symbol.size() < 4) s.lattice_symbol.resize(4, ' ');
    s.lattice_symbol.replace(1, 3, "   ");
    int eh = 0, ek = 0, el = 0;
    const int last = std::min(indexed_lines, RECORDED_LINE_CAPACITY);
    for (int i = 1; i <= last; ++i) {
        if (r.rec_mark[static_cast<std::size_t>(i)] == 0) continue;
        if (r.rec_h[static_cast<std::size_t>(i)] % 2 == 0) ++eh;
        if (r.rec_k[static_cast<std::size_t>(i)] % 2 == 0) ++ek;
        if (r.rec_l[static_cast<std::size_t>(i)] % 2 == 0) ++el;
    }
    if (eh > 0) percentage_line("('   h = 2n',46X,F5.1,' %')", eh, n);
    if (ek > 0) percentage_line("('   k = 2n',46X,F5.1,' %')", ek, n);
    if (el > 0) percentage_line("('   l = 2n',46X,F5.1,' %')", el, n);
    if (n <= 0) return;
    if (eh == n) {
        s.lattice_symbol.replace(1, 3, "A/2");
        found = 1;
    }
    if (ek == n) {
        s.lattice_symbol.replace(1, 3, "B/2");
        found = 1;
    }
    if (el == n) {
        s.lattice_symbol.replace(1, 3, "C/2");
        found = 1;
    }
}

}  // namespace zarn
