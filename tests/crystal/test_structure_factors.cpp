// Structure factors and their derivatives: PbSO4 against gemmi, dispersion
// and anisotropic displacement against a direct sum over every operator,
// the shortcuts, and the derivatives against finite differences.
#include "crystal/structure_factors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "common/test_support.h"
#include "crystal/elements.h"

using namespace zarn;

namespace {

class StructureFactors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ERROR_TYPE e;
        read_atom_properties((zarn::testing::shared_data() / "support" / "AtomProperties.xen").string(), e);
        ASSERT_FALSE(e.error) << e.message;
        spginfom_state& s = spginfom_module();
        if (!s.loaded) {
            check_syminfo_exists(zarn::testing::support_dir() / "syminfo.lib", e);
            read_syminfo(e);
            ASSERT_FALSE(e.error) << e.message;
        }
    }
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
        (zarn::testing::shared_data() / "powder" / "pbso4" / "PbSO4-Wyckoff.cif").string();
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
