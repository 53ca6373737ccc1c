// Elements: the atom-properties reader, look-ups, element lists, scattering
// factors, anomalous dispersion, electron parametrisations, cell contents,
// formulas, ions and the project section.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "base/fortran_io.h"
#include "common/test_support.h"
#include "crystal/elements.h"

using namespace zarn;

namespace {

/// Loads the project's own element table (the support folder's file).
void load_real_table() {
    static bool loaded = false;
    if (loaded && elements_module().element_table_count > 200) return;
    elements_release();
    ERROR_TYPE err;
    std::string folder = zarn::testing::support_dir().string() + "/";
    read_atom_properties(atom_properties_path(folder), err);
    ASSERT_FALSE(err.error) << err.message;
    loaded = true;
}

int index_of(const char* symbol) {
    return element_index_of_symbol(symbol);
}

element_list content_of(std::initializer_list<std::pair<const char*, float>> species) {
    element_list list;
    for (auto& [sym, count] : species) {
        ELEMENT_TYPE e = elements_module().element_table(index_of(sym));
        e.cell_count = count;
        list.entries.push_back(e);
    }
    list.allocated = true;
    return list;
}

std::filesystem::path write_file(const std::string& name, const std::string& text) {
    auto dir = zarn::testing::fresh_temp_dir("elements");
    auto p = dir / name;
    std::ofstream(p) << text;
    return p;
}

const char* carbon_block =
    "C  6 12.011 0.76 1.7\n"
    "x 2.31 20.8439 1.02 10.2075 1.5886 0.5687\n"
    "x 0.865 51.6512 0.2156\n"
    "c 0.0 0.0 0.0\n"
    "m 0.0 0.0 0.0\n"
    "e 0.1 1.0 0.2 2.0 0.3 3.0\n"
    "e 0.4 4.0 0.01\n"
    "n 6.646\n"
    "C Carbon\n";

}  // namespace

// ---------------------------------------------------------------------------
// Reader and look-ups
// ---------------------------------------------------------------------------

TEST(Elements, ReadsProjectTable) {
    load_real_table();
    const elements_state& s = elements_module();
    EXPECT_GE(s.element_table_count, 200);
    EXPECT_EQ(element_count(s.element_table), s.element_table_count + 1);
    EXPECT_EQ(s.element_table(0).symbol_text(), "Q");
    // Neutral elements are listed in ascending Z from 1 (callers rely on it).
    for (int z = 1; z <= 111; ++z) {
        EXPECT_EQ(s.z_entry_map[z], z);
        EXPECT_EQ(s.element_table(z).atomic_number, z);
        EXPECT_EQ(s.element_table(z).table_index, z);
    }
    const ELEMENT_TYPE& fe = s.element_table(26);
    EXPECT_EQ(fe.symbol_text(), "Fe");
    EXPECT_EQ(fe.name_text(), "Iron");
    EXPECT_NEAR(fe.atomic_weight, 55.845f, 0.01f);
    // Default dispersion terms are those of Cu K-alpha1.
    const ELEMENT_TYPE& cu = s.element_table(29);
    EXPECT_NEAR(cu.f_prime, -2.028f, 2e-3f);
    EXPECT_NEAR(cu.f_double_prime, 0.5823f, 2e-4f);
    EXPECT_NEAR(vdw_radius_of_z(6), s.element_table(6).vdw_radius, 0.0f);
    EXPECT_EQ(vdw_radius_of_z(112), 0.0f);
}

TEST(Elements, ReaderFormatAndErrors) {
    ERROR_TYPE err;
    // Header lines, comments, one block: the active fields are the X-ray ones.
    auto p = write_file("one.xen", std::string("R0007 test\nline two\n#c1\n#c2\n") + carbon_block);
    elements_release();
    read_atom_properties(p.string(), err);
    ASSERT_FALSE(err.error) << err.message;
    const elements_state& s = elements_module();
    EXPECT_EQ(atom_properties_release(), "R0007");
    EXPECT_EQ(s.element_table_count, 1);
    EXPECT_EQ(element_count(s.element_table), 2);
    EXPECT_EQ(s.z_entry_map[6], 1);
    const ELEMENT_TYPE& c = s.element_table(1);
    EXPECT_EQ(c.radiation_type, 0);
    EXPECT_EQ(c.active_c, c.xray_c);
    EXPECT_EQ(c.active_a[3], 0.865f);
    EXPECT_EQ(c.electron_c, 0.01f);
    EXPECT_EQ(c.neutron_b, 6.646f);
    EXPECT_NEAR(c.electron_coefficients[0], 124.4661, 1e-3);
    EXPECT_EQ(element_index_of_symbol("c"), 1);

    // Ions after the element; lower-case symbols get an upper-case initial.
    std::string ions = std::string("R1\nx\n") + carbon_block +
                       "o 8 15.999 0.66 1.52\nx 1 1 1 1 1 1\nx 1 1 0\nc 0 0 0\nm 0 0 0\ne 1 1 1 1 1 1\ne 1 1 "
                       "0\nn 5.8\nO Oxygen\n"
                       "O2- 8 15.999 0.66 1.52\nx 1 1 1 1 1 1\nx 1 1 0\nc 0 0 0\nm 0 0 0\ne 1 1 1 1 1 1\ne 1 "
                       "1 0\nn 5.8\nO2- Oxide\n";
    read_atom_properties(write_file("ions.xen", ions).string(), err);
    ASSERT_FALSE(err.error);
    EXPECT_EQ(s.z_entry_map[8], 2);
    EXPECT_EQ(s.element_table(2).symbol_text(), "O");
    EXPECT_EQ(s.element_table(3).charge, -2);
    EXPECT_EQ(element_index_of_symbol("o2-"), 3);
    EXPECT_EQ(element_index_of_symbol("O"), 2);

    // Only comment lines after the header: an empty table.
    read_atom_properties(write_file("empty.xen", "R1\nx\n#only\n").string(), err);
    EXPECT_FALSE(err.error);
    EXPECT_EQ(s.element_table_count, 0);
    EXPECT_EQ(element_count(s.element_table), 1);
    EXPECT_EQ(element_index_of_symbol("C"), 0);

    // Five numbers on block line 2 of a block starting on line 5.
    std::string bad = std::string("R1\nx\n#a\n#b\n") + carbon_block;
    bad.replace(bad.find("0.5687"), 6, "");
    std::string path = write_file("bad.xen", bad).string();
    read_atom_properties(path, err);
    EXPECT_TRUE(err.error);
    EXPECT_EQ(error_message_text(err), "Error on reading line 6 in configuration file " + path);

    // A "#" after a blank is not a comment.
    read_atom_properties(write_file("hash.xen", std::string("R1\nx\n #no\n") + carbon_block).string(), err);
    EXPECT_TRUE(err.error);
    EXPECT_NE(error_message_text(err).find("line 3"), std::string::npos);

    read_atom_properties("/nonexistent/AtomProperties.xen", err);
    EXPECT_TRUE(err.error);
    EXPECT_EQ(error_message_text(err).rfind("Message: ", 0), 0u);

    // More than 220 blocks load completely.
    std::string many = "R1\nx\n";
    for (int i = 0; i < 231; ++i) many += carbon_block;
    read_atom_properties(write_file("many.xen", many).string(), err);
    EXPECT_FALSE(err.error);
    EXPECT_EQ(s.element_table_count, 231);
    EXPECT_EQ(element_count(s.element_table), 232);
    elements_release();
}

