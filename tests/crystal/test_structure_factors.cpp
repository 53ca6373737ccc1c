// Structure factors and their derivatives: PbSO4 against gemmi, dispersion
// and anisotropic displacement against a direct sum over every operator,
// the shortcuts, and the derivatives against finite differences.
#include "crystal/structure_factors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "common/crystal_tables.h"
#include "common/test_support.h"
#include "crystal/elements.h"

using namespace zarn;

namespace {

class StructureFactors : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zarn::testing::load_support_tables(); }
};

ATOM_TYPE atom(float x, float y, float z, float b, int species_pos, float occ = 1.0f, float site = 1.0f) {
    ATOM_TYPE a;
    a.x = x;
    a.y = y;
    a.z = z;
    a.b_iso = b;
    a.occupancy = occ;
    a.site_factor = site;
    a.element_code = 100 * species_pos;
    a.element_index = species_pos > 0 ? 6 : 0;  // linked atoms have an element-table entry
    return a;
}

reflection_list reflections_to(float dmin, const cell6& cell, const SPACEG_TYPE& g) {
    reflection_list l;
    std::int32_t n = 0;
    std::array<std::int32_t, 3> imax{};
    generate_reflections_to_d(dmin, cell, g, std::vector<float>{-1.0f}, l, n, imax);
    return l;
}

std::string hkl_text(const reflection_list& l) {
    std::ostringstream o;
    o << "[";
    for (const REFLECTION_TYPE& r : l) o << "(" << r.h << "," << r.k << "," << r.l << "),";
    o << "]";
    return o.str();
}

}  // namespace

TEST_F(StructureFactors, PbSO4MatchesGemmi) {
    const std::string cif =
        zarn::testing::shared_file("powder/pbso4/PbSO4-Wyckoff.cif").string();
    // The structure as gemmi reads it; occupancies divided by the number of
    // coinciding images are the site factors.
    const std::string sites = zarn::testing::run_python(
        "import gemmi, math\n"
        "st = gemmi.read_small_structure('" +
        cif +
        "')\n"
        "st.change_occupancies_to_crystallographic()\n"
        "print(' '.join(str(x) for x in st.cell.parameters))\n"
        "for s in st.sites:\n"
        "    print(s.element.atomic_number, s.fract.x, s.fract.y, s.fract.z, 8 * math.pi ** 2 * s.u_iso, "
        "s.occ)\n");
    std::istringstream in(sites);
    cell6 cell{};
    for (float& v : cell) in >> v;
    element_list species;
    for (int z : {82, 16, 8}) add_element_to_content(species, z, 1.5406f, 0);
    atom_list atoms;
    int z;
    float x, y, zz, b, occ;
    while (in >> z >> x >> y >> zz >> b >> occ) {
        const int pos = z == 82 ? 1 : z == 16 ? 2 : 3;
        atoms.values().push_back(atom(x, y, zz, b, pos, 1.0f, occ));
    }
    atoms = atom_list(atoms.values());
    ASSERT_EQ(atoms.size(), 5);
    const SPACEG_TYPE g = make_space_group_by_symbol("P n m a");
    ASSERT_EQ(g.centric_code, 1);
    reflection_list l = reflections_to(0.9f, cell, g);
    ASSERT_GT(l.size(), 200);
    structure_factors_dispatch(l, atoms, g, species, 0, false);

    const std::string ref = zarn::testing::run_python(
        "import gemmi\n"
        "st = gemmi.read_small_structure('" +
        cif +
        "')\n"
        "st.change_occupancies_to_crystallographic()\n"
        "st.setup_cell_images()\n"
        "calc = gemmi.StructureFactorCalculatorX(st.cell)\n"
        "for h in " +
        hkl_text(l) +
        ":\n"
        "    f = calc.calculate_sf_from_small_structure(st, list(h))\n"
        "    print(f.real, f.imag)\n");
    std::istringstream rin(ref);
    int checked = 0;
    for (const REFLECTION_TYPE& r : l) {
        double fr = 0, fi = 0;
        ASSERT_TRUE(static_cast<bool>(rin >> fr >> fi));
        const double amp = std::hypot(fr, fi);
        EXPECT_NEAR(r.f_calc, amp, 2e-5 * amp + 2e-3) << r.h << " " << r.k << " " << r.l;
        EXPECT_NEAR(fi, 0.0, 1e-6 * amp + 1e-6);
        if (amp > 0.5) {
            EXPECT_EQ(r.phase_calc, fr < 0 ? 180 : 0) << r.h << " " << r.k << " " << r.l;
            ++checked;
        }
    }
    EXPECT_GT(checked, 150);
}

