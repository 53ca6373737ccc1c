// Structure factors: the engine's kernels beside gemmi's direct summation on
// the same random structure in P 21/c (100 atoms × 500 reflections and
// 1,000 atoms × 10,000 reflections).
//
// Engine cases: the library group (centric code 1: two operators, cosine
// sums) or the same group built from its four operators (general sum), each
// without and with anomalous dispersion; the anisotropic workers with every
// atom anisotropic; the |Fc|² derivatives.
//
// Counters (per CPU second): refl_atom/s = reflections × independent atoms,
// the unit of the comparison ("reduced reflection·atom terms": one term per
// reflection and atom of the asymmetric unit, whatever the number of
// operators); refl_atom_op/s = the same × the group's 4 operators (the
// engine visits 2 of them in the centric case and folds the inversion into
// the cosine, gemmi visits all 4; the count is the same for both so the
// rates compare directly). With libobjcryst-dev the same structure is also
// computed by ObjCryst++, FOX's library, in this process (BM_objcryst);
// scripts/bench-structure-factors sets the two side by side in rounds.
#include <benchmark/benchmark.h>

#include <gemmi/it92.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>
#include <random>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/structure_factors.h"

#ifdef ZARN_BENCH_OBJCRYST
#include <map>

#include "objcryst_peer.h"
#endif