TEST(Elements, ChargeOfSymbol) {
    const std::pair<const char*, int> cases[] = {{"Fe3+", 3}, {"Fe+3", 3}, {"O2-", -2},  {"Cl-", 0},
                                                 {"Fe", 0},   {"Q", 0},    {"Fe12+", 2}, {"Abc", 0},
                                                 {"3Fe", 0},  {"Fe 2+", 2}};
    for (auto& [text, q] : cases) EXPECT_EQ(charge_of_symbol(text), q) << text;
}

TEST(Elements, IonsLabelsAndOxidationStates) {
    load_real_table();
    int fe = index_of("Fe");
    EXPECT_EQ(element_symbol_of_index(fe), "Fe");
    EXPECT_EQ(element_symbol_of_index(0), " ");
    EXPECT_EQ(element_symbol_of_index(elements_module().element_table_count + 1), " ");
    EXPECT_EQ(ion_symbol_text(index_of("Ca"), 2), "Ca2+");
    EXPECT_EQ(ion_symbol_text(index_of("O"), -2), "O2-");
    EXPECT_EQ(ion_symbol_text(index_of("Na"), 1), "Na");
    EXPECT_EQ(ion_symbol_text(index_of("Na"), 0), "Na ");
    EXPECT_EQ(ion_symbol_text(index_of("F"), -1), "F1-");
    EXPECT_EQ(charge_suffix_text(1), "1+");
    EXPECT_EQ(element_index_of_ion_symbol("Fe10+"), 0);
    EXPECT_EQ(element_index_of_ion_symbol("3Fe"), 0);
    EXPECT_EQ(element_index_of_ion_symbol("Na+"), index_of("Na"));
    int fe3 = element_index_of_ion_symbol("Fe3+");
    ASSERT_GT(fe3, 0);
    EXPECT_EQ(elements_module().element_table(fe3).atomic_number, 26);
    EXPECT_EQ(elements_module().element_table(fe3).charge, 3);
    EXPECT_EQ(element_index_from_label("Fe1"), fe);
    EXPECT_EQ(element_index_from_label("O12"), index_of("O"));
    EXPECT_EQ(element_index_from_label("Cl2A"), index_of("Cl"));
    EXPECT_EQ(element_index_from_label("CA1"), index_of("Ca"));
    EXPECT_EQ(element_index_from_label("   "), 0);
    const std::pair<int, int> states[] = {{6, 4}, {7, -3},  {8, -2}, {26, 3}, {24, 6},
                                          {2, 0}, {108, 8}, {0, 0},  {109, 0}};
    for (auto& [z, s] : states) EXPECT_EQ(default_oxidation_state(z), s) << z;
    std::vector<int> common, all;
    int nc = 0, na = 0;
    oxidation_states_of_element(26, &common, &nc, &all, &na);
    EXPECT_EQ(common, (std::vector<int>{3, 2, 6}));
    EXPECT_EQ(na, 10);
    oxidation_states_of_element(110, &common, &nc, nullptr, nullptr);
    EXPECT_EQ(common, std::vector<int>{0});
    EXPECT_EQ(element_valence(6), 4);
    EXPECT_EQ(element_valence(109), 3);
    EXPECT_NEAR(element_electronegativity(8), 3.44f, 1e-3f);
    EXPECT_EQ(element_electronegativity(2), 0.0f);
    EXPECT_EQ(element_electronegativity(104), 1.3f);
}

// ---------------------------------------------------------------------------
// Lists and scattering
// ---------------------------------------------------------------------------

TEST(Elements, ListOperations) {
    element_list list;
    resize_element_list(list, 5);
    EXPECT_EQ(element_count(list), 5);
    for (int i = 1; i <= 5; ++i) list(i).atomic_number = i;
    resize_element_list(list, 5);
    EXPECT_EQ(list(5).atomic_number, 5);
    resize_element_list(list, 3);
    EXPECT_EQ(element_count(list), 3);
    EXPECT_EQ(list(3).atomic_number, 3);
    resize_element_list(list, 0);
    EXPECT_FALSE(list.allocated);
    EXPECT_EQ(element_count(list), 0);

    element_list n;
    resize_element_list(n, 3);
    const float b[3] = {6.6f, -3.7f, 5.8f};
    for (int i = 1; i <= 3; ++i) {
        n(i).neutron_b = b[i - 1];
        n(i).xray_c = 0.5f * i;
    }
    select_radiation_coefficients(n, 1);
    EXPECT_EQ(n(2).active_c, -3.7f);
    EXPECT_EQ(element_scattering_factor(n(2), 0.7f, 1), -3.7f);
    EXPECT_EQ(element_scattering_factor(n(2), 0.7f, 0), -3.7f);  // the type picks the formula only
    select_radiation_coefficients(n, 0);
    EXPECT_EQ(n(2).active_c, 1.0f);
    std::vector<int> perm;
    sort_element_list(n, 1, std::nullopt, &perm);
    EXPECT_EQ(n(1).neutron_b, -3.7f);
    EXPECT_EQ(n(2).neutron_b, 5.8f);
    EXPECT_EQ(n(3).neutron_b, 6.6f);
    EXPECT_EQ(perm, (std::vector<int>{2, 3, 1}));
    sort_element_list(n, 1, -1, &perm);
    EXPECT_EQ(n(1).neutron_b, 6.6f);
    EXPECT_EQ(n(3).neutron_b, -3.7f);
    EXPECT_EQ(element_scattering_factor(n(1), 0.1f, 3), 0.0f);
}

