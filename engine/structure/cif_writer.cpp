#include "structure/cif_writer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/number_text.h"
#include "base/text_fields.h"
#include "base/text_util.h"
#include "base/value_esd_text.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/molecular_geometry.h"
#include "structure/structure_output.h"

namespace zarn {

namespace {

// A tag left-justified in w columns, the value right after it.
std::string cif_tag(std::string_view tag, std::size_t w) {
    std::string t(tag);
    if (t.size() < w) t.resize(w, ' ');
    return t;
}

vec3 cif_position(const ATOM_TYPE& a) {
    return {a.x, a.y, a.z};
}

vec3 cif_cartesian(const mat3& m, const vec3& f) {
    return {m[0] * f[0] + m[3] * f[1] + m[6] * f[2], m[1] * f[0] + m[4] * f[1] + m[7] * f[2],
            m[2] * f[0] + m[5] * f[1] + m[8] * f[2]};
}

float cif_distance(const mat3& m, const ATOM_TYPE& a, const ATOM_TYPE& b) {
    const vec3 d = cif_cartesian(m, {b.x - a.x, b.y - a.y, b.z - a.z});
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

bool cif_has_position_su(const ATOM_TYPE& a) {
    return a.su[0] != 0.0f || a.su[1] != 0.0f || a.su[2] != 0.0f;
}

std::string cif_labels(const atom_list& atoms, std::initializer_list<std::int32_t> which) {
    std::string s;
    for (std::int32_t k : which) {
        if (!s.empty()) s += ' ';
        s += atom_label_text(atoms(k));
    }
    return s;
}

// The distance of two atoms and its s.u., propagated from both atoms'
// coordinate s.u. and the six cell-parameter s.u. by numerical derivatives.
void cif_distance_with_su(const cell6& p, const cell6& s, const ATOM_TYPE& a, const ATOM_TYPE& b, float& d,
                          float& sd) {
    const auto dist = [&](const cell6& q, const vec3& fa, const vec3& fb) {
        const mat3 m = orthogonalisation_from_parameters(q);
        const vec3 v = cif_cartesian(m, {fb[0] - fa[0], fb[1] - fa[1], fb[2] - fa[2]});
        return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    };
    const vec3 fa = cif_position(a), fb = cif_position(b);
    const double d0 = dist(p, fa, fb);
    double var = 0.0;
    for (int i = 0; i < 6; ++i) {
        if (s[static_cast<std::size_t>(i)] == 0.0f) continue;
        cell6 q = p;
        const float h = i < 3 ? 1.0e-3f : 1.0e-2f;
        q[static_cast<std::size_t>(i)] += h;
        const double g = (dist(q, fa, fb) - d0) / h;
        var += g * g * double(s[static_cast<std::size_t>(i)]) * s[static_cast<std::size_t>(i)];
    }
    for (int atom = 0; atom < 2; ++atom) {
        const ATOM_TYPE& t = atom == 0 ? a : b;
        for (int i = 0; i < 3; ++i) {
            vec3 ga = fa, gb = fb;
            (atom == 0 ? ga : gb)[static_cast<std::size_t>(i)] += 1.0e-4f;
            const double g = (dist(p, ga, gb) - d0) / 1.0e-4;
            var += g * g * double(t.su[static_cast<std::size_t>(i)]) * t.su[static_cast<std::size_t>(i)];
        }
    }
    d = static_cast<float>(d0);
    sd = static_cast<float>(std::sqrt(var));
}

void write_cif_bonds(int unit, const atom_list& atoms, bond_list& bonds, const cell6& p, bool with_su,
                     const mat3& m, const cell6& s) {
    fio::write_line(unit, "");
    fio::write_line(unit, "loop_");
    for (const char* t : {"    _geom_bond_atom_site_label_1", "    _geom_bond_atom_site_label_2",
                          "    _geom_bond_distance", "    _geom_bond_site_symmetry_2"})
        fio::write_line(unit, t);
    for (std::int32_t k = 1; k <= bonds.size(); ++k) {
        BOND_TYPE& b = bonds(k);
        if (b.atom1 < 1 || b.atom2 < 1 || b.atom1 > atoms.size() || b.atom2 > atoms.size()) continue;
        const ATOM_TYPE& ai = atoms(b.atom1);
        const ATOM_TYPE& aj = atoms(b.atom2);
        const std::string labels = cif_labels(atoms, {b.atom1, b.atom2});
        if (with_su && cif_has_position_su(ai) && cif_has_position_su(aj)) {
            float d = 0, sd = 0;
            cif_distance_with_su(p, s, ai, aj, d, sd);
            b.length = d;
            b.aux = sd;
            fio::write_line(unit, labels + "  " + value_esd_to_text(d, sd) + " " + atom_symmetry_code_text(aj));
        } else {
            const float d = cif_distance(m, ai, aj);
            b.length = d;
            fio::write_line(unit, labels + "  " + real_to_text(d) + " " + atom_symmetry_code_text(aj));
        }
    }
}

float cif_angle_variance(const ATOM_TYPE& a, const cell6& p) {
    const float x = p[0] * a.su[0], y = p[1] * a.su[1], z = p[2] * a.su[2];
    return (x * x + y * y + z * z) / 3.0f;
}

float cif_torsion_variance(const ATOM_TYPE& a, const mat3& m) {
    const vec3 v = cif_cartesian(m, {a.su[0], a.su[1], a.su[2]});
    return (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / 3.0f;
}

float cif_bond_length(const bond_list& bonds, const atom_list& atoms, const mat3& m, std::int32_t i,
                      std::int32_t j) {
    const std::int32_t k = find_bond(bonds, i, j);
    if (k > 0 && bonds(k).length > 0.0f) return bonds(k).length;
    return cif_distance(m, atoms(i), atoms(j));
}

void write_cif_angles(int unit, const atom_list& atoms, const bond_list& bonds, const angle_list& angles,
                      bool with_su, const cell6& p, const mat3& m, std::int32_t n, std::int32_t longest) {
    fio::write_line(unit, "");
    fio::write_line(unit, "loop_");
    for (const char* t : {"_geom_angle_atom_site_label_1", "_geom_angle_atom_site_label_2",
                          "_geom_angle_atom_site_label_3", "_geom_angle", "_geom_angle_site_symmetry_1",
                          "_geom_angle_site_symmetry_3"})
        fio::write_line(unit, t);
    const std::size_t column = static_cast<std::size_t>(3 * std::max(longest, 1) + 2);
    for (std::int32_t k = 1; k <= angles.size(); ++k) {
        const BOND_ANGLE_TYPE& g = angles(k);
        if (g.vertex > n || g.atom1 < 1 || g.vertex < 1 || g.atom3 < 1) continue;
        const ATOM_TYPE& a1 = atoms(g.atom1);
        const ATOM_TYPE& a2 = atoms(g.vertex);
        const ATOM_TYPE& a3 = atoms(g.atom3);
        std::string labels = cif_labels(atoms, {g.atom1, g.vertex, g.atom3});
        if (with_su && cif_has_position_su(a1) && cif_has_position_su(a2) && cif_has_position_su(a3)) {
            const float d12 = cif_bond_length(bonds, atoms, m, g.atom1, g.vertex);
            const float d23 = cif_bond_length(bonds, atoms, m, g.vertex, g.atom3);
            const float d13 = cif_distance(m, a1, a3);
            const float s1 = cif_angle_variance(a1, p), s2 = cif_angle_variance(a2, p),
                        s3 = cif_angle_variance(a3, p);
            const float su = 57.2957763671875f * std::sqrt(s1 / (d12 * d12) +
                                                           s2 * d13 * d13 / (d12 * d12 * d23 * d23) +
                                                           s3 / (d23 * d23));
            fio::write_line(unit, labels + " " + value_esd_to_text(g.angle, su) + " " +
                                      atom_symmetry_code_text(a1) + " " + atom_symmetry_code_text(a3));
        } else {
            if (labels.size() < column) labels.resize(column, ' ');
            fio::write_line(unit, labels + " " + fio::fmt_f(g.angle, 8, 2) + " " +
                                      fio::fmt_a(atom_symmetry_code_text(a1), 7) + " " +
                                      fio::fmt_a(atom_symmetry_code_text(a3), 7));
        }
    }
}

void write_cif_torsions(int unit, const atom_list& atoms, const torsion_list& torsions, bool with_su,
                        const CELL_TYPE& cell) {
    fio::write_line(unit, "");
    fio::write_line(unit, "loop_");
    for (const char* t : {"   _geom_torsion_atom_site_label_1", "   _geom_torsion_atom_site_label_2",
                          "   _geom_torsion_atom_site_label_3", "   _geom_torsion_atom_site_label_4",
                          "   _geom_torsion", "   _geom_torsion_site_symmetry_1", "   _geom_torsion_site_symmetry_2",
                          "   _geom_torsion_site_symmetry_3", "   _geom_torsion_site_symmetry_4"})
        fio::write_line(unit, t);
    const mat3f& g = cell.cell_metric_tensor();
    const mat3& m = cell.cell_orthogonalisation_matrix();
    for (std::int32_t k = 1; k <= torsions.size(); ++k) {
        const TORSION_TYPE& t = torsions(k);
        bool valid = true;
        for (std::int32_t i : t.atoms) valid = valid && i >= 1 && i <= atoms.size();
        if (!valid) continue;
        const ATOM_TYPE& a1 = atoms(t.atoms[0]);
        const ATOM_TYPE& a2 = atoms(t.atoms[1]);
        const ATOM_TYPE& a3 = atoms(t.atoms[2]);
        const ATOM_TYPE& a4 = atoms(t.atoms[3]);
        const std::string labels = cif_labels(atoms, {t.atoms[0], t.atoms[1], t.atoms[2], t.atoms[3]});
        const std::string codes = " " + atom_symmetry_code_text(a1) + " " + atom_symmetry_code_text(a2) + " " +
                                  atom_symmetry_code_text(a3) + " " + atom_symmetry_code_text(a4);
        if (with_su && cif_has_position_su(a1) && cif_has_position_su(a2) && cif_has_position_su(a3) &&
            cif_has_position_su(a4)) {
            const vec3 p1 = cif_position(a1), p2 = cif_position(a2), p3 = cif_position(a3), p4 = cif_position(a4);
            const double f2 = metric_angle(p1, p2, p3, g), f3 = metric_angle(p2, p3, p4, g);
            const double r12 = metric_distance(p1, p2, g), r23 = metric_distance(p2, p3, g),
                         r34 = metric_distance(p3, p4, g);
            const double s1 = cif_torsion_variance(a1, m), s2 = cif_torsion_variance(a2, m),
                         s3 = cif_torsion_variance(a3, m), s4 = cif_torsion_variance(a4, m);
            const double e = (r23 - r12 * std::cos(f2)) / (r12 * std::sin(f2));
            const double f = (r23 - r34 * std::cos(f3)) / (r34 * std::sin(f3));
            const double ct = std::cos(t.angle * 0.017453294);
            const double cot2 = std::cos(f2) / std::sin(f2), cot3 = std::cos(f3) / std::sin(f3);
            const double var = s1 / (r12 * r12 * std::sin(f2) * std::sin(f2)) +
                               s4 / (r34 * r34 * std::sin(f3) * std::sin(f3)) +
                               s2 / (r23 * r23) * (cot3 * (cot3 - 2.0 * e * ct) + e * e) +
                               s3 / (r23 * r23) * (cot2 * (cot2 - 2.0 * f * ct) + f * f);
            const float su = static_cast<float>(57.2957763671875 * std::sqrt(std::max(0.0, var)));
            fio::write_line(unit, labels + " " + value_esd_to_text(t.angle, su) + codes);
        } else {
            fio::write_line(unit, labels + " " + fio::fmt_f(t.angle, 8, 2) + codes);
        }
    }
}

// Atoms weighted by occupancy and site factor, for the formula weight.
float cif_atoms_weight(const atom_list& atoms) {
    std::vector<int> indices;
    std::vector<float> counts;
    for (std::int32_t k = 1; k <= atoms.size(); ++k) {
        indices.push_back(atoms(k).element_index);
        counts.push_back(atoms(k).occupancy * atoms(k).site_factor);
    }
    return formula_weight(indices, counts);
}

}  // namespace

std::string structure_creation_text() {
    std::string name, version;
    application_name_version(name, version);
    return trimmed_text(name) + " " + trimmed_text(version);
}

std::string radiation_type_text(int radiation_kind, float wavelength) {
    if (radiation_kind == 1) return "neutron";
    if (radiation_kind == 2) return "electron";
    if (radiation_kind != 0) return "?";
    static const char* const lines[5] = {"Cu K\\a~1~", "Mo K\\a~1~", "Cr K\\a~1~", "Co K\\a~1~", "Fe K\\a~1~"};
    const int code = anode_code_of_wavelength(wavelength);
    if (code < 1 || code > 5) return "?";
    return "'" + std::string(lines[code - 1]) + "'";
}

void write_cif_diffraction(int unit, const DATASET_TYPE& ds) {
    const float lambda = ds.wavelengths.empty() ? 0.0f : ds.wavelengths[0];
    fio::write_line(unit, "");
    if (ds.radiation_kind == 2)
        fio::write_line(unit, cif_tag("_cell_measurement_radiation", 33) + radiation_type_text(2, lambda));
    fio::write_line(unit, cif_tag("_diffrn_ambient_temperature", 32) + "?");
    if (!ds.wavelengths.empty())
        fio::write_line(unit, cif_tag("_diffrn_radiation_wavelength", 31) + fio::fmt_f(lambda, 10, 6));
    else
        fio::write_line(unit, cif_tag("_diffrn_radiation_wavelength", 32) + "?");
    fio::write_line(unit, cif_tag("_diffrn_radiation_type", 32) + radiation_type_text(ds.radiation_kind, lambda));
    fio::write_line(unit, cif_tag("_diffrn_measurement_device_type", 32) + "?");
}

void write_cif_block(int unit, const atom_list& atoms, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                     const element_list& species, std::string_view creation_text, const cif_block_options& o,
                     bond_list* bonds_out) {
    const std::string rule = "#" + std::string(77, '=');
    fio::write_line(unit, o.title ? "# " + trimmed_text(*o.title) : rule);
    fio::write_line(unit, o.block_name.empty() ? std::string("data_global") : o.block_name);
    fio::write_line(unit, rule);
    fio::write_line(unit, "");
    // Quoted: a name and version with a blank between them is two words in CIF.
    fio::write_line(unit, cif_tag("_audit_creation_method", 36) + quote_text(trimmed_text(creation_text)));
    fio::write_line(unit, "");
    fio::write_line(unit, cif_tag("_chemical_name_systematic", 30) + "?");

    // Chemical items.
    const bool have_structure = !species.empty() && atoms.size() > 0;
    std::int32_t z = 1;
    if (have_structure) {
        element_list unit_content;
        z = formula_and_z_from_atoms(atoms, group.n_operators, &unit_content);
        std::string formula;
        formula_of_element_list(unit_content, formula);
        std::vector<int> indices;
        std::vector<float> counts;
        for (int p = 1; p <= unit_content.size(); ++p) {
            indices.push_back(unit_content(p).table_index);
            counts.push_back(unit_content(p).cell_count);
        }
        const float weight = unit_content.empty() ? 0.0f : formula_weight(indices, counts);
        fio::write_line(unit, cif_tag("_chemical_formula_moiety", 30) + quote_text(formula));
        fio::write_line(unit, cif_tag("_chemical_formula_sum", 30) + quote_text(formula));
        fio::write_line(unit, cif_tag("_chemical_formula_weight", 30) + real_to_text(weight, 3));
    } else {
        for (const char* t : {"_chemical_formula_moiety", "_chemical_formula_sum", "_chemical_formula_weight"})
            fio::write_line(unit, cif_tag(t, 30) + "?");
    }

    // Atom types.
    fio::write_line(unit, "");
    fio::write_line(unit, "loop_");
    fio::write_line(unit, "     _atom_type_symbol");
    fio::write_line(unit, "     _atom_type_description");
    fio::write_line(unit, "     _atom_type_scat_source");
    if (!species.empty()) {
        const std::string source = species(species.lower).radiation_type == 2
                                       ? "P.A. Doyle and P.S. Turner, Acta Cryst. (1968). A24, 390-397"
                                       : "International Tables Vol C Tables 4.2.6.8 and 6.1.1.4";
        for (int p = species.lower; p <= species.upper(); ++p)
            fio::write_line(unit, "    " + quote_text(species(p).symbol_text()) + "   " +
                                      quote_text(species(p).name_text()) + "   " + quote_text(source));
    }

    // Cell.
    const cell6 p = cell.cell_parameters();
    const cell6 s = cell.cell_uncertainties();
    static const char* const cell_tags[6] = {"_cell_length_a",   "_cell_length_b",  "_cell_length_c",
                                             "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
    fio::write_line(unit, "");
    if (o.with_su) {
        for (int i = 0; i < 6; ++i)
            fio::write_line(unit, cif_tag(cell_tags[i], 33) + value_esd_to_text(p[static_cast<std::size_t>(i)],
                                                                                  s[static_cast<std::size_t>(i)],
                                                                                  i < 3 ? 5 : 3));
        const float v = cell.cell_volume();
        fio::write_line(unit, cif_tag("_cell_volume", 33) + value_esd_to_text(v, volume_uncertainty(v, p, s)));
    } else {
        for (int i = 0; i < 3; ++i)
            fio::write_line(unit, cif_tag(cell_tags[i], 33) + fio::fmt_f(p[static_cast<std::size_t>(i)], 15, 5));
        for (int i = 3; i < 6; ++i)
            fio::write_line(unit, cif_tag(cell_tags[i], 33) + "     " +
                                      fio::fmt_f(p[static_cast<std::size_t>(i)], 10, 3));
        fio::write_line(unit, cif_tag("_cell_volume", 33) + "     " + fio::fmt_f(cell.cell_volume(), 10, 3));
    }
    fio::write_line(unit, cif_tag("_cell_formula_units_Z", 33) + std::to_string(z));

    // Crystal description and colour.
    if (o.dataset && o.dataset->data_kind == 1)
        fio::write_line(unit, cif_tag("_exptl_crystal_description", 30) + "powder");
    else
        fio::write_line(unit, cif_tag("_exptl_crystal_description", 32) + "?");
    fio::write_line(unit, cif_tag("_exptl_crystal_colour", 32) + "?");

    // Density and absorption.
    if (have_structure) {
        const float density = calculated_density(cif_atoms_weight(atoms), cell.cell_volume(), group.n_operators);
        fio::write_line(unit, cif_tag("_cell_measurement_temperature", 33) + "?");
        fio::write_line(unit, "");
        fio::write_line(unit, cif_tag("_exptl_crystal_density_diffrn", 33) + fio::fmt_f(density, 10, 3));
        fio::write_line(unit, cif_tag("_exptl_crystal_density_meas", 33) + "?");
        fio::write_line(unit, "_exptl_crystal_density_method 'not measured'");
        if (o.dataset) {
            const float lambda = o.dataset->wavelengths.empty() ? 0.0f : o.dataset->wavelengths[0];
            fio::write_line(unit, cif_tag("_exptl_absorpt_coefficient_mu", 33) +
                                      fio::fmt_f(mean_absorption_of_atoms(atoms, density, lambda) / 10.0f, 10, 3));
        }
    }

    fio::write_line(unit, "");
    write_cif_symmetry(group, unit);

    // Atom sites.
    fio::write_line(unit, "");
    fio::write_line(unit, "loop_");
    for (const char* t : {"    _atom_site_type_symbol", "    _atom_site_label", "    _atom_site_fract_x",
                          "    _atom_site_fract_y", "    _atom_site_fract_z", "    _atom_site_U_iso_or_equiv",
                          "    _atom_site_occupancy", "    _atom_site_adp_type"})
        fio::write_line(unit, t);
    const std::size_t label_width = static_cast<std::size_t>(std::max(1, longest_atom_label(atoms)));
    for (std::int32_t k = 1; k <= atoms.size(); ++k) {
        const ATOM_TYPE& a = atoms(k);
        // The symbol in three columns, left as it stands.
        std::string row = atom_element_symbol(a).substr(0, 3);
        row.resize(3, ' ');
        std::string label = atom_label_text(a);
        label.resize(std::max(label_width, label.size()), ' ');
        row += " " + label.substr(0, label_width) + " ";
        const float xyz[3] = {a.x, a.y, a.z};
        for (int i = 0; i < 3; ++i)
            row += (a.su[static_cast<std::size_t>(i)] != 0.0f ? value_esd_to_text(xyz[i], a.su[static_cast<std::size_t>(i)])
                                                              : real_to_text(xyz[i], 4)) +
                   " ";
        row += (a.su[3] != 0.0f ? value_esd_to_text(b_to_u(a.b_iso), b_to_u(a.su[3])) : real_to_text(b_to_u(a.b_iso), 4)) +
               " ";
        row += (a.occupancy != 0.0f ? value_esd_to_text(a.occupancy, a.su[4]) : real_to_text(a.occupancy, 4)) + " ";
        fio::write_line(unit, row + "Uiso");
    }

    // Anisotropic displacements.
    bool any_aniso = false;
    for (std::int32_t k = 1; k <= atoms.size(); ++k) any_aniso = any_aniso || atoms(k).aniso[0] > 0.0f;
    if (any_aniso) {
        fio::write_line(unit, "");
        fio::write_line(unit, "loop_");
        for (const char* t : {"      _atom_site_aniso_label", "      _atom_site_aniso_U_11", "      _atom_site_aniso_U_22",
                              "      _atom_site_aniso_U_33", "      _atom_site_aniso_U_12", "      _atom_site_aniso_U_13",
                              "      _atom_site_aniso_U_23"})
            fio::write_line(unit, t);
        const mat3 gstar = reciprocal_metric_from_parameters(p);
        const cell6 rp = reciprocal_parameters_from_parameters(p);
        const vec3 rstar{rp[0], rp[1], rp[2]};
        for (std::int32_t k = 1; k <= atoms.size(); ++k) {
            const ATOM_TYPE& a = atoms(k);
            if (a.aniso[0] <= 0.0f) continue;
            const cell6 u = beta_to_u(a.aniso, gstar, rstar);
            std::string row = atom_label_text(a);
            for (float v : u) row += " " + fio::fmt_f(v, 10, 6);
            fio::write_line(unit, row);
        }
    }

    // Geometry.
    if (o.bonds && atoms.size() > 0 && o.bonds->size() > 0) {
        const mat3& m = cell.cell_orthogonalisation_matrix();
        const std::int32_t longest = longest_atom_label(atoms);
        atom_list geometry_atoms = atoms;
        bond_list geometry_bonds = *o.bonds;
        if (o.symmetry_expansion) {
            merge_atoms_under_symmetry(atoms, cell, group, geometry_atoms, geometry_bonds, false);
            sort_bonds_by_atoms(geometry_atoms, geometry_bonds);
        }
        write_cif_bonds(unit, geometry_atoms, geometry_bonds, p, o.with_su, m, s);
        angle_list angles;
        build_angle_list(geometry_bonds, geometry_atoms, cell.cell_metric_tensor(), angles);
        if (angles.size() > 0) {
            write_cif_angles(unit, geometry_atoms, geometry_bonds, angles, o.with_su, p, m, atoms.size(), longest);
            torsion_list torsions;
            build_torsion_list(geometry_bonds, geometry_atoms, cell, torsions);
            if (torsions.size() > 0) write_cif_torsions(unit, geometry_atoms, torsions, o.with_su, cell);
        }
        if (bonds_out && !o.symmetry_expansion) *bonds_out = geometry_bonds;
    }

    if (o.dataset) write_cif_diffraction(unit, *o.dataset);
}

bool write_cif(std::string_view file_name, const atom_list& atoms, const CELL_TYPE& cell, const SPACEG_TYPE& group,
               const element_list& species, std::string_view creation_text, const cif_block_options& options,
               ERROR_TYPE& status) {
    structure_output out;
    if (!out.open(file_name, status)) return false;
    write_cif_block(out.unit(), atoms, cell, group, species, creation_text, options);
    return out.finish(status);
}

void write_cif_refinement_statistics(int unit, const cif_refinement_figures& f) {
    auto real_line = [unit](const char* tag, float v) {
        fio::write_line(unit, cif_tag(tag, 30) + " " + fio::fmt_f(v, 12, 5));
    };
    real_line("_pd_proc_ls_prof_R_factor", f.rp / 100.0f);
    real_line("_pd_proc_ls_prof_wR_factor", f.rwp / 100.0f);
    real_line("_pd_proc_ls_prof_wR_expected", f.rexp / 100.0f);
    fio::write_line(unit, "");
    fio::write_line(unit, cif_tag("_refine_ls_number_reflns", 30) + std::to_string(f.reflection_count));
    fio::write_line(unit, cif_tag("_refine_ls_number_parameters", 30) + std::to_string(f.parameter_count));
    fio::write_line(unit, cif_tag("_refine_ls_number_restraints", 30) + "0");
    if (f.hydrogens_constrained) fio::write_line(unit, "_refine_ls_hydrogen_treatment  constr");
    real_line("_refine_ls_R_I_factor", f.r_i / 100.0f);
    real_line("_refine_ls_goodness_of_fit_all", std::sqrt(std::max(0.0f, f.reduced_chi2)));
    real_line("_refine_ls_restrained_S_all", f.restrained_gof);
}

void write_cif_powder_profile(int unit, const DATASET_TYPE& ds, const cif_refinement_figures* figures) {
    if (ds.data_kind != 1) return;
    fio::write_line(unit, "# POWDER PROFILE");
    fio::write_line(unit, "");
    fio::write_line(unit, "_pd_meas_2theta_range_min " + fio::fmt_f(ds.two_theta_min, 10, 3));
    fio::write_line(unit, "_pd_meas_2theta_range_max " + fio::fmt_f(ds.two_theta_max, 10, 3));
    fio::write_line(unit, "_pd_proc_number_of_points " + fio::fmt_i(static_cast<long long>(ds.two_theta.size()), 10));
    if (figures) {
        fio::write_line(unit, "");
        write_cif_refinement_statistics(unit, *figures);
    }
    fio::write_line(unit, "");
    fio::write_line(unit, "loop_");
    for (const char* t : {"     _pd_meas_2theta_scan", "     _pd_meas_counts_total", "     _pd_proc_2theta_corrected",
                          "     _pd_calc_intensity_total"})
        fio::write_line(unit, t);
    fio::write_line(unit, "     _pd_proc_intensity_bkg_calc");
    fio::write_line(unit, "");
    // Only the points that every array holds are listed.
    const std::size_t n = std::min({ds.calculated.size(), ds.two_theta.size(), ds.counts.size(),
                                    ds.corrected_two_theta.size(), ds.background_curve.size()});
    for (std::size_t i = 0; i < n; ++i)
        fio::write_line(unit, " " + fio::fmt_f(ds.two_theta[i], 15, 6) + " " + fio::fmt_f(ds.counts[i], 15, 6) + " " +
                                  fio::fmt_f(ds.corrected_two_theta[i], 15, 6) + " " +
                                  fio::fmt_f(ds.calculated[i], 15, 6) + " " + fio::fmt_f(ds.background_curve[i], 15, 6));
}

bool write_refinement_cif(std::string_view file_name, const phase_list& phases, const DATASET_TYPE& dataset,
                          const cif_refinement_figures& figures, std::string_view creation_text, ERROR_TYPE& status) {
    structure_output out;
    if (!out.open(file_name, status)) return false;
    for (std::int32_t k = 1; k <= phases.size(); ++k) {
        const CRYSTAL_PHASE_T& ph = phases(k);
        cif_block_options o;
        o.bonds = &ph.bonds;
        o.with_su = true;
        o.symmetry_expansion = true;
        o.dataset = &dataset;
        o.block_name = "data_phase_" + std::to_string(k);
        write_cif_block(out.unit(), ph.atoms, ph.cell, ph.space_group, ph.species, creation_text, o);
    }
    write_cif_powder_profile(out.unit(), dataset, &figures);
    return out.finish(status);
}

}  // namespace zarn