namespace {

using namespace zarn;

constexpr int OPS_FULL = 4;  // P 21/c

struct problem {
    SPACEG_TYPE group;
    element_list species;
    atom_list atoms;
    reflection_list refl;
    gemmi::SmallStructure small;
    std::vector<gemmi::Miller> hkl;
};

/// P 21/c from the symmetry library (centric code 1: two operators and the
/// cosine-only sum), or, when `from_operators` or the library is missing,
/// built from its four operators (centric code 0: the general sum over all
/// four operators).
SPACEG_TYPE p21c(bool from_operators) {
    if (!from_operators) {
        spginfom_state& st = spginfom_module();
        if (!st.loaded) {
            st.library_file_name = "/usr/share/ccp4/syminfo.lib";
            ERROR_TYPE e;
            read_syminfo(e);
        }
        if (st.loaded) return make_space_group_by_symbol("P 1 21/c 1");
    }
    std::vector<SYMOP_TYPE> ops(4);
    symop_from_text("x,y,z", ops[0]);
    symop_from_text("-x,y+1/2,-z+1/2", ops[1]);
    symop_from_text("-x,-y,-z", ops[2]);
    symop_from_text("x,-y+1/2,z+1/2", ops[3]);
    SPACEG_TYPE g;
    make_space_group_from_operators(g, ops, "P 1 21/c 1", "-P 2ybc", 14, "monoclinic");
    return g;
}

ELEMENT_TYPE species_entry(gemmi::El el, int z) {
    ELEMENT_TYPE e;
    e.atomic_number = z;
    const auto& c = gemmi::IT92<float>::get(el);
    for (int i = 0; i < 4; ++i) {
        e.xray_a[i] = e.active_a[i] = c.a(i);
        e.xray_b[i] = e.active_b[i] = c.b(i);
    }
    e.xray_c = e.active_c = c.c();
    e.radiation_type = 0;
    return e;
}

problem make_problem(int n_atoms, int n_refl, bool from_operators = false, bool dispersion = false,
                     bool anisotropic = false) {
    problem p;
    p.group = p21c(from_operators);
    const cell6 cell{14.2f, 11.3f, 17.9f, 90.0f, 103.5f, 90.0f};
    p.species.entries = {species_entry(gemmi::El::C, 6), species_entry(gemmi::El::N, 7),
                         species_entry(gemmi::El::O, 8)};
    p.species.allocated = true;
    if (dispersion) {  // Cu Kα values of C, N, O
        const float fp[3] = {0.0181f, 0.0311f, 0.0492f}, fpp[3] = {0.0091f, 0.0180f, 0.0322f};
        for (std::size_t e = 0; e < 3; ++e) {
            p.species.entries[e].f_prime = fp[e];
            p.species.entries[e].f_double_prime = fpp[e];
        }
    }
    const gemmi::El els[3] = {gemmi::El::C, gemmi::El::N, gemmi::El::O};

    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    p.small.cell.set(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
    p.small.spacegroup_hm = "P 1 21/c 1";
    for (int i = 0; i < n_atoms; ++i) {
        ATOM_TYPE a;
        a.x = u(rng);
        a.y = u(rng);
        a.z = u(rng);
        a.b_iso = 2.0f + 2.0f * u(rng);
        a.element_code = 100 * (1 + i % 3);
        if (anisotropic) {  // roughly B/4 a*² on the diagonal, small cross terms
            const float s = a.b_iso / 4.0f;
            a.aniso = {s * 0.0052f, s * 0.0078f, s * 0.0033f, s * 0.0004f, s * 0.0007f, -s * 0.0003f};
        }
        p.atoms.values().push_back(a);
        gemmi::SmallStructure::Site s;
        s.fract = gemmi::Fractional(a.x, a.y, a.z);
        s.u_iso = a.b_iso / (8.0 * gemmi::pi() * gemmi::pi());
        s.element = gemmi::Element(els[i % 3]);
        s.occ = 1.0;
        p.small.sites.push_back(s);
    }
    p.atoms = atom_list(p.atoms.values());
    p.small.setup_cell_images();

    std::int32_t count = 0;
    std::array<std::int32_t, 3> imax{};
    float dmin = 2.0f;
    do {
        generate_reflections_to_d(dmin, cell, p.group, std::vector<float>{-1.0f}, p.refl, count, imax);
        dmin *= 0.9f;
    } while (count < n_refl);
    reflection_list_resize(p.refl, n_refl);
    for (const REFLECTION_TYPE& r : p.refl) p.hkl.push_back({{r.h, r.k, r.l}});
    return p;
}

void set_counters(benchmark::State& state, const problem& p) {
    const double ra = static_cast<double>(p.refl.size()) * p.atoms.size();
    state.counters["refl_atom/s"] = benchmark::Counter(ra, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["refl_atom_op/s"] =
        benchmark::Counter(ra * OPS_FULL, benchmark::Counter::kIsIterationInvariantRate);
}

/// Arguments: atoms, reflections, group built from operators (0/1),
/// dispersion (0/1).
void BM_engine(benchmark::State& state) {
    const bool disp = state.range(3) != 0;
    problem p = make_problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                             state.range(2) != 0, disp);
    for (auto _ : state) {
        structure_factors_dispatch(p.refl, p.atoms, p.group, p.species, 0, disp);
        benchmark::DoNotOptimize(p.refl.values().data());
    }
    set_counters(state, p);
}

/// Every atom anisotropic. Arguments: atoms, reflections, group built from
/// operators (0/1).
void BM_engine_aniso(benchmark::State& state) {
    problem p = make_problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                             state.range(2) != 0, false, true);
    for (auto _ : state) {
        structure_factors_aniso_dispatch(p.refl, p.atoms, p.group, p.species, 0, false);
        benchmark::DoNotOptimize(p.refl.values().data());
    }
    set_counters(state, p);
}

void BM_gemmi(benchmark::State& state) {
    problem p = make_problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(p.small.cell);
    std::vector<std::complex<double>> out(p.hkl.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < p.hkl.size(); ++i)
            out[i] = calc.calculate_sf_from_small_structure(p.small, p.hkl[i]);
        benchmark::DoNotOptimize(out.data());
    }
    // The two agree: largest relative difference of the amplitudes.
    structure_factors_dispatch(p.refl, p.atoms, p.group, p.species, 0, false);
    double worst = 0, fmax = 0;
    for (std::size_t i = 0; i < out.size(); ++i) fmax = std::max(fmax, std::abs(out[i]));
    for (std::size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::fabs(std::abs(out[i]) - p.refl[i].f_calc) / fmax);
    state.counters["max_dF/Fmax"] = worst;
    set_counters(state, p);
}