TEST_F(StructureFactors, DispersionAndAnisotropyMatchDirectSum) {
    // Random atoms in general positions, some anisotropic, with f' and f'':
    // the symmetry-reduced workers against a sum over every operator of the
    // group (centring included) in double precision.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    element_list species;
    for (int zz : {26, 8, 6}) add_element_to_content(species, zz, 1.5406f, 0);
    species(1).f_prime = -1.2f;
    species(1).f_double_prime = 3.1f;
    species(2).f_prime = 0.05f;
    species(2).f_double_prime = 0.03f;
    for (const std::string sym : {"P 21 21 21", "C 1 2/c 1", "P -1", "I 41/a m d :2", "P 61 2 2"}) {
        const SPACEG_TYPE g = make_space_group_by_symbol(sym);
        ASSERT_TRUE(g.defined) << sym;
        const cell6 cell = g.crystal_system_code >= 5   ? cell6{7.1f, 7.1f, 9.3f, 90, 90, 120}
                           : g.crystal_system_code == 4 ? cell6{7.1f, 7.1f, 9.3f, 90, 90, 90}
                           : g.crystal_system_code == 2 ? cell6{7.1f, 8.2f, 9.3f, 90, 104, 90}
                           : g.crystal_system_code == 1 ? cell6{7.1f, 8.2f, 9.3f, 84, 104, 97}
                                                        : cell6{7.1f, 8.2f, 9.3f, 90, 90, 90};
        atom_list atoms;
        for (int i = 0; i < 7; ++i) {
            ATOM_TYPE a = atom(u(rng), u(rng), u(rng), 0.5f + 3 * u(rng), 1 + i % 3, 0.6f + 0.4f * u(rng));
            if (i % 2 == 1) a.aniso = {0.004f, 0.003f, 0.002f, 0.0005f, -0.0004f, 0.0003f};
            atoms.values().push_back(a);
        }
        atoms = atom_list(atoms.values());
        reflection_list base = reflections_to(1.3f, cell, g);
        ASSERT_GT(base.size(), 20);
        std::ostringstream py;
        py << "import gemmi, math, cmath\n"
           << "ops = gemmi.symops_from_hall('" << g.hall_symbol << "')\n"
           << "coef = {}\n"
           << "for z in (26, 8, 6):\n"
           << "    coef[z] = gemmi.Element(z).it92.get_coefs()\n"
           << "def f0(z, s2):\n"
           << "    c = coef[z]\n"
           << "    return sum(c[i] * math.exp(-c[4 + i] * s2) for i in range(4)) + c[8]\n"
           << "disp = {26: complex(" << species(1).f_prime << "," << species(1).f_double_prime
           << "), 8: complex(" << species(2).f_prime << "," << species(2).f_double_prime << "), 6: complex("
           << species(3).f_prime << "," << species(3).f_double_prime << ")}\n"
           << "atoms = [";
        for (const ATOM_TYPE& a : atoms) {
            py << "("
               << (a.element_code == 100   ? 26
                   : a.element_code == 200 ? 8
                                           : 6)
               << "," << a.x << "," << a.y << "," << a.z << "," << a.b_iso << "," << a.occupancy << ",["
               << a.aniso[0] << "," << a.aniso[1] << "," << a.aniso[2] << "," << a.aniso[3] << ","
               << a.aniso[4] << "," << a.aniso[5] << "]),";
        }
        py << "]\n"
           << "refl = [";
        for (const REFLECTION_TYPE& r : base)
            py << "(" << r.h << "," << r.k << "," << r.l << "," << r.stol2 << "),";
        py << "]\n"
           << "allops = list(ops)\n"
           << "for mode in ('iso', 'iso_disp', 'aniso', 'aniso_disp'):\n"
           << "    for (h, k, l, s2) in refl:\n"
           << "        F = 0\n"
           << "        for (z, x, y, zz, b, occ, be) in atoms:\n"
           << "            f = f0(z, s2) + (disp[z] if mode.endswith('disp') else 0)\n"
           << "            aniso = mode.startswith('aniso') and be[0] > 0\n"
           << "            for op in allops:\n"
           << "                r = op.rot; t = op.tran\n"
           << "                hr = [(h * r[0][j] + k * r[1][j] + l * r[2][j]) / 24 for j in range(3)]\n"
           << "                ph = 2 * math.pi * (hr[0] * x + hr[1] * y + hr[2] * zz + (h * t[0] + k * t[1] "
              "+ l * t[2]) / 24)\n"
           << "                if aniso:\n"
           << "                    q = be[0]*hr[0]**2 + be[1]*hr[1]**2 + be[2]*hr[2]**2 + "
              "2*be[3]*hr[0]*hr[1] + 2*be[4]*hr[0]*hr[2] + 2*be[5]*hr[1]*hr[2]\n"
           << "                    T = math.exp(-q)\n"
           << "                else:\n"
           << "                    T = math.exp(-b * s2)\n"
           << "                F += occ * f * T * cmath.exp(1j * ph)\n"
           << "        print(abs(F), math.degrees(math.atan2(F.imag, F.real)) % 360)\n";
        std::istringstream rin(zarn::testing::run_python(py.str()));
        for (int mode = 0; mode < 4; ++mode) {
            reflection_list l = base;
            const bool disp = mode % 2 == 1;
            if (mode < 2)
                structure_factors_dispatch(l, atoms, g, species, 0, disp);
            else
                structure_factors_aniso_dispatch(l, atoms, g, species, 0, disp);
            for (const REFLECTION_TYPE& r : l) {
                double amp = 0, ph = 0;
                ASSERT_TRUE(static_cast<bool>(rin >> amp >> ph));
                EXPECT_NEAR(r.f_calc, amp, 5e-5 * amp + 5e-3)
                    << sym << " mode " << mode << " " << r.h << r.k << r.l;
                if (amp > 1.0) {
                    const double dphi = std::fabs(std::remainder(r.phase_calc - ph, 360.0));
                    EXPECT_LE(dphi, 0.51 + 0.01 * 100.0 / amp)
                        << sym << " mode " << mode << " " << r.h << r.k << r.l;
                }
            }
        }
    }
}