// X-ray factors against the International Tables four-Gaussian values held by gemmi.
TEST(Elements, XrayFactorsAgreeWithGemmi) {
    load_real_table();
    const char* symbols[] = {"C", "O", "Si", "Fe", "Cu", "Mo", "Pb"};
    const float stol[] = {0.0f, 0.1f, 0.25f, 0.5f, 1.0f};
    std::ostringstream py;
    py << "import gemmi\n";
    for (const char* s : symbols)
        for (float x : stol) py << "print(gemmi.Element('" << s << "').it92.calculate_sf(" << x * x << "))\n";
    std::istringstream out(zarn::testing::run_python(py.str()));
    for (const char* s : symbols) {
        ELEMENT_TYPE e = elements_module().element_table(index_of(s));
        for (float x : stol) {
            double ref;
            out >> ref;
            ASSERT_TRUE(out);
            EXPECT_NEAR(element_scattering_factor(e, x * x, 0), ref, 2e-3 * ref + 1e-3) << s << " at " << x;
        }
    }
    // At s = 0 a neutral atom scatters with its number of electrons.
    for (int z : {6, 8, 26, 29, 82})
        EXPECT_NEAR(scattering_factor_at_zero(elements_module().element_table(z), 0), static_cast<float>(z),
                    0.06f);
}

TEST(Elements, ScatteringFactorTableMatchesOneByOne) {
    // The many-s² table of the structure factors against the one-value
    // routine, for each radiation, with a stride wider than the list and a
    // count of s² values that is no multiple of the lane width.
    load_real_table();
    element_list list = content_of({{"C", 1}, {"Fe", 1}, {"Pb", 1}});
    for (int type : {0, 1, 2}) {
        select_radiation_coefficients(list, type);
        std::vector<float> s2;
        for (int i = 0; i < 19; ++i) s2.push_back(0.07f * static_cast<float>(i));
        const std::size_t stride = 4;
        std::vector<float> table(s2.size() * stride, -1.0f);
        scattering_factor_table(table, stride, list, s2, type);
        std::vector<float> one(3);
        for (std::size_t i = 0; i < s2.size(); ++i) {
            scattering_factors(one, list, s2[i], type);
            for (std::size_t e = 0; e < 3; ++e)
                EXPECT_NEAR(table[i * stride + e], one[e], 1e-6f * std::fabs(one[e]) + 1e-7f)
                    << "type " << type << " s2 " << s2[i] << " entry " << e;
            EXPECT_EQ(table[i * stride + 3], -1.0f);  // beyond the list: untouched
        }
    }
}

