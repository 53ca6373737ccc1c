#include "structure/structure_writers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/date_time.h"
#include "base/fortran_io.h"
#include "base/text_case.h"
#include "base/text_fields.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "pattern/fileutil.h"
#include "structure/structure_output.h"

namespace zarn {

namespace {

vec3 writer_cartesian(const mat3& m, float x, float y, float z) {
    return {m[0] * x + m[3] * y + m[6] * z, m[1] * x + m[4] * y + m[7] * z, m[2] * x + m[5] * y + m[8] * z};
}

// The first n characters of a text, blank-padded to n.
std::string writer_field(std::string_view text, std::size_t n) {
    std::string s(text.substr(0, std::min(n, text.size())));
    s.resize(n, ' ');
    return s;
}

// F0.d: as many columns as the number needs.
std::string writer_f0(double v, int d) {
    std::string s = fio::fmt_f(v, 40, d);
    const std::size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? s : s.substr(first);
}

}  // namespace

// ---------------------------------------------------------------------------
// PDB
// ---------------------------------------------------------------------------

bool write_pdb(std::string_view file_name, const atom_list& atoms, const CELL_TYPE& cell, const bond_list& bonds,
               const SPACEG_TYPE& group, ERROR_TYPE& status) {
    structure_output out;
    if (!out.open(trimmed_text(file_name), status)) return false;
    out.line("HEADER    This PDB file is created by zarn");
    out.line("CRYST1" + fio::fmt_f(cell.a, 9, 3) + fio::fmt_f(cell.b, 9, 3) + fio::fmt_f(cell.c, 9, 3) +
             fio::fmt_f(cell.alpha, 7, 2) + fio::fmt_f(cell.beta, 7, 2) + fio::fmt_f(cell.gamma, 7, 2) + " " +
             trimmed_text(group.hm_symbol));
    // Rows of the Cartesian-to-fractional matrix (stored by columns).
    const mat3& f = cell.cell_fractionalisation_matrix();
    for (int i = 0; i < 3; ++i)
        out.line("SCALE" + std::to_string(i + 1) + "    " + fio::fmt_f(f[static_cast<std::size_t>(i)], 10, 6) +
                 fio::fmt_f(f[static_cast<std::size_t>(3 + i)], 10, 6) +
                 fio::fmt_f(f[static_cast<std::size_t>(6 + i)], 10, 6) + "     " + fio::fmt_f(0.0, 10, 5));
    const mat3& m = cell.cell_orthogonalisation_matrix();
    for (std::int32_t k = 1; k <= atoms.size(); ++k) {
        const ATOM_TYPE& a = atoms(k);
        const vec3 r = writer_cartesian(m, a.x, a.y, a.z);
        const std::string symbol = trimmed_text(atom_element_symbol(a)).substr(0, 2);
        out.line("HETATM" + fio::fmt_i(k, 5) + " " + writer_field(atom_label_text(a), 4) + " UNK  " + fio::fmt_i(1, 4) +
                 "    " + fio::fmt_f(r[0], 8, 3) + fio::fmt_f(r[1], 8, 3) + fio::fmt_f(r[2], 8, 3) +
                 fio::fmt_f(a.occupancy, 6, 2) + fio::fmt_f(a.b_iso, 6, 2) + std::string(10, ' ') +
                 fio::fmt_a(symbol, 2));
    }
    if (bonds.size() > 0) {
        container_array lists;
        build_neighbour_lists(atoms.size(), bonds, lists);
        for (std::int32_t k = 1; k <= lists.size() && k <= atoms.size(); ++k) {
            const CONTAINER_TYPE& c = lists(k);
            for (std::int32_t first = 0; first < c.count; first += 4) {
                std::string line = "CONECT" + fio::fmt_i(k, 5);
                for (std::int32_t j = first; j < std::min(c.count, first + 4); ++j)
                    line += fio::fmt_i(c.list[static_cast<std::size_t>(j)], 5);
                out.line(line);
            }
        }
    }
    out.line("END");
    return out.finish(status);
}

// ---------------------------------------------------------------------------
// SHELX
// ---------------------------------------------------------------------------

bool write_shelx_file(std::string_view file_name, const atom_list& atoms, const bond_list& bonds,
                      const CELL_TYPE& cell, const SPACEG_TYPE& group, float wavelength, const element_list& species,
                      std::string_view title, std::string_view program_text, ERROR_TYPE& status) {
    structure_output out;
    if (!out.open(trimmed_text(file_name), status)) return false;
    out.line("REM");
    out.line("REM Shelx file produced by " + std::string(program_text) + " on " + date_time_text());
    out.line("REM");
    out.line("TITL " + trimmed_text(title));
    out.line("CELL " + fio::fmt_f(wavelength, 10, 5) + fio::fmt_f(cell.a, 10, 5) + fio::fmt_f(cell.b, 10, 5) +
             fio::fmt_f(cell.c, 10, 5) + fio::fmt_f(cell.alpha, 9, 3) + fio::fmt_f(cell.beta, 9, 3) +
             fio::fmt_f(cell.gamma, 9, 3));
    const std::int32_t z = atoms.size() > 0 ? formula_and_z_from_atoms(atoms, group.n_operators) : 1;
    out.line("ZERR " + fio::fmt_f(static_cast<float>(z), 10, 2) + fio::fmt_f(cell.su[0], 10, 5) +
             fio::fmt_f(cell.su[1], 10, 5) + fio::fmt_f(cell.su[2], 10, 5) + fio::fmt_f(cell.su[3], 9, 3) +
             fio::fmt_f(cell.su[4], 9, 3) + fio::fmt_f(cell.su[5], 9, 3));
    write_shelx_symmetry(group, out.unit());
    if (!species.empty()) {
        // Carbon first, then hydrogen, then the others in their order.
        std::vector<int> order;
        const int carbon = find_element_by_z(species, 6);
        const int hydrogen = find_element_by_z(species, 1);
        if (carbon > 0) order.push_back(carbon);
        if (hydrogen > 0) order.push_back(hydrogen);
        for (int p = species.lower; p <= species.upper(); ++p)
            if (p != carbon && p != hydrogen) order.push_back(p);
        std::string sfac = "SFAC ", unit_line = "UNIT ";
        for (int p : order) {
            sfac += fio::fmt_a(trimmed_text(element_symbol_of_index(species(p).atomic_number)), 8);
            unit_line += fio::fmt_i(std::lround(species(p).cell_count), 8);
        }
        out.line(sfac);
        out.line(unit_line);
        for (const char* t : {"L.S.       5", "WGHT     0.1", "FMAP       2", "PLAN      25", "FVAR     1.0"}) out.line(t);

        const mat3& gstar = cell.cell_reciprocal_metric_tensor();
        const cell6 rp = reciprocal_parameters_from_parameters(cell.cell_parameters());
        const vec3 rstar{rp[0], rp[1], rp[2]};
        auto sfac_number = [&](int zatom) {
            int best = 1, best_diff = 1 << 30;
            for (std::size_t i = 0; i < order.size(); ++i) {
                const int d = std::abs(species(order[i]).atomic_number - zatom);
                if (d < best_diff) {
                    best_diff = d;
                    best = static_cast<int>(i) + 1;
                }
            }
            return best;
        };
        auto atom_line = [&](const ATOM_TYPE& a) {
            const int n = sfac_number(atom_atomic_number(a));
            const std::string head = writer_field(atom_label_text(a), 4) + fio::fmt_i(n, 5) + fio::fmt_f(a.x, 10, 5) +
                                     fio::fmt_f(a.y, 10, 5) + fio::fmt_f(a.z, 10, 5) +
                                     fio::fmt_f(10.0f + a.occupancy * a.site_factor, 10, 5);
            if (a.aniso[0] > 0.0f) {
                const cell6 u = beta_to_u(a.aniso, gstar, rstar);
                out.line(head + fio::fmt_f(u[0], 10, 5) + fio::fmt_f(u[1], 10, 5) + " =");
                out.line("      " + fio::fmt_f(u[2], 10, 5) + fio::fmt_f(u[5], 10, 5) + fio::fmt_f(u[4], 10, 5) +
                         fio::fmt_f(u[3], 10, 5));
            } else {
                out.line(head + fio::fmt_f(b_to_u(a.b_iso), 10, 5));
            }
        };
        const bool with_hydrogen = hydrogen > 0;
        container_array neighbours;
        if (with_hydrogen) build_neighbour_lists(atoms.size(), bonds, neighbours);
        for (std::int32_t k = 1; k <= atoms.size(); ++k) {
            const ATOM_TYPE& a = atoms(k);
            if (atom_atomic_number(a) <= 1) continue;
            atom_line(a);
            if (!with_hydrogen || k > neighbours.size()) continue;
            const CONTAINER_TYPE& c = neighbours(k);
            for (std::int32_t j = 0; j < c.count; ++j) {
                const std::int32_t h = c.list[static_cast<std::size_t>(j)];
                if (h >= 1 && h <= atoms.size() && atom_atomic_number(atoms(h)) == 1) atom_line(atoms(h));
            }
        }
    }
    out.line("END");
    return out.finish(status);
}

// ---------------------------------------------------------------------------
// Quantum ESPRESSO
// ---------------------------------------------------------------------------

namespace {

// SSSP efficiency pseudopotentials with their recommended cut-offs (Ry).
const qe_pseudopotential qe_table[] = {
    {"Ag", 50, 200, "Ag_ONCV_PBE-1.0.oncvpsp.upf"},    {"Al", 30, 240, "Al.pbe-n-kjpaw_psl.1.0.0.UPF"},
    {"Ar", 60, 240, "Ar_ONCV_PBE-1.1.oncvpsp.upf"},    {"As", 35, 280, "As.pbe-n-rrkjus_psl.0.2.UPF"},
    {"Au", 45, 180, "Au_ONCV_PBE-1.0.oncvpsp.upf"},    {"B", 35, 280, "b_pbe_v1.4.uspp.F.UPF"},
    {"Ba", 30, 240, "Ba.pbe-spn-kjpaw_psl.1.0.0.UPF"}, {"Be", 40, 320, "be_pbe_v1.4.uspp.F.UPF"},
    {"Bi", 45, 360, "Bi_pbe_v1.uspp.F.UPF"},           {"Br", 30, 240, "br_pbe_v1.4.uspp.F.UPF"},
    {"C", 45, 360, "C.pbe-n-kjpaw_psl.1.0.0.UPF"},     {"Ca", 30, 240, "Ca_pbe_v1.uspp.F.UPF"},
    {"Cd", 60, 480, "Cd.pbe-dn-rrkjus_psl.0.3.1.UPF"}, {"Ce", 40, 320, "Ce.GGA-PBE-paw-v1.0.UPF"},
    {"Cl", 40, 320, "cl_pbe_v1.4.uspp.F.UPF"},         {"Co", 45, 360, "Co_pbe_v1.2.uspp.F.UPF"},
    {"Cr", 40, 320, "cr_pbe_v1.5.uspp.F.UPF"},         {"Cs", 30, 240, "Cs_pbe_v1.uspp.F.UPF"},
    {"Cu", 55, 440, "Cu_pbe_v1.2.uspp.F.UPF"},         {"Dy", 40, 320, "Dy.GGA-PBE-paw-v1.0.UPF"},
    {"Er", 40, 320, "Er.GGA-PBE-paw-v1.0.UPF"},        {"Eu", 40, 320, "Eu.GGA-PBE-paw-v1.0.UPF"},
    {"F", 45, 360, "f_pbe_v1.4.uspp.F.UPF"},           {"Fe", 90, 1080, "Fe.pbe-spn-kjpaw_psl.0.2.1.UPF"},
    {"Ga", 70, 560, "Ga.pbe-dn-kjpaw_psl.1.0.0.UPF"},  {"Gd", 40, 320, "Gd.GGA-PBE-paw-v1.0.UPF"},
    {"Ge", 40, 320, "ge_pbe_v1.4.uspp.F.UPF"},         {"H", 60, 480, "H.pbe-rrkjus_psl.1.0.0.UPF"},
    {"He", 50, 200, "He_ONCV_PBE-1.0.oncvpsp.upf"},    {"Hf", 50, 200, "Hf-sp.oncvpsp.upf"},
    {"Hg", 50, 200, "Hg_ONCV_PBE-1.0.oncvpsp.upf"},    {"Ho", 40, 320, "Ho.GGA-PBE-paw-v1.0.UPF"},
    {"I", 35, 280, "I.pbe-n-kjpaw_psl.0.2.UPF"},       {"In", 50, 400, "In.pbe-dn-rrkjus_psl.0.2.2.UPF"},
    {"Ir", 55, 440, "Ir_pbe_v1.2.uspp.F.UPF"},         {"K", 60, 480, "K.pbe-spn-kjpaw_psl.1.0.0.UPF"},
    {"Kr", 45, 180, "Kr_ONCV_PBE-1.0.oncvpsp.upf"},    {"La", 40, 320, "La.GGA-PBE-paw-v1.0.UPF"},
    {"Li", 40, 320, "li_pbe_v1.4.uspp.F.UPF"},         {"Lu", 45, 360, "Lu.GGA-PBE-paw-v1.0.UPF"},
    {"Mg", 30, 240, "Mg.pbe-n-kjpaw_psl.0.3.0.UPF"},   {"Mn", 65, 780, "mn_pbe_v1.5.uspp.F.UPF"},
    {"Mo", 35, 140, "Mo_ONCV_PBE-1.0.oncvpsp.upf"},    {"N", 60, 480, "N.pbe-n-radius_5.UPF"},
    {"Na", 40, 320, "na_pbe_v1.5.uspp.F.UPF"},         {"Nb", 40, 320, "Nb.pbe-spn-kjpaw_psl.0.3.0.UPF"},
    {"Nd", 40, 320, "Nd.GGA-PBE-paw-v1.0.UPF"},        {"Ne", 50, 200, "Ne_ONCV_PBE-1.0.oncvpsp.upf"},
    {"Ni", 45, 360, "ni_pbe_v1.4.uspp.F.UPF"},         {"O", 50, 400, "O.pbe-n-kjpaw_psl.0.1.UPF"},
    {"Os", 40, 320, "Os_pbe_v1.2.uspp.F.UPF"},         {"P", 30, 240, "P.pbe-n-rrkjus_psl.1.0.0.UPF"},
    {"Pb", 40, 320, "Pb.pbe-dn-kjpaw_psl.0.2.2.UPF"},  {"Pd", 45, 180, "Pd_ONCV_PBE-1.0.oncvpsp.upf"},
    {"Pm", 40, 320, "Pm.GGA-PBE-paw-v1.0.UPF"},        {"Po", 75, 600, "Po.pbe-dn-rrkjus_psl.1.0.0.UPF"},
    {"Pr", 40, 320, "Pr.GGA-PBE-paw-v1.0.UPF"},        {"Pt", 35, 280, "pt_pbe_v1.4.uspp.F.UPF"},
    {"Rb", 30, 120, "Rb_ONCV_PBE-1.0.oncvpsp.upf"},    {"Re", 30, 240, "Re_pbe_v1.2.uspp.F.UPF"},
    {"Rh", 35, 140, "Rh_ONCV_PBE-1.0.oncvpsp.upf"},    {"Rn", 120, 960, "Rn.pbe-dn-kjpaw_psl.1.0.0.UPF"},
    {"Ru", 35, 140, "Ru_ONCV_PBE-1.0.oncvpsp.upf"},    {"S", 35, 280, "s_pbe_v1.4.uspp.F.UPF"},
    {"Sb", 40, 320, "sb_pbe_v1.4.uspp.F.UPF"},         {"Sc", 40, 160, "Sc_ONCV_PBE-1.0.oncvpsp.upf"},
    {"Se", 30, 240, "Se_pbe_v1.uspp.F.UPF"},           {"Si", 30, 240, "Si.pbe-n-rrkjus_psl.1.0.0.UPF"},
    {"Sm", 40, 320, "Sm.GGA-PBE-paw-v1.0.UPF"},        {"Sn", 60, 480, "Sn_pbe_v1.uspp.F.UPF"},
    {"Sr", 30, 240, "Sr_pbe_v1.uspp.F.UPF"},           {"Ta", 45, 360, "Ta_pbe_v1.uspp.F.UPF"},
    {"Tb", 40, 320, "Tb.GGA-PBE-paw-v1.0.UPF"},        {"Tc", 30, 120, "Tc_ONCV_PBE-1.0.oncvpsp.upf"},
    {"Te", 30, 240, "Te_pbe_v1.uspp.F.UPF"},           {"Ti", 35, 280, "ti_pbe_v1.4.uspp.F.UPF"},
    {"Tl", 50, 400, "Tl_pbe_v1.2.uspp.F.UPF"},         {"Tm", 40, 320, "Tm.GGA-PBE-paw-v1.0.UPF"},
    {"V", 35, 280, "v_pbe_v1.4.uspp.F.UPF"},           {"W", 30, 240, "W_pbe_v1.2.uspp.F.UPF"},
    {"Xe", 60, 240, "Xe_ONCV_PBE-1.1.oncvpsp.upf"},    {"Y", 35, 280, "Y_pbe_v1.uspp.F.UPF"},
    {"Yb", 40, 320, "Yb.GGA-PBE-paw-v1.0.UPF"},        {"Zn", 40, 320, "Zn_pbe_v1.uspp.F.UPF"},
    {"Zr", 30, 240, "Zr_pbe_v1.uspp.F.UPF"},
};
constexpr int qe_table_size = static_cast<int>(sizeof(qe_table) / sizeof(qe_table[0]));

std::string qe_line(std::string_view text) {
    return "    " + std::string(text);
}

}  // namespace

int qe_pseudopotential_index(int atomic_number) {
    if (atomic_number < 1) return 0;
    const std::string symbol = to_lower(trimmed_text(element_symbol_of_index(atomic_number)));
    for (int i = 0; i < qe_table_size; ++i)
        if (to_lower(qe_table[i].symbol) == symbol) return i + 1;
    return 0;
}

const qe_pseudopotential& qe_pseudopotential_record(int position) {
    return qe_table[position - 1];
}

bool write_qe_input(std::string_view file_name, const atom_list& atoms, const CELL_TYPE& cell,
                    const SPACEG_TYPE& group, std::string_view name, ERROR_TYPE& status) {
    structure_output out;
    if (!out.open(trimmed_text(file_name), status)) return false;
    const auto close_namelist = [&out] {
        out.line("/");
        out.line("");
    };
    const std::filesystem::path pseudo_dir = std::filesystem::path(working_folder()) / "SSSP_efficiency_pseudos";
    const std::filesystem::path scratch = std::filesystem::path(home_folder()) / "scratch";
    out.line("&CONTROL");
    out.line(qe_line("calculation='relax',"));
    out.line(qe_line("!calculation='vc-relax',"));
    out.line(qe_line("prefix='" + trimmed_text(name) + "',"));
    out.line(qe_line("pseudo_dir='" + pseudo_dir.string() + "',"));
    out.line(qe_line("outdir='" + scratch.string() + "',"));
    for (const char* t : {"nstep=500,", "etot_conv_thr=5.D-5,", "forc_conv_thr=5.D-4,", "verbosity='high'"})
        out.line(qe_line(t));
    close_namelist();

    out.line("&SYSTEM");
    const char letter = group.lattice_letter;
    const bool primitive = group.n_centring == 1;
    const auto ibrav = [&](int v) { out.line(qe_line("ibrav=" + std::to_string(v) + ",")); };
    const auto length = [&](const char* key, float v) { out.line(qe_line(std::string(key) + fio::fmt_f(v, 10, 4) + ",")); };
    const auto cosine = [&](const char* key, float deg) {
        out.line(qe_line(std::string(key) + fio::fmt_f(std::cos(deg * 0.017453294), 12, 6) + ","));
    };
    const cell6 p = cell.cell_parameters();
    const bool hexagonal = std::fabs(p[0] - p[1]) + std::fabs(p[5] - 120.0f) + std::fabs(p[3] - 90.0f) +
                               std::fabs(p[4] - 90.0f) < 0.01f;
    const bool rhombohedral = std::fabs(p[0] - p[2]) + std::fabs(p[1] - p[2]) + std::fabs(p[3] - p[5]) +
                                  std::fabs(p[4] - p[5]) < 0.01f;
    switch (group.crystal_system_code) {
        case 7:
            ibrav(letter == 'P' ? 1 : letter == 'F' ? 2 : letter == 'I' ? 3 : 0);
            length("a=", p[0]);
            break;
        case 5:
        case 6:
            if (hexagonal) {
                ibrav(4);
                length("a=", p[0]);
                length("c=", p[2]);
            } else if (rhombohedral) {
                ibrav(letter == 'P' ? 5 : -5);
                length("a=", p[0]);
                cosine("cosbc=", p[3]);
            }
            break;
        case 4:
            ibrav(letter == 'P' ? 6 : letter == 'I' ? 7 : 0);
            length("a=", p[0]);
            length("c=", p[2]);
            break;
        case 3:
            ibrav(letter == 'P' ? 8 : letter == 'C' ? 9 : letter == 'F' ? 10 : letter == 'I' ? 11 : 0);
            length("a=", p[0]);
            length("b=", p[1]);
            length("c=", p[2]);
            break;
        case 2:
            if (spg_unique_axis(group) == 'b') {
                ibrav(primitive ? -12 : -13);
                out.line(qe_line("uniqueb=.true.,"));
            } else {
                ibrav(primitive ? 12 : 13);
                out.line(qe_line("uniqueb=.false.,"));
            }
            length("a=", p[0]);
            length("b=", p[1]);
            length("c=", p[2]);
            if (spg_unique_axis(group) == 'b')
                cosine("cosac=", p[4]);
            else
                cosine("cosab=", p[5]);
            break;
        case 1:
            ibrav(14);
            length("a=", p[0]);
            length("b=", p[1]);
            length("c=", p[2]);
            cosine("cosbc=", p[3]);
            cosine("cosac=", p[4]);
            cosine("cosab=", p[5]);
            break;
        default:
            break;
    }
    element_list species;
    elements_of_atom_list(atoms, species);
    std::vector<int> records;
    float ecutrho = 0.0f, ecutwfc = 0.0f;
    bool any_record = false;
    for (int s = species.lower; s <= species.upper(); ++s) {
        const int r = qe_pseudopotential_index(species(s).atomic_number);
        records.push_back(r);
        if (r > 0) {
            any_record = true;
            ecutrho = std::max(ecutrho, qe_table[r - 1].ecutrho);
            ecutwfc = std::max(ecutwfc, qe_table[r - 1].ecutwfc);
        }
    }
    out.line(qe_line("nat=" + std::to_string(atoms.size()) + ","));
    out.line(qe_line("ntyp=" + std::to_string(species.size()) + ","));
    // Without any record the cut-off lines are left out: the program's own
    // defaults then stand.
    if (any_record) {
        out.line(qe_line("ecutrho=" + writer_f0(ecutrho, 2)));
        out.line(qe_line("ecutwfc=" + writer_f0(ecutwfc, 2)));
    }
    for (const char* t : {"!occupations='fixed',", "!occupations='smearing',", "!degauss=0.01"}) out.line(qe_line(t));
    out.line(qe_line("space_group=" + std::to_string(group.number) + ","));
    out.line(qe_line("vdw_corr = 'grimme-d3',"));
    close_namelist();
    out.line("&ELECTRONS");
    out.line(qe_line("!conv_thr=1.D-6,"));
    out.line(qe_line("!electron_maxstep = 200,"));
    close_namelist();
    out.line("&IONS");
    out.line(qe_line("!ion_dynamics='bfgs',"));
    close_namelist();
    out.line("&CELL");
    close_namelist();
    out.line("ATOMIC_SPECIES");
    for (int s = species.lower, i = 0; s <= species.upper(); ++s, ++i) {
        const int r = records[static_cast<std::size_t>(i)];
        if (r <= 0) continue;
        out.line(qe_line(writer_field(species(s).symbol_text(), 8) + fio::fmt_f(species(s).atomic_weight, 10, 4) +
                         "    " + qe_table[r - 1].file));
    }
    out.line("");
    out.line("ATOMIC_POSITIONS crystal_sg");
    for (std::int32_t k = 1; k <= atoms.size(); ++k) {
        const ATOM_TYPE& a = atoms(k);
        out.line(writer_field(atom_symbol_by_z(a), 5) + fio::fmt_f(a.x, 12, 5) + fio::fmt_f(a.y, 12, 5) +
                 fio::fmt_f(a.z, 12, 5) + "  1  1  1");
    }
    out.line("");
    out.line("K_POINTS gamma");
    out.line("!K_POINTS automatic");
    const cell6 rp = reciprocal_parameters_from_parameters(p);
    std::string mesh = "!";
    for (int i = 0; i < 3; ++i)
        mesh += " " + std::to_string(static_cast<int>(std::ceil(6.2831853 * rp[static_cast<std::size_t>(i)] / 0.15)));
    out.line(mesh + " 0 0 0");
    return out.finish(status);
}

// ---------------------------------------------------------------------------
// POV-Ray
// ---------------------------------------------------------------------------

namespace {

// Element colours of the CPK convention (Corey and Pauling 1953, Koltun 1965)
// as the Jmol project lists them (public domain); grey for other elements.
struct povray_colour {
    int z;
    float r, g, b;
};
const povray_colour povray_cpk[] = {
    {1, 1.00f, 1.00f, 1.00f},  {5, 1.00f, 0.71f, 0.71f},  {6, 0.56f, 0.56f, 0.56f},  {7, 0.19f, 0.31f, 0.97f},
    {8, 1.00f, 0.05f, 0.05f},  {9, 0.56f, 0.88f, 0.31f},  {11, 0.67f, 0.36f, 0.95f}, {12, 0.54f, 1.00f, 0.00f},
    {13, 0.75f, 0.65f, 0.65f}, {14, 0.94f, 0.78f, 0.63f}, {15, 1.00f, 0.50f, 0.00f}, {16, 1.00f, 1.00f, 0.19f},
    {17, 0.12f, 0.94f, 0.12f}, {19, 0.56f, 0.25f, 0.83f}, {20, 0.24f, 1.00f, 0.00f}, {22, 0.75f, 0.76f, 0.78f},
    {26, 0.88f, 0.40f, 0.20f}, {29, 0.78f, 0.50f, 0.20f}, {30, 0.49f, 0.50f, 0.69f}, {35, 0.65f, 0.16f, 0.16f},
    {53, 0.58f, 0.00f, 0.58f}, {56, 0.00f, 0.79f, 0.00f}, {82, 0.34f, 0.35f, 0.38f},
};

std::string povray_triple(const char* head, const vec3& v, const char* tail) {
    return std::string(head) + writer_f0(v[0], 2) + "," + writer_f0(v[1], 2) + "," + writer_f0(v[2], 2) + tail;
}

std::string povray_point(const vec3& v) {
    return writer_f0(v[0], 5) + "," + writer_f0(v[1], 5) + "," + writer_f0(v[2], 5);
}

void write_povray_cylinder(const structure_output& out, const vec3& a, const vec3& b, const std::string& texture) {
    out.line("cylinder{ <" + povray_point(a) + ">,");
    out.line("          <" + povray_point(b) + ">, Wire");
    out.line(texture + " }");
}

}  // namespace

povray_style default_povray_style(const element_list& species) {
    povray_style s;
    for (int p = species.lower; p <= species.upper(); ++p) {
        std::array<float, 3> c{0.75f, 0.75f, 0.75f};
        for (const povray_colour& e : povray_cpk)
            if (e.z == species(p).atomic_number) c = {e.r, e.g, e.b};
        s.colours.push_back(c);
    }
    return s;
}

bool write_povray_scene(std::string_view file_name, const atom_list& atoms, const bond_list& bonds,
                        const CELL_TYPE& cell, const element_list& species, const povray_style& style, bool draw_cell,
                        ERROR_TYPE& status) {
    // Points: the atoms, then the eight cell corners when the cell is drawn.
    std::vector<vec3> points;
    for (std::int32_t k = 1; k <= atoms.size(); ++k) points.push_back({atoms(k).x, atoms(k).y, atoms(k).z});
    static const vec3 corners[8] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                    {1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    if (draw_cell)
        for (const vec3& c : corners) points.push_back(c);
    // A view matrix without any direction shows the structure as it stands.
    bool zero_view = true;
    for (float v : style.view) zero_view = zero_view && v == 0.0f;
    const mat3 view = zero_view ? mat3{1, 0, 0, 0, 1, 0, 0, 0, 1} : style.view;
    const mat3& m = cell.cell_orthogonalisation_matrix();
    vec3 centroid{0, 0, 0};
    for (vec3& p : points) {
        const vec3 c = writer_cartesian(m, p[0], p[1], p[2]);
        p = writer_cartesian(view, c[0], c[1], c[2]);
        for (int i = 0; i < 3; ++i) centroid[static_cast<std::size_t>(i)] += p[static_cast<std::size_t>(i)];
    }
    if (!points.empty())
        for (float& c : centroid) c /= static_cast<float>(points.size());
    float radius = 0.0f;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        vec3& p = points[i];
        for (int j = 0; j < 3; ++j) p[static_cast<std::size_t>(j)] -= centroid[static_cast<std::size_t>(j)];
        radius = std::max(radius, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
        if (i == 0) {
            xmin = xmax = p[0];
            ymin = ymax = p[1];
        }
        xmin = std::min(xmin, p[0]);
        xmax = std::max(xmax, p[0]);
        ymin = std::min(ymin, p[1]);
        ymax = std::max(ymax, p[1]);
    }
    const float dx = xmax - xmin, dy = ymax - ymin;
    float scale = 0.5f;
    if (dx > dy)
        scale = dx > 0.001f ? 0.5f / dx : 0.5f;
    else
        scale = dy > 0.001f ? 0.5f / dy : 0.5f;
    // A camera on the look-at point has no direction: keep it one unit away.
    const vec3 camera{0.0f, 0.0f, radius > 0.0f ? 1.8f * radius : 1.0f};

    structure_output out;
    if (!out.open(trimmed_text(file_name), status)) return false;
    out.line("#include \"colors.inc\"");
    for (int p = species.lower, i = 0; p <= species.upper(); ++p, ++i) {
        const std::array<float, 3> c = static_cast<std::size_t>(i) < style.colours.size()
                                           ? style.colours[static_cast<std::size_t>(i)]
                                           : std::array<float, 3>{0.75f, 0.75f, 0.75f};
        out.line(povray_triple(("#declare color_" + species(p).symbol_text() + " = rgb < ").c_str(), {c[0], c[1], c[2]},
                               " >;"));
    }
    if (draw_cell)
        out.line(povray_triple("#declare color_cell = rgb < ",
                               {style.cell_colour[0], style.cell_colour[1], style.cell_colour[2]}, " >;"));
    out.line("#declare Wire =" + writer_f0(0.1, 3) + "; // Wire thickness");
    out.line("#declare Surface = finish { ambient < 0.5 0.5 0.5 1 1 > phong 1 phong_size 10 }");
    out.line("background { color White }");
    out.line("camera { orthographic");
    out.line(povray_triple("         location < ", camera, " >"));
    out.line("         look_at  < 0 0 0 >");
    out.line("         up y");
    out.line("         right -4/3*x");
    out.line("       }");
    out.line(povray_triple("light_source { <", camera, "> color White }"));
    out.line("#declare molecule = union {");
    // The species entry of each atom, 0 when it has none.
    std::vector<int> entry(static_cast<std::size_t>(atoms.size()), 0);
    for (std::int32_t k = 1; k <= atoms.size(); ++k) {
        const int z = atom_atomic_number(atoms(k));
        entry[static_cast<std::size_t>(k - 1)] = z > 0 ? find_element_by_z(species, z) : 0;
    }
    const auto colour_name = [&](std::int32_t k) {
        const int e = entry[static_cast<std::size_t>(k - 1)];
        return e > 0 ? "color_" + species(e).symbol_text() : std::string("Gray");
    };
    for (std::int32_t k = 1; k <= atoms.size(); ++k) {
        const int e = entry[static_cast<std::size_t>(k - 1)];
        if (e <= 0) continue;
        const vec3& p = points[static_cast<std::size_t>(k - 1)];
        out.line("// Atom " + atom_label_text(atoms(k)));
        out.line("sphere{<" + povray_point(p) + ">," + writer_f0(0.5f * species(e).covalent_radius, 3));
        out.line("       texture { pigment { color " + colour_name(k) + " } finish { Surface } } }");
    }
    for (std::int32_t k = 1; k <= bonds.size(); ++k) {
        const BOND_TYPE& b = bonds(k);
        if (b.atom1 < 1 || b.atom2 < 1 || b.atom1 > atoms.size() || b.atom2 > atoms.size()) continue;
        const vec3& p1 = points[static_cast<std::size_t>(b.atom1 - 1)];
        const vec3& p2 = points[static_cast<std::size_t>(b.atom2 - 1)];
        const vec3 mid{(p1[0] + p2[0]) / 2, (p1[1] + p2[1]) / 2, (p1[2] + p2[2]) / 2};
        out.line("// Bond " + atom_label_text(atoms(b.atom1)) + "-" + atom_label_text(atoms(b.atom2)));
        write_povray_cylinder(out, p1, mid,
                              "       texture { pigment { color " + colour_name(b.atom1) + " } finish { Surface } }");
        write_povray_cylinder(out, p2, mid,
                              "       texture { pigment { color " + colour_name(b.atom2) + " } finish { Surface } }");
    }
    if (draw_cell) {
        out.line("// Cell ");
        static const int edges[12][2] = {{0, 1}, {0, 2}, {0, 3}, {4, 5}, {4, 6}, {4, 7},
                                         {6, 3}, {6, 1}, {3, 5}, {2, 5}, {2, 7}, {7, 1}};
        const std::size_t n = static_cast<std::size_t>(atoms.size());
        for (const auto& e : edges)
            write_povray_cylinder(out, points[n + static_cast<std::size_t>(e[0])], points[n + static_cast<std::size_t>(e[1])],
                                  "       texture { pigment { color color_cell } finish { Surface } }");
    }
    out.line("                          }");
    out.line("object { molecule");
    out.line("         translate <0.0, 0.0, 0.0>");
    out.line("         rotate    <0.0, 0.0, 0.0>");
    out.line("         scale     < " + writer_f0(scale, 5) + "," + writer_f0(scale, 5) + "," + writer_f0(scale, 5) + " >");
    out.line("       }");
    return out.finish(status);
}

}  // namespace zarn