/// Arguments: atoms, reflections, group built from operators (0/1),
/// dispersion (0/1).
void BM_engine_derivatives(benchmark::State& state) {
    const bool disp = state.range(3) != 0;
    problem p = make_problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                             state.range(2) != 0, disp);
    std::vector<float> d(static_cast<std::size_t>(5) * p.refl.size() * p.atoms.size());
    for (auto _ : state) {
        structure_factors_select(p.refl, p.atoms, p.group, p.species, 1.5406f, 0, disp, d);
        benchmark::DoNotOptimize(d.data());
    }
    set_counters(state, p);
}

#ifdef ZARN_BENCH_OBJCRYST
/// ObjCryst++ (FOX's library) on the same cell, group, atoms and
/// reflections, X-ray at Cu Kα with its own f' and f'', each iteration after
/// a tiny move of every atom (so nothing is taken from its caches), as FOX
/// evaluates trial structures. It keeps one B per species: the species get
/// the mean B of the engine's atoms (3 Å²). Arguments: atoms, reflections.
void BM_objcryst(benchmark::State& state) {
    problem p = make_problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), false, true);
    std::vector<bench::objcryst_site> sites;
    for (std::size_t i = 0; i < static_cast<std::size_t>(p.atoms.size()); ++i) {
        const ATOM_TYPE& a = p.atoms[i];
        sites.push_back({a.x, a.y, a.z, a.element_code / 100 - 1});
    }
    std::vector<std::array<long, 3>> hkl;
    for (const REFLECTION_TYPE& r : p.refl) hkl.push_back({r.h, r.k, r.l});
    bench::objcryst_peer peer({14.2, 11.3, 17.9, 90.0, 103.5, 90.0}, "P 1 21/c 1",
                              {{"C", 3.0}, {"N", 3.0}, {"O", 3.0}}, sites, hkl, 1.5406);
    for (auto _ : state) peer.evaluate();
    // Agreement with the engine (with f' and f'' of its own, B per atom):
    // largest |F| difference relative to the largest |F|.
    structure_factors_dispatch(p.refl, p.atoms, p.group, p.species, 0, true);
    std::map<std::array<long, 3>, double> engine_f;
    double fmax = 0.0, worst = 0.0;
    for (const REFLECTION_TYPE& r : p.refl) {
        engine_f[{r.h, r.k, r.l}] = r.f_calc;
        fmax = std::max(fmax, static_cast<double>(r.f_calc));
    }
    for (std::size_t i = 0; i < hkl.size(); ++i) {
        const auto it = engine_f.find(peer.index(i));
        if (it != engine_f.end()) worst = std::max(worst, std::fabs(peer.amplitude(i) - it->second) / fmax);
    }
    state.counters["max_dF/Fmax"] = worst;
    set_counters(state, p);
}
#endif

}  // namespace

#ifdef ZARN_BENCH_OBJCRYST
BENCHMARK(BM_objcryst)->Args({100, 500})->Unit(benchmark::kMillisecond);
#endif

// Third argument 0: the library group (centric shortcut); 1: the same group
// built from its operators (general sum over four operators). Fourth:
// anomalous dispersion.
BENCHMARK(BM_engine)
    ->Args({100, 500, 0, 0})
    ->Args({100, 500, 0, 1})
    ->Args({1000, 10000, 0, 0})
    ->Args({100, 500, 1, 0})
    ->Args({100, 500, 1, 1})
    ->Args({1000, 10000, 1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine_aniso)->Args({100, 500, 0})->Args({100, 500, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine_derivatives)
    ->Args({100, 500, 0, 0})
    ->Args({100, 500, 0, 1})
    ->Args({100, 500, 1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gemmi)->Args({100, 500})->Args({1000, 10000})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