TEST(Elements, ContentSums) {
    load_real_table();
    element_list ch = content_of({{"C", 8}, {"H", 16}});
    EXPECT_FLOAT_EQ(atoms_per_asymmetric_unit(ch, 4), 6.0f);
    EXPECT_FLOAT_EQ(atoms_per_asymmetric_unit(ch, 4, true), 2.0f);
    EXPECT_FLOAT_EQ(atoms_per_asymmetric_unit(content_of({{"C", 2}}), 4), 1.0f);
    element_list one = content_of({{"Fe", 4}});
    EXPECT_NEAR(sigma3_sigma2_ratio(one, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(sigma3_sigma2_ratio(one, 0, 4), 1.0f, 1e-6f);
    one(1).neutron_b = -3.7f;
    EXPECT_NEAR(sigma3_sigma2_ratio(one, 1), -0.5f, 1e-6f);
    EXPECT_NEAR(sigma3_sigma2_ratio(one, 1, 4), 1.0f, 1e-6f);
    std::array<float, 9> coeff;
    coeff.fill(-1.0f);
    element_coefficients_for_radiation(coeff, one(1), 1);
    EXPECT_EQ(coeff[0], -3.7f);
    EXPECT_EQ(coeff[1], -1.0f);
}

// ---------------------------------------------------------------------------
// Anomalous dispersion and electron forms
// ---------------------------------------------------------------------------

TEST(Elements, DispersionTellingValues) {
    struct row {
        int z;
        float lambda, fp, fpp, mu;
    };
    const row rows[] = {
        {29, 1.54056f, -2.0282f, 0.58231f, 49.898f}, {6, 1.54056f, 0.017786f, 0.0090277f, 4.285f},
        {1, 1.54056f, 1.0e-5f, 1.07e-6f, 0.38423f},  {92, 1.54056f, -4.6226f, 13.301f, 298.96f},
        {29, 0.7093f, 0.27853f, 1.2611f, 48.638f},
    };
    for (const row& r : rows) {
        ELEMENT_TYPE e;
        e.atomic_number = r.z;
        float fp, fpp, mu;
        ERROR_TYPE err;
        xray_dispersion_terms(e, r.lambda, fp, fpp, mu, err);
        ASSERT_FALSE(err.error) << err.message;
        EXPECT_NEAR(fp, r.fp, 2e-3f * std::fabs(r.fp) + 2e-6f) << r.z;
        EXPECT_NEAR(fpp, r.fpp, 2e-3f * r.fpp + 1e-8f) << r.z;
        EXPECT_NEAR(mu, r.mu, 1e-3f * r.mu) << r.z;
    }
    // At a grid energy the row itself comes back: Cu just below and above its K edge.
    ELEMENT_TYPE cu;
    cu.atomic_number = 29;
    float fp, fpp, mu;
    ERROR_TYPE err;
    xray_dispersion_terms(cu, 12.398733f / 8.969921f, fp, fpp, mu, err);
    EXPECT_NEAR(fp, -0.0876f - 29.0f + 22.4326f, 2e-3f);
    EXPECT_NEAR(fpp, 0.4834f, 1e-3f);
    EXPECT_NEAR(mu, 37.472f, 0.05f);
    xray_dispersion_terms(cu, 12.398733f / 9.030794f, fp, fpp, mu, err);
    EXPECT_NEAR(fpp, 3.8582f, 5e-3f);
    EXPECT_NEAR(mu, 284.68f, 0.5f);
    // Mo K-alpha of Mo itself lies just below its K edge: f'' small, f' strongly negative.
    ELEMENT_TYPE mo;
    mo.atomic_number = 42;
    xray_dispersion_terms(mo, 0.71073f, fp, fpp, mu, err);
    EXPECT_FALSE(err.error);
    EXPECT_LT(fp, -1.0f);
    EXPECT_LT(fpp, 1.0f);

    // The table listing goes to the process's standard output, not to unit 6
    // (the listing of a run).
    const auto dir = zarn::testing::fresh_temp_dir("dispersion_table");
    ASSERT_TRUE(fio::open_unit(fio::console_unit, dir / "stdout.txt", fio::open_mode::replace));
    ASSERT_TRUE(fio::open_unit(6, dir / "listing.txt", fio::open_mode::replace));
    xray_dispersion_terms(cu, 1.54056f, fp, fpp, mu, err, 0);
    fio::close_unit(fio::console_unit);
    fio::close_unit(6);
    EXPECT_EQ(std::filesystem::file_size(dir / "listing.txt"), 0u);
    std::ifstream table(dir / "stdout.txt");
    std::string first;
    std::getline(table, first);
    EXPECT_EQ(first, "             E(keV)      wave(ang)     f1(e atom-1)  f2(e atom-1)  mu/p(cm2g-1)");
    std::filesystem::remove_all(dir);
}

// Every built-in table against the published FFAST files, interpolated independently
// (numpy) at Cu and Mo K-alpha.
TEST(Elements, DispersionMatchesFfastFiles) {
    std::string folder = (zarn::testing::shared_data() / "tables" / "ffast_nist").string();
    std::string py =
        "import numpy as np\n"
        "frel=[" +
        std::string(
            "0,0,-0.0006,-0.0006,-0.0012,-0.0018,-0.003,-0.0042,-0.0054,-0.0066,-0.0084,-0.0108,-0.0126,-0."
            "0156,"
            "-0.018,-0.021,-0.0246,-0.0282,-0.0318,-0.036,-0.0408,-0.045,-0.0504,-0.0558,-0.0612,-0.0678,-0."
            "0738,"
            "-0.081,-0.0876,-0.0954,-0.1032,-0.1116,-0.12,-0.129,-0.1386,-0.1482,-0.1584,-0.1692,-0.18,-0."
            "1914,"
            "-0.2028,-0.2154,-0.228,-0.2406,-0.2544,-0.2682,-0.2826,-0.2976,-0.3126,-0.3282,-0.345,-0.3612,-"
            "0.3786,"
            "-0.396,-0.414,-0.4326,-0.4518,-0.4716,-0.4914,-0.5124,-0.5334,-0.555,-0.5772,-0.6,-0.6234,-0."
            "6474,"
            "-0.6714,-0.6966,-0.7224,-0.7488,-0.7758,-0.8028,-0.831,-0.8598,-0.8892,-0.9192,-0.9498,-0.9816,-"
            "1.0134,"
            "-1.0458,-1.0794,-1.1136,-1.1484,-1.1838,-1.2198,-1.257,-1.2942,-1.3326,-1.3722,-1.4118,-1.4526,-"
            "1.494") +
        "]\n"
        "for z in range(1,93):\n"
        "  d=np.loadtxt('" +
        folder +
        "/ffast_Z%02d.csv'%z,delimiter=',',skiprows=1)\n"
        "  for lam in (1.54056,0.71073):\n"
        "    e=12.398733/lam\n"
        "    k=np.searchsorted(d[:,0],e,side='right')-1\n"
        "    e0,e1=d[k,0],d[k+1,0]\n"
        "    t=(e-e0)/(e1-e0)\n"
        "    lg=lambda a,b:0.0 if a==0 or b==0 else 10**(np.log10(a)+(np.log10(b)-np.log10(a))*"
        "(np.log10(e)-np.log10(e0))/(np.log10(e1)-np.log10(e0)))\n"
        "    f1=d[k,1]+t*(d[k+1,1]-d[k,1])\n"
        "    print(z,lam,frel[z-1]-z+f1,lg(d[k,2],d[k+1,2]),lg(d[k,3],d[k+1,3]))\n";
    std::istringstream out(zarn::testing::run_python(py));
    int rows = 0;
    for (int z = 1; z <= 92; ++z)
        for (int l = 0; l < 2; ++l) {
            int zz;
            double lam, fp, fpp, mu;
            out >> zz >> lam >> fp >> fpp >> mu;
            ASSERT_TRUE(out);
            ELEMENT_TYPE e;
            e.atomic_number = zz;
            float a, b, c;
            ERROR_TYPE err;
            xray_dispersion_terms(e, static_cast<float>(lam), a, b, c, err);
            ASSERT_FALSE(err.error);
            EXPECT_NEAR(a, fp, 1e-3 + 1e-4 * std::fabs(fp)) << zz << " " << lam;
            EXPECT_NEAR(b, fpp, 1e-4 + 1e-3 * fpp) << zz << " " << lam;
            EXPECT_NEAR(c, mu, 1e-3 * mu) << zz << " " << lam;
            ++rows;
        }
    EXPECT_EQ(rows, 184);
}

TEST(Elements, DispersionLimits) {
    ELEMENT_TYPE e;
    float fp = 9, fpp = 9, mu = 9;
    ERROR_TYPE err;
    for (int z : {0, 93}) {
        e.atomic_number = z;
        xray_dispersion_terms(e, 1.54f, fp, fpp, mu, err);
        EXPECT_FALSE(err.error);
        EXPECT_EQ(fp + fpp + mu, 0.0f);
    }
    e.atomic_number = 26;
    xray_dispersion_terms(e, 0.02f, fp, fpp, mu, err);
    EXPECT_TRUE(err.error);
    EXPECT_EQ(error_message_text(err).rfind("ERROR: Interpolation out of bounds : ", 0), 0u) << err.message;
    EXPECT_EQ(fp + fpp + mu, 0.0f);
    // H between 13.5864 and 13.668 eV: one bracketing f2 is 0, so f'' is exactly 0.
    e.atomic_number = 1;
    xray_dispersion_terms(e, 12.398733f / 0.0136f, fp, fpp, mu, err);
    EXPECT_FALSE(err.error);
    EXPECT_EQ(fpp, 0.0f);
    EXPECT_NEAR(kev_from_wavelength(1.54056f), 8.048199f, 1e-5f);
}

// The built-in electron tables hold the published rows (single precision) for Z 1-103.
TEST(Elements, ElectronTablesMatchSources) {
    struct source {
        const char* file;
        int mode, count;
    };
    const source sources[] = {{"electron_kirkland/kirkland_form1.tsv", 1, 12},
                              {"electron_lobato/lobato_form2.tsv", 2, 10}};
    for (const source& src : sources) {
        std::ifstream in(zarn::testing::shared_file(std::filesystem::path("tables") / src.file));
        ASSERT_TRUE(in) << src.file;
        int rows = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream ls(line);
            int z;
            std::string sym;
            ls >> z >> sym;
            double c[12] = {};
            int status = -1;
            load_electron_coefficients(z, 0, c, src.mode, status);
            ASSERT_EQ(status, 0) << z;
            for (int i = 0; i < src.count; ++i) {
                double v;
                ls >> v;
                EXPECT_EQ(c[i], static_cast<double>(static_cast<float>(v)))
                    << src.file << " Z " << z << " #" << i;
            }
            ++rows;
        }
        EXPECT_EQ(rows, 103) << src.file;
    }
}

TEST(Elements, ElectronForms) {
    double c[12] = {};
    int status = -1;
    struct expect {
        int mode, z;
        double x, f;
    };
    const expect cases[] = {{2, 6, 0.0, 2.5097}, {2, 6, 0.25, 1.1692}, {2, 6, 1.0, 0.4128},
                            {2, 1, 0.0, 0.5292}, {1, 6, 0.0, 2.5114},  {1, 6, 0.25, 1.1700},
                            {1, 6, 1.0, 0.4127}, {3, 6, 0.0, 2.5068},  {3, 6, 0.25, 0.4112},
                            {3, 6, 1.0, 0.1156}};
    for (const expect& e : cases) {
        load_electron_coefficients(e.z, 0, c, e.mode, status);
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(electron_scattering_form(c, e.x, e.mode), e.f, 1.5e-4)
            << e.mode << " " << e.z << " " << e.x;
    }
    load_electron_coefficients(104, 0, c, 2, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(electron_scattering_form(c, 0.0, 2), 0.0);
    EXPECT_EQ(electron_scattering_form(c, 0.0, 4), 0.0);
    // Form 3: neutral rows whatever the charge, ion rows by charge.
    load_electron_coefficients(6, 3, c, 3, status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(c[0], 0.7307, 1e-6);
    c[0] = 42.0;
    load_electron_coefficients(39, 0, c, 3, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(c[0], 42.0);
    load_electron_coefficients(50, 1, c, 3, status);
    EXPECT_EQ(status, 2);
    load_electron_coefficients(3, 1, c, 3, status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(c[0], 0.0538, 1e-6);
    load_electron_coefficients(3, 0, c, 3, status);
    EXPECT_NEAR(c[0], 1.6108, 1e-6);
    load_electron_coefficients(34, 0, c, 3, status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(electron_scattering_form(c, 0.0, 3), 1.0204 + 1.5699 + 3.025 + 1.4417, 1e-5);
}

// The electron factor of an element at (sin θ/λ)² agrees with an independent
// parametrisation (International Tables C, table 4.3.2.2, through gemmi): the
// built-in table is evaluated on its own variable, q² = 4 (sin θ/λ)². The two
// fits differ by up to 4 % (lead at s = 0); the wrong variable is off by a factor 3.
TEST(Elements, ElectronFactorsAgreeWithGemmi) {
    const int elements[] = {1, 6, 8, 14, 26, 82};
    const double s2_values[] = {0.0, 0.0625, 0.25, 0.5, 1.0};
    std::ostringstream py;
    py << "import gemmi\n"
       << "for z in " << "(1, 6, 8, 14, 26, 82):\n"
       << "    e = gemmi.Element(z)\n"
       << "    print(' '.join('%.6f' % e.c4322.calculate_sf(stol2=s2) for s2 in (0.0, 0.0625, 0.25, 0.5, 1.0)))\n";
    std::istringstream out(zarn::testing::run_python(py.str()));
    for (int z : elements) {
        ELEMENT_TYPE e;
        int status = -1;
        load_electron_coefficients(z, 0, e.electron_coefficients, electron_parametrisation, status);
        ASSERT_EQ(status, 0);
        for (double s2 : s2_values) {
            double expected = 0.0;
            ASSERT_TRUE(out >> expected);
            const float f = element_scattering_factor(e, static_cast<float>(s2), 2);
            EXPECT_NEAR(f, expected, 0.05 * expected + 0.01) << "Z " << z << " s2 " << s2;
        }
    }
    // Carbon at d = 1 Å: 0.41 Å, not the 1.17 Å of the table read at (sin θ/λ)².
    ELEMENT_TYPE c;
    int status = -1;
    load_electron_coefficients(6, 0, c.electron_coefficients, electron_parametrisation, status);
    EXPECT_NEAR(element_scattering_factor(c, 0.25f, 2), 0.4128f, 2e-4f);
    EXPECT_DOUBLE_EQ(electron_form_variable(0.25, 1), 1.0);
    EXPECT_DOUBLE_EQ(electron_form_variable(0.25, 2), 1.0);
    EXPECT_DOUBLE_EQ(electron_form_variable(0.25, 3), 0.25);
}

// ---------------------------------------------------------------------------
// Cell contents
// ---------------------------------------------------------------------------

TEST(Elements, AddElementToContent) {
    load_real_table();
    element_list list;
    bool added = false;
    add_element_to_content(list, 8, 1.54056f, 0, 4, std::nullopt, &added);
    EXPECT_TRUE(added);
    add_element_to_content(list, 8, 1.54056f, 0, 4, std::nullopt, &added);
    EXPECT_FALSE(added);
    ASSERT_EQ(element_count(list), 1);
    EXPECT_EQ(list(1).cell_count, 8.0f);
    EXPECT_NEAR(list(1).f_double_prime, 0.032f, 0.005f);
    add_element_to_content(list, 26, 1.54056f, 1, 3, 0);
    EXPECT_EQ(list(2).cell_count, 3.0f);
    EXPECT_EQ(list(2).active_c, list(2).neutron_b);
    EXPECT_EQ(list(2).f_prime, 0.0f);
    add_element_to_content(list, 26, 1.54056f, 1, 3, 4);
    EXPECT_EQ(list(2).cell_count, 15.0f);
    added = true;
    add_element_to_content(list, 0, 1.54f, 0, 1, std::nullopt, &added);
    EXPECT_TRUE(added);
    EXPECT_EQ(element_count(list), 2);
}

TEST(Elements, ContentFromAtomTypes) {
    load_real_table();
    int c = index_of("C"), o = index_of("O"), h = index_of("H");
    element_list content;
    std::vector<int> types = {c, c};
    std::vector<float> w = {0.5f, 1.0f};
    cell_content_from_atom_types(content, types, 1.54056f, 0, false, 4, std::span<const float>(w));
    ASSERT_EQ(element_count(content), 1);
    EXPECT_EQ(content(1).cell_count, 6.0f);
    std::vector<float> small = {0.3f, 0.0f};
    cell_content_from_atom_types(content, std::vector<int>{c}, 1.54056f, 0, false, 1,
                                 std::span<const float>(small));
    EXPECT_EQ(content(1).cell_count, 0.0f);
    cell_content_from_atom_types(content, types, 1.54056f, 0, false, 4);
    EXPECT_EQ(content(1).cell_count, 8.0f);
    cell_content_from_atom_types(content, types, 1.54056f, 0, false, 0, std::span<const float>(w));
    EXPECT_EQ(content(1).cell_count, 2.0f);
    // X-rays by atomic number, neutrons by |b| (H -3.74, O 5.80, C 6.65).
    std::vector<int> mixed = {o, h, c};
    cell_content_from_atom_types(content, mixed, 1.54056f, 0, false, 1);
    EXPECT_EQ(content(1).atomic_number, 1);
    EXPECT_EQ(content(3).atomic_number, 8);
    EXPECT_NE(content(3).f_prime, 0.0f);
    cell_content_from_atom_types(content, mixed, 1.54056f, 1, false, 1);
    EXPECT_EQ(content(1).atomic_number, 1);
    EXPECT_EQ(content(2).atomic_number, 8);
    EXPECT_EQ(content(3).atomic_number, 6);
    EXPECT_EQ(content(1).radiation_type, 1);
    // Append keeps species already present untouched.
    element_list existing;
    cell_content_from_atom_types(existing, std::vector<int>{o}, 1.54056f, 0, false, 1);
    existing(1).cell_count = 99.0f;
    cell_content_from_atom_types(existing, mixed, 1.54056f, 0, true, 1);
    EXPECT_EQ(element_count(existing), 3);
    EXPECT_EQ(existing(1).cell_count, 99.0f);

    element_list simple;
    elements_from_atom_list(simple, std::vector<int>{c, o, c, 0});
    ASSERT_EQ(element_count(simple), 2);
    EXPECT_EQ(simple(1).cell_count, 2.0f);
    int n = 0;
    std::vector<int> counts, indices;
    element_indices_of_atom_types(std::vector<int>{o, c, o}, n, &counts, &indices);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(indices, (std::vector<int>{c, o}));
    EXPECT_EQ(counts, (std::vector<int>{1, 2}));
}

TEST(Elements, CompareAndDispersionOfLists) {
    load_real_table();
    EXPECT_FALSE(same_element_lists(element_list{}, element_list{}));
    EXPECT_TRUE(same_element_lists(content_of({{"Fe", 2}, {"O", 3}}), content_of({{"O", 3}, {"Fe", 2}})));
    EXPECT_FALSE(
        same_element_lists(content_of({{"Fe", 2}, {"O", 3}}), content_of({{"Fe", 2}, {"O", 3.0001f}})));
    element_list l = content_of({{"Fe", 2}, {"O", 3}});
    ERROR_TYPE err;
    set_dispersion_of_elements(l, 1.54056f, 1, err);
    EXPECT_FALSE(err.error);
    EXPECT_EQ(l(1).f_prime + l(1).f_double_prime + l(1).mu_rho, 0.0f);
    set_dispersion_of_elements(l, 0.7093f, 0, err);
    EXPECT_FALSE(err.error);
    EXPECT_NEAR(l(1).f_double_prime, 0.85f, 0.05f);
    set_dispersion_of_elements(l, 0.01f, 0, err);
    EXPECT_TRUE(err.error);
    element_list m = content_of({{"O", 1}});
    merge_element_lists(m, content_of({{"Fe", 2}, {"O", 7}}));
    ASSERT_EQ(element_count(m), 2);
    EXPECT_EQ(m(1).cell_count, 1.0f);
}

// ---------------------------------------------------------------------------
// Formulas
// ---------------------------------------------------------------------------

TEST(Elements, FormulaParser) {
    load_real_table();
    struct fcase {
        const char* text;
        std::vector<std::pair<const char*, float>> tally;
    };
    const fcase good[] = {
        {"C6H12O6", {{"C", 6}, {"H", 12}, {"O", 6}}},
        {"C 6 H 12 O 6", {{"C", 6}, {"H", 12}, {"O", 6}}},
        {"CH3COOH", {{"C", 2}, {"H", 4}, {"O", 2}}},
        {"Ca(OH)2", {{"Ca", 1}, {"O", 2}, {"H", 2}}},
        {"[Co(NH3)6]Cl3", {{"Co", 1}, {"N", 6}, {"H", 18}, {"Cl", 3}}},
        {"(H2O)0.5", {{"H", 1}, {"O", 0.5f}}},
        {"(OH) 2", {{"O", 2}, {"H", 2}}},
        {"Fe+3", {{"Fe", 3}}},
        {"fe2o3", {{"Fe", 2}, {"O", 3}}},
        {"co", {{"Co", 1}}},
        {"CO", {{"C", 1}, {"O", 1}}},
        {"CL2", {{"Cl", 2}}},
        {"CU2O", {{"C", 1}, {"U", 2}, {"O", 1}}},
    };
    for (const fcase& f : good) {
        std::vector<float> tally;
        int status = -1;
        parse_formula(f.text, tally, status);
        EXPECT_EQ(status, 0) << f.text;
        float total = 0;
        for (float t : tally) total += t;
        float expected_total = 0;
        for (auto& [sym, n] : f.tally) {
            EXPECT_FLOAT_EQ(tally[index_of(sym) - 1], n) << f.text << " " << sym;
            expected_total += n;
        }
        EXPECT_FLOAT_EQ(total, expected_total) << f.text;
    }
    std::vector<float> tally;
    int status = -1;
    parse_formula("Fe3+2O2-3", tally, status);
    EXPECT_EQ(status, 0);
    int fe3 = element_index_of_ion_symbol("Fe3+"), o2 = element_index_of_ion_symbol("O2-");
    EXPECT_FLOAT_EQ(tally[fe3 - 1], 2.0f);
    EXPECT_FLOAT_EQ(tally[o2 - 1], 3.0f);

    const std::pair<std::string, int> bad[] = {{"2H2O", 1},          {"H2O$", 4},   {"H2Xx", 3}, {"C..", 3},
                                               {"C1 2", 4},          {"Fe3+2+", 6}, {"H2O(", 4}, {"Fe12+", 1},
                                               {"C12345678901", 12}, {"H2(OXx)", 5}};
    for (auto& [text, pos] : bad) {
        tally.clear();
        parse_formula(text, tally, status);
        EXPECT_EQ(status, pos) << text;
    }
}

TEST(Elements, FormulaTexts) {
    load_real_table();
    struct tcase {
        std::vector<std::string> symbols;
        std::vector<float> counts;
        bool sort;
        int spacing;
        bool omit_one;
        const char* text;
    };
    const tcase cases[] = {
        {{"Fe", "O"}, {2, 3}, true, 0, true, "Fe2 O3"},
        {{"O", "C", "H"}, {6, 6, 12}, true, 0, true, "C6 H12 O6"},
        {{"Na", "Cl"}, {1, 1}, true, 0, true, "Cl Na"},
        {{"Na", "Cl"}, {1, 1}, true, 1, false, "Cl 1 Na 1"},
        {{"O", "Fe"}, {3, 2}, false, 1, false, "O 3 Fe 2"},
        {{"H"}, {12.5f}, true, 0, false, "H12.5"},
        {{"Fe"}, {2.96f}, true, 0, false, "Fe3"},
        {{"Fe"}, {2.9f}, true, 0, false, "Fe2.9"},
        {{"Fe"}, {0.001f}, true, 0, false, "Fe0."},
        {{"Na"}, {1}, true, 1, true, "Na"},
        {{"O2-", "O", "H", "B"}, {1, 2, 3, 0}, true, 0, false, "H3 O2 O2-1"},
    };
    for (const tcase& t : cases) {
        std::string f;
        formula_text(t.symbols, t.counts, f, t.spacing, t.sort, t.omit_one, false);
        std::string trimmed = f.substr(0, f.find_last_not_of(' ') + 1);
        EXPECT_EQ(trimmed, t.text);
    }
    std::string f;
    formula_of_element_list(element_list{}, f);
    EXPECT_EQ(f, " ");
    EXPECT_EQ(symbol_without_charge("Fe3+"), "Fe");
    EXPECT_EQ(symbol_without_charge(" O2- "), "O");
    EXPECT_EQ(symbol_without_charge("3+"), " ");

    element_list content;
    int status = -1;
    std::string text;
    cell_content_from_formula("Ca5(PO4)3F", status, &content, &text, true, 0, true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(element_count(content), 4);
    EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), "Ca5 F O12 P3");
    cell_content_from_formula("   ", status, &content, &text);
    EXPECT_EQ(status, 1);
    cell_content_from_formula("C0", status, &content, &text);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(element_count(content), 0);
    EXPECT_EQ(text, " ");
    cell_content_from_formula("C6H12O6(OH)-2", status, &content, &text, true, 0, true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), "C6 H10 O4");

    cell_content_from_formula_with_dispersion("PbSO4", 1.54056f, 0, content, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(element_count(content), 3);
    int pb = find_element_by_symbol(content, "pb");
    ASSERT_GT(pb, 0);
    float fp, fpp, mu;
    ERROR_TYPE err;
    xray_dispersion_terms(content(pb), 1.54056f, fp, fpp, mu, err);
    EXPECT_EQ(content(pb).f_prime, fp);
    EXPECT_EQ(content(pb).mu_rho, mu);
    EXPECT_LT(fp, -3.5f);
    cell_content_from_formula_with_dispersion("PbSO4", 0.01f, 0, content, status);
    EXPECT_EQ(status, 1);
    std::vector<std::string> syms = {"C", "H", "H", "O", "Xx"};
    formula_of_symbol_list(syms, f, 0);
    EXPECT_EQ(f.substr(0, f.find_last_not_of(' ') + 1), "C1 H2 O1");
    std::vector<int> zs = {1, 6, 8};
    EXPECT_TRUE(symbols_among_atomic_numbers(zs, std::vector<std::string>{"C", "O"}));
    EXPECT_FALSE(symbols_among_atomic_numbers(zs, std::vector<std::string>{"C", "N"}));
}

// ---------------------------------------------------------------------------
// Property functions
// ---------------------------------------------------------------------------

TEST(Elements, PropertyFunctions) {
    const std::pair<int, float> volumes[] = {{0, 0}, {6, 13.87f}, {95, 17}, {100, 70}, {101, 70}};
    for (auto& [z, v] : volumes) EXPECT_EQ(atomic_volume(z), v) << z;
    const std::pair<int, int> groups[] = {{1, 1},  {2, 18},  {6, 14}, {11, 1},  {26, 8},   {57, 3}, {71, 3},
                                          {72, 4}, {86, 18}, {87, 1}, {104, 4}, {118, 18}, {119, 0}};
    for (auto& [z, g] : groups) EXPECT_EQ(periodic_group(z), g) << z;
    const std::pair<float, int> anodes[] = {{1.5406f, 1}, {1.5418f, 0}, {0.7107f, 2}, {0.7f, 0}, {1.936f, 5}};
    for (auto& [w, code] : anodes) EXPECT_EQ(anode_code_of_wavelength(w), code) << w;
    EXPECT_EQ(radiation_type_from_keyword("X-Ray"), 0);
    EXPECT_EQ(radiation_type_from_keyword("xray  "), 0);
    EXPECT_EQ(radiation_type_from_keyword("Neutron"), 1);
    EXPECT_EQ(radiation_type_from_keyword("neutrons"), -1);
    EXPECT_EQ(radiation_type_from_keyword("   "), -1);
    EXPECT_TRUE(organic_precedes(6, 1));
    EXPECT_FALSE(organic_precedes(1, 6));
    EXPECT_TRUE(organic_precedes(6, 8));
    EXPECT_TRUE(organic_precedes(26, 8));
    load_real_table();
    EXPECT_EQ(lightest_element_index(content_of({{"H", 1}, {"O", 1}, {"C", 1}}), false), 1);
    EXPECT_EQ(lightest_element_index(content_of({{"H", 1}, {"O", 1}, {"C", 1}}), true), 3);
    EXPECT_EQ(lightest_element_index(content_of({{"Fe", 1}, {"Fe", 1}}), false), 1);
    EXPECT_EQ(heaviest_element_index(content_of({{"H", 1}, {"Fe", 1}, {"Fe", 1}})), 2);
    std::vector<int> idx = {index_of("C"), index_of("H"), 0};
    std::vector<float> cnt = {6, 6, 5};
    EXPECT_NEAR(formula_weight(idx, cnt), 6 * 12.011f + 6 * 1.008f, 0.01f);
    EXPECT_NEAR(formula_volume(idx, cnt), 6 * 13.87f + 6 * 5.08f, 1e-3f);
    std::vector<ERROR_TYPE> errs(3);
    errs[2].error = true;
    resize_error_list(errs, 5);
    EXPECT_EQ(errs.size(), 5u);
    EXPECT_TRUE(errs[2].error);
    EXPECT_FALSE(errs[4].error);
}

// ---------------------------------------------------------------------------
// Report and project section
// ---------------------------------------------------------------------------

TEST(Elements, ProjectSectionRoundTrip) {
    load_real_table();
    auto dir = zarn::testing::fresh_temp_dir("content");
    element_list l = content_of({{"Fe", 2}, {"O", 3}, {"H", 1.5f}});
    select_radiation_coefficients(l, 1);
    {
        fio::record_writer w;
        ASSERT_TRUE(w.open(dir / "c.bin"));
        write_cell_content_binary(w, l, "iron oxide   ");
        write_cell_content_binary(w, element_list{}, "   ");
        w.put(std::int32_t{2});
        w.end_record();
        ASSERT_TRUE(w.close());
    }
    fio::record_reader r;
    ASSERT_TRUE(r.open(dir / "c.bin"));
    element_list back;
    std::string text;
    ERROR_TYPE err;
    read_cell_content_binary(r, back, text, err);
    ASSERT_FALSE(err.error);
    ASSERT_EQ(element_count(back), 3);
    EXPECT_EQ(std::memcmp(back.entries.data(), l.entries.data(), 3 * sizeof(ELEMENT_TYPE)), 0);
    EXPECT_EQ(text, "iron oxide");
    read_cell_content_binary(r, back, text, err);
    EXPECT_FALSE(err.error);
    EXPECT_FALSE(back.allocated);
    EXPECT_EQ(text, " ");
    read_cell_content_binary(r, back, text, err);
    EXPECT_TRUE(err.error);
    EXPECT_EQ(error_message_text(err), "Error on reading cell content");
    EXPECT_EQ(element_count(back), 2);
    EXPECT_EQ(back(1).atomic_number, 0);
}

TEST(Elements, ContentReport) {
    load_real_table();
    auto dir = zarn::testing::fresh_temp_dir("report");
    element_list l = content_of({{"Fe", 2.5f}, {"O", 3.49f}});
    l(2).set_name("Oxygen-with-a-long-name");
    auto report = [&](int type) {
        const int unit = 77;
        fio::open_unit(unit, dir / "r.lst", fio::open_mode::replace);
        report_cell_content(l, unit, type, 1.54056f);
        fio::close_unit(unit);
        std::ifstream in(dir / "r.lst");
        std::vector<std::string> lines;
        for (std::string s; std::getline(in, s);) lines.push_back(s);
        return lines;
    };
    auto x = report(0);
    ASSERT_GE(x.size(), 16u);
    EXPECT_EQ(x[1], std::string(30, ' ') + "Unit cell content");
    EXPECT_EQ(x[4].substr(10, 18), "Iron          Fe  ");
    EXPECT_EQ(x[4].substr(28, 13), std::string(12, ' ') + "3");
    EXPECT_EQ(x[5].substr(10, 12), "Oxygen-with-");
    EXPECT_EQ(x[5].substr(28, 13), std::string(12, ' ') + "3");
    EXPECT_EQ(x[7], std::string(25, ' ') + "X-ray scattering factor constants");
    EXPECT_NE(x[15].find("lambda = 1.540560 ang => 8.048"), std::string::npos) << x[15];
    auto n = report(1);
    EXPECT_EQ(n.size(), 6u);
    EXPECT_NE(n[3].find("Radius        f'"), std::string::npos);
    auto e = report(2);
    EXPECT_EQ(e[9], std::string(20, ' ') + "(I. Lobato and D. Van Dyck, Acta Cryst. (2014). A70, 636-649)");
    EXPECT_EQ(report(3).size(), 6u);
    l.release();
    EXPECT_TRUE(report(0).empty());
}

// Malformed formulas and property files end with a status, never a crash.
TEST(Elements, MalformedInputIsReported) {
    load_real_table();
    std::mt19937 rng(12345);
    const std::string alphabet = "CHONaFeclu()[]{}+-.0123456789 \t$";
    for (int trial = 0; trial < 3000; ++trial) {
        std::string text;
        int len = static_cast<int>(rng() % 24);
        for (int i = 0; i < len; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
        std::vector<float> tally;
        int status = -1;
        parse_formula(text, tally, status);
        EXPECT_GE(status, 0) << text;
        EXPECT_LE(status, static_cast<int>(text.size())) << text;
    }
    std::string deep = std::string(300, '(') + "H2O" + std::string(300, ')') + "2";
    std::vector<float> tally;
    int status = -1;
    parse_formula(deep, tally, status);
    EXPECT_EQ(status, 0);
    EXPECT_FLOAT_EQ(tally[index_of("O") - 1], 2.0f);

    std::string junk = "R1\nx\n";
    for (int i = 0; i < 4000; ++i) junk.push_back(static_cast<char>(rng() % 256));
    ERROR_TYPE err;
    read_atom_properties(write_file("junk.xen", junk).string(), err);
    EXPECT_TRUE(err.error);
    elements_release();
    load_real_table();
}