TEST_F(StructureFactors, ShortcutsAndEdgeCases) {
    element_list species;
    add_element_to_content(species, 6, 1.5406f, 0);
    const SPACEG_TYPE p1 = make_space_group_by_symbol("P 1");
    reflection_list l = reflections_to(1.5f, {5, 6, 7, 90, 90, 90}, p1);
    atom_list one{atom(0, 0, 0, 2.0f, 1)};
    structure_factors_dispatch(l, one, p1, species, 0, false);
    for (const REFLECTION_TYPE& r : l) {
        const float f = element_scattering_factor(species(1), r.stol2, 0) * std::exp(-2.0f * r.stol2);
        EXPECT_NEAR(r.f_calc, f, 1e-5f * f);
        EXPECT_EQ(r.phase_calc, 0);
    }

    // Phase in whole degrees: -0.5° gives 0, 179.6° gives 180, -90° gives 270.
    auto at = [](double deg) {
        return structure_factor_phase_degrees(static_cast<float>(std::cos(deg * M_PI / 180)),
                                              static_cast<float>(std::sin(deg * M_PI / 180)));
    };
    EXPECT_EQ(at(-0.5), 0);
    EXPECT_EQ(at(179.6), 180);
    EXPECT_EQ(at(-90.0), 270);
    EXPECT_EQ(structure_factor_phase_degrees(0.0f, 0.0f), 0);

    // Centrosymmetric: a negative cosine sum gives phase 180.
    const SPACEG_TYPE pm1 = make_space_group_by_symbol("P -1");
    reflection_list r1{};
    r1.allocate(1);
    r1(1).h = 1;
    r1(1).stol2 = 0.01f;
    atom_list half{atom(0.5f, 0, 0, 0, 1)};
    structure_factors_dispatch(r1, half, pm1, species, 0, false);
    EXPECT_EQ(r1(1).phase_calc, 180);
    EXPECT_GT(r1(1).f_calc, 0.0f);
    structure_factors_dispatch(r1, half, pm1, species, 0, true);  // f'' = 0 for C at Cu: still 180
    EXPECT_EQ(r1(1).phase_calc, 180);

    // Atoms without an element are left out; the caller's list is unchanged.
    atom_list mixed{atom(0.1f, 0.2f, 0.3f, 1, 1), atom(0.4f, 0.1f, 0.7f, 1, 0), atom(0.3f, 0.3f, 0.1f, 1, 1)};
    atom_list clean{mixed(1), mixed(3)};
    reflection_list a = l, b = l;
    structure_factors_of_model(a, mixed, p1, species, 0, false);
    structure_factors_of_model(b, clean, p1, species, 0, false);
    for (int i = 1; i <= a.size(); ++i) {
        EXPECT_EQ(a(i).f_calc, b(i).f_calc);
        EXPECT_EQ(a(i).phase_calc, b(i).phase_calc);
    }
    EXPECT_EQ(mixed.size(), 3);
    atom_list none{atom(0.4f, 0.1f, 0.7f, 1, 0)};
    structure_factors_of_model(a, none, p1, species, 0, false);
    for (const REFLECTION_TYPE& r : a) EXPECT_EQ(r.f_calc, 0.0f);

    // A centred cell gives n_c times the primitive sum over the same operators.
    const SPACEG_TYPE c2 = make_space_group_by_symbol("C 1 2 1");
    const SPACEG_TYPE p2 = make_space_group_by_symbol("P 1 2 1");
    reflection_list lc = reflections_to(1.5f, {7, 6, 5, 90, 100, 90}, c2), lp = lc;
    atom_list two{atom(0.1f, 0.2f, 0.3f, 1, 1), atom(0.35f, 0.05f, 0.6f, 1, 1)};
    structure_factors_dispatch(lc, two, c2, species, 0, false);
    structure_factors_dispatch(lp, two, p2, species, 0, false);
    for (int i = 1; i <= lc.size(); ++i)
        EXPECT_NEAR(lc(i).f_calc, 2.0f * lp(i).f_calc, 1e-4f * lc(i).f_calc + 1e-4f);
}

TEST_F(StructureFactors, DerivativesMatchFiniteDifferences) {
    element_list species;
    add_element_to_content(species, 26, 1.5406f, 0);
    add_element_to_content(species, 8, 1.5406f, 0);
    species(1).f_prime = -1.2f;
    species(1).f_double_prime = 3.1f;
    const float lambda = 1.5406f;
    for (const std::string sym : {"P 1 21/c 1", "P 21 21 21"}) {
        const SPACEG_TYPE g = make_space_group_by_symbol(sym);
        const cell6 cell = sym == "P 21 21 21" ? cell6{6, 7, 8, 90, 90, 90} : cell6{6, 7, 8, 90, 101, 90};
        reflection_list l = reflections_to(2.0f, cell, g);
        ASSERT_GT(l.size(), 5);
        atom_list atoms{atom(0.11f, 0.23f, 0.37f, 1.5f, 1, 0.9f),
                        atom(0.41f, 0.07f, 0.19f, 2.5f, 2, 0.8f, 1.0f), atom(0.29f, 0.61f, 0.83f, 3.0f, 2)};
        const std::size_t nr = static_cast<std::size_t>(l.size()), na = 3;
        for (bool disp : {false, true}) {
            std::vector<float> d(5 * nr * na);
            const reflection_list before = l;
            structure_factors_select(l, atoms, g, species, lambda, 0, disp, d);
            for (std::size_t i = 0; i < nr; ++i) {
                EXPECT_EQ(l[i].f_calc, before[i].f_calc);
                EXPECT_EQ(l[i].phase_calc, before[i].phase_calc);
            }
            auto intensities = [&](const atom_list& at) {
                reflection_list c = l;
                structure_factors_dispatch(c, at, g, species, 0, disp);
                std::vector<double> v;
                for (const REFLECTION_TYPE& r : c) v.push_back(static_cast<double>(r.f_calc) * r.f_calc);
                return v;
            };
            for (std::size_t j = 0; j < na; ++j) {
                for (int p = 0; p < 5; ++p) {
                    const float h = p < 3 ? 1e-3f : p == 3 ? 1e-2f : 1e-3f;
                    atom_list up = atoms, dn = atoms;
                    float* fu[5] = {&up[j].x, &up[j].y, &up[j].z, &up[j].b_iso, &up[j].occupancy};
                    float* fd[5] = {&dn[j].x, &dn[j].y, &dn[j].z, &dn[j].b_iso, &dn[j].occupancy};
                    *fu[p] += h;
                    *fd[p] -= h;
                    const auto iu = intensities(up), id = intensities(dn);
                    double scale = 0;
                    for (std::size_t i = 0; i < nr; ++i)
                        scale = std::max(scale, std::fabs((iu[i] - id[i]) / (2 * h)));
                    for (std::size_t i = 0; i < nr; ++i) {
                        const double num = (iu[i] - id[i]) / (2 * h);
                        EXPECT_NEAR(d[(j * nr + i) * 5 + static_cast<std::size_t>(p)], num,
                                    3e-3 * scale + 1e-2)
                            << sym << " disp " << disp << " atom " << j << " p " << p << " refl " << i;
                    }
                }
            }
        }
    }

    // P1, one atom at the origin: d/dB = -2 s² |F|², d/docc = 2|F|²/occ,
    // coordinates 0, and the θ derivative -2 B sin 2θ / λ² |F|².
    const SPACEG_TYPE p1 = make_space_group_by_symbol("P 1");
    reflection_list l = reflections_to(1.5f, {5, 6, 7, 90, 90, 90}, p1);
    atom_list one{atom(0, 0, 0, 2.0f, 2, 0.5f)};
    structure_factors_dispatch(l, one, p1, species, 0, false);
    const std::size_t nr = static_cast<std::size_t>(l.size());
    std::vector<float> d(5 * nr), dth(nr);
    structure_factors_select(l, one, p1, species, lambda, 0, false, d, dth);
    for (std::size_t i = 0; i < nr; ++i) {
        const float f2 = l[i].f_calc * l[i].f_calc, s2 = l[i].stol2;
        EXPECT_NEAR(d[i * 5 + 0], 0.0f, 1e-6f * f2);
        EXPECT_NEAR(d[i * 5 + 3], -2.0f * s2 * f2, 1e-5f * f2);
        EXPECT_NEAR(d[i * 5 + 4], 2.0f * f2 / 0.5f, 1e-5f * f2);
        const float sin_t = lambda * std::sqrt(s2);
        const float sin_2t = 2 * sin_t * std::sqrt(1 - sin_t * sin_t);
        EXPECT_NEAR(dth[i], -2.0f * 2.0f * sin_2t / (lambda * lambda) * f2, 1e-4f * f2);
    }
}

TEST_F(StructureFactors, HighIndicesSpecialPositionsAndAtomCounts) {
    // The table layout under stress: indices up to ±60 (and one beyond the
    // kept rows), atoms on special positions, one atom, an odd count and a
    // thousand atoms, in a monoclinic group (one class of operators,
    // coefficients per residue class), two non-diagonal groups (several
    // classes, screw translations of quarter and sixth turns) and a centred
    // cubic one. Reference: the sum over every operator of the group
    // (centring included) in double precision with numpy, with the same
    // scattering-factor coefficients; agreement to 1e-5 of the largest |F|,
    // and of the derivatives of |F|² to 1e-5 of the largest of each kind.
    element_list species;
    for (int zz : {26, 8, 6}) add_element_to_content(species, zz, 1.5406f, 0);
    species(1).f_prime = -1.2f;
    species(1).f_double_prime = 3.1f;
    species(2).f_prime = 0.05f;
    species(2).f_double_prime = 0.03f;
    struct special_site {
        float x, y, z, site;
    };
    struct group_case {
        const char* symbol;
        cell6 cell;
        std::vector<special_site> special;
        bool thousand;
    };
    const float e8 = 0.125f;
    const std::vector<group_case> cases = {
        {"P 1 21/c 1", {24, 26, 28, 90, 104, 90}, {{0, 0, 0, 0.5f}, {0.5f, 0, 0.5f, 0.5f}}, true},
        {"P 43 21 2", {22, 22, 30, 90, 90, 90}, {{0.31f, 0.31f, 0, 0.5f}, {0.17f, 0.17f, 0, 0.5f}}, true},
        {"P 61 2 2", {20, 20, 36, 90, 90, 120}, {{0.23f, 0, 0, 0.5f}, {0.41f, 0.82f, 0.25f, 0.5f}}, false},
        {"F d -3 m :2", {22, 22, 22, 90, 90, 90}, {{e8, e8, e8, 1.0f / 24}, {0, 0, 0, 1.0f / 12}}, false},
    };
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::uniform_int_distribution<int> idx(-60, 60);
    auto coef_text = [&](int p) {
        const ELEMENT_TYPE& e = species(p);
        std::ostringstream o;
        o << "([" << e.active_a[0] << "," << e.active_a[1] << "," << e.active_a[2] << "," << e.active_a[3] << "],["
          << e.active_b[0] << "," << e.active_b[1] << "," << e.active_b[2] << "," << e.active_b[3] << "],"
          << e.active_c << "," << e.f_prime << "," << e.f_double_prime << ")";
        return o.str();
    };
    std::ostringstream py;
    py.precision(9);
    py << "import gemmi, numpy as np\n"
       << "species = [" << coef_text(1) << "," << coef_text(2) << "," << coef_text(3) << "]\n"
       << "def structure(hall, refl, atoms, disp, aniso):\n"
       << "    ops = list(gemmi.symops_from_hall(hall))\n"
       << "    R = np.array([op.rot for op in ops], float) / 24\n"
       << "    T = np.array([op.tran for op in ops], float) / 24\n"
       << "    hkl = np.array([r[:3] for r in refl], float); s2 = np.array([r[3] for r in refl])\n"
       << "    hr = np.einsum('mi,oij->moj', hkl, R); tau = hkl @ T.T\n"
       << "    F = np.zeros(len(refl), complex); dF = np.zeros((len(atoms), 5, len(refl)), complex)\n"
       << "    for j, (x, y, z, B, occ, site, e, beta) in enumerate(atoms):\n"
       << "        a, b, c, fp, fpp = species[e]\n"
       << "        f = sum(a[i] * np.exp(-b[i] * s2) for i in range(4)) + c\n"
       << "        if disp: f = f + fp + 1j * fpp\n"
       << "        ph = np.exp(2j * np.pi * (hr @ np.array([x, y, z]) + tau))\n"
       << "        if aniso and beta[0] > 0:\n"
       << "            q = (beta[0] * hr[:, :, 0]**2 + beta[1] * hr[:, :, 1]**2 + beta[2] * hr[:, :, 2]**2 +\n"
       << "                 2 * beta[3] * hr[:, :, 0] * hr[:, :, 1] + 2 * beta[4] * hr[:, :, 0] * hr[:, :, 2] +\n"
       << "                 2 * beta[5] * hr[:, :, 1] * hr[:, :, 2])\n"
       << "            ph = ph * np.exp(-q)\n"
       << "        else:\n"
       << "            ph = ph * np.exp(-B * s2)[:, None]\n"
       << "        Fj = occ * site * f * ph.sum(axis=1)\n"
       << "        F += Fj\n"
       << "        for m in range(3):\n"
       << "            dF[j, m] = occ * site * f * (2j * np.pi * hr[:, :, m] * ph).sum(axis=1)\n"
       << "        dF[j, 3] = -s2 * Fj\n"
       << "        dF[j, 4] = Fj / occ\n"
       << "    return F, dF\n"
       << "def show(F, dF, with_derivatives):\n"
       << "    for v in F: print(abs(v), np.degrees(np.angle(v)) % 360)\n"
       << "    if with_derivatives:\n"
       << "        d = 2 * (np.conj(F)[None, None, :] * dF).real\n"
       << "        for j in range(d.shape[0]):\n"
       << "            for p in range(5): print(' '.join(repr(v) for v in d[j, p]))\n";

    struct run {
        reflection_list refl;
        atom_list atoms;
        const SPACEG_TYPE* group;
        bool aniso_modes, derivatives;
        const char* label;
    };
    std::vector<SPACEG_TYPE> groups;
    groups.reserve(cases.size());
    std::vector<run> runs;
    for (const group_case& gc : cases) {
        groups.push_back(make_space_group_by_symbol(gc.symbol));
        const SPACEG_TYPE& g = groups.back();
        ASSERT_TRUE(g.defined) << gc.symbol;
        auto allowed = [&](int h, int k, int l) {
            if (h == 0 && k == 0 && l == 0) return false;
            if (g.lattice_letter == 'F') return (h & 1) == (k & 1) && (k & 1) == (l & 1);
            return true;
        };
        reflection_list refl;
        refl.allocate(0);
        auto add = [&](int h, int k, int l) {
            if (!allowed(h, k, l)) return;
            REFLECTION_TYPE r;
            r.h = h;
            r.k = k;
            r.l = l;
            refl.values().push_back(r);
        };
        for (const auto& hkl : std::vector<std::array<int, 3>>{
                 {60, 0, 0}, {0, -60, 0}, {0, 0, 60}, {-60, 60, -60}, {60, 60, 60}, {59, -59, 1}, {1, 0, 0}, {0, 2, 0}})
            add(hkl[0], hkl[1], hkl[2]);
        while (refl.size() < 90) add(idx(rng), idx(rng), idx(rng));
        refl = reflection_list(refl.values());
        reflection_list_two_theta(refl, gc.cell, std::vector<float>{1.5406f});
        // Atom sets: one on a special position; seven (an odd count: two
        // special, five general, some anisotropic); a thousand.
        auto general = [&](int i) {
            ATOM_TYPE a = atom(u(rng), u(rng), u(rng), 0.2f + 0.8f * u(rng), 1 + i % 3, 0.6f + 0.4f * u(rng));
            if (i % 2 == 1) a.aniso = {0.0006f, 0.0005f, 0.0004f, 0.0001f, -0.00005f, 0.00008f};
            return a;
        };
        auto special = [&](const special_site& s, int sp) { return atom(s.x, s.y, s.z, 0.5f, sp, 0.9f, s.site); };
        std::vector<atom_list> sets;
        sets.push_back(atom_list{special(gc.special[0], 1)});
        atom_list seven{special(gc.special[0], 1), special(gc.special[1], 2)};
        for (int i = 0; i < 5; ++i) seven.values().push_back(general(i));
        sets.push_back(atom_list(seven.values()));
        if (gc.thousand) {
            atom_list many;
            for (int i = 0; i < 10; ++i) many.values().push_back(special(gc.special[i % 2], 1 + i % 3));
            for (int i = 10; i < 1000; ++i) many.values().push_back(general(2 * i));  // even: isotropic
            sets.push_back(atom_list(many.values()));
        }
        for (std::size_t s = 0; s < sets.size(); ++s) {
            const bool small = sets[s].size() < 10;
            runs.push_back({refl, sets[s], &g, small, s == 1, gc.symbol});
            py << "refl = [";
            for (const REFLECTION_TYPE& r : refl) py << "(" << r.h << "," << r.k << "," << r.l << "," << r.stol2 << "),";
            py << "]\natoms = [";
            for (const ATOM_TYPE& a : sets[s].values())
                py << "(" << a.x << "," << a.y << "," << a.z << "," << a.b_iso << "," << a.occupancy << ","
                   << a.site_factor << "," << a.element_code / 100 - 1 << ",[" << a.aniso[0] << "," << a.aniso[1]
                   << "," << a.aniso[2] << "," << a.aniso[3] << "," << a.aniso[4] << "," << a.aniso[5] << "]),";
            py << "]\n"
               << "F, dF = structure('" << g.hall_symbol << "', refl, atoms, False, False)\n"
               << "show(F, dF, " << (s == 1 ? "True" : "False") << ")\n";
            if (small)
                py << "F, dF = structure('" << g.hall_symbol << "', refl, atoms, True, True)\n"
                   << "show(F, dF, False)\n";
        }
    }
    // One reflection far beyond the kept table rows (neutron lengths, B = 0,
    // so that it still scatters): P 1 21/c 1 with the seven atoms.
    {
        element_list neutrons;
        for (int zz : {26, 8, 6}) add_element_to_content(neutrons, zz, 1.5406f, 1);
        reflection_list far;
        far.allocate(2);
        far(1).h = 1501;
        far(1).k = -1502;
        far(1).l = 2003;
        far(1).stol2 = 0.3f;
        far(2).h = 3;
        far(2).k = 1;
        far(2).l = -2;
        far(2).stol2 = 0.01f;
        atom_list seven = runs[1].atoms;
        for (ATOM_TYPE& a : seven.values()) a.b_iso = 0.0f;
        structure_factors_dispatch(far, seven, groups[0], neutrons, 1, false);
        std::ostringstream pn;
        pn.precision(9);
        pn << "import gemmi, numpy as np\n"
           << "ops = list(gemmi.symops_from_hall('" << groups[0].hall_symbol << "'))\n"
           << "b = [" << neutrons(1).active_c << "," << neutrons(2).active_c << "," << neutrons(3).active_c << "]\n"
           << "for h in [(1501, -1502, 2003), (3, 1, -2)]:\n"
           << "    F = 0\n";
        for (const ATOM_TYPE& a : seven.values())
            pn << "    for op in ops:\n"
               << "        hr = [sum(h[i] * op.rot[i][j] for i in range(3)) / 24 for j in range(3)]\n"
               << "        t = sum(h[i] * op.tran[i] for i in range(3)) / 24\n"
               << "        F += " << a.occupancy * a.site_factor << " * b[" << a.element_code / 100 - 1
               << "] * np.exp(2j * np.pi * (hr[0] * " << a.x << " + hr[1] * " << a.y << " + hr[2] * " << a.z
               << " + t))\n";
        pn << "    print(abs(F))\n";
        std::istringstream nin(zarn::testing::run_python(pn.str()));
        for (int i = 1; i <= 2; ++i) {
            double ref = 0;
            ASSERT_TRUE(static_cast<bool>(nin >> ref));
            EXPECT_NEAR(far(i).f_calc, ref, 2e-4 * std::max(ref, 1.0)) << "far reflection " << i;
        }
    }

    std::istringstream in(zarn::testing::run_python(py.str()));
    for (run& r : runs) {
        const std::size_t nr = static_cast<std::size_t>(r.refl.size());
        for (int mode = 0; mode < (r.aniso_modes ? 2 : 1); ++mode) {
            reflection_list l = r.refl;
            if (mode == 0)
                structure_factors_dispatch(l, r.atoms, *r.group, species, 0, false);
            else
                structure_factors_aniso_dispatch(l, r.atoms, *r.group, species, 0, true);
            std::vector<double> amp(nr), ph(nr);
            for (std::size_t i = 0; i < nr; ++i) ASSERT_TRUE(static_cast<bool>(in >> amp[i] >> ph[i]));
            const double fmax = *std::max_element(amp.begin(), amp.end());
            ASSERT_GT(fmax, 0.0);
            for (std::size_t i = 0; i < nr; ++i) {
                EXPECT_NEAR(l[i].f_calc, amp[i], 1e-5 * fmax)
                    << r.label << " " << r.atoms.size() << " atoms, mode " << mode << ", " << l[i].h << " " << l[i].k
                    << " " << l[i].l;
                if (amp[i] > 1e-3 * fmax) {
                    const double dphi = std::fabs(std::remainder(l[i].phase_calc - ph[i], 360.0));
                    EXPECT_LE(dphi, 0.51 + 57.3 * 2e-5 * fmax / amp[i])
                        << r.label << " " << r.atoms.size() << " atoms, mode " << mode << ", " << l[i].h << " "
                        << l[i].k << " " << l[i].l;
                }
            }
            if (mode == 0 && r.derivatives) {
                const std::size_t na = static_cast<std::size_t>(r.atoms.size());
                std::vector<float> d(5 * nr * na);
                structure_factors_select(r.refl, r.atoms, *r.group, species, 1.5406f, 0, false, d);
                std::vector<double> ref(5 * nr * na);
                double dmax[5] = {};
                for (std::size_t j = 0; j < na; ++j)
                    for (std::size_t p = 0; p < 5; ++p)
                        for (std::size_t i = 0; i < nr; ++i) {
                            double v = 0;
                            ASSERT_TRUE(static_cast<bool>(in >> v));
                            ref[(j * nr + i) * 5 + p] = v;
                            dmax[p] = std::max(dmax[p], std::fabs(v));
                        }
                for (std::size_t q = 0; q < ref.size(); ++q)
                    EXPECT_NEAR(d[q], ref[q], 1e-5 * dmax[q % 5])
                        << r.label << " derivative " << q % 5 << " atom " << q / (5 * nr) << " refl " << (q / 5) % nr;
            }
        }
    }
}
