// Built-in data tables of the element module, generated from published
// tables by scripts/gen_element_tables.py (see the generated sources).
#pragma once

namespace zarn::element_tables {

/// One element's anomalous-dispersion grid: `rows` rows of
/// (E keV, f1, f2, mu/rho cm^2/g), energies strictly increasing.
struct dispersion_grid {
    const float* values;
    int rows;
};

/// Grids of Z = 1..92 at position Z - 1.
extern const dispersion_grid dispersion_grids[92];

/// Electron form 1 (three Lorentzians, three Gaussians), Z 1..103 at Z - 1.
extern const float electron_form1[103][12];
/// Electron form 2 (five rational terms), Z 1..103 at Z - 1.
extern const float electron_form2[103][10];

/// One row of the four-Gaussian electron table (form 3): a neutral atom
/// (charge 0) or an ion; `available` is false for a species of the published
/// table whose coefficients are not built in.
struct form3_row {
    int z;
    int charge;
    bool available;
    float coefficients[8];
};
extern const form3_row electron_form3[];
extern const int electron_form3_count;

/// Largest bond valence of Z 1..108 at Z - 1.
extern const int element_valences[108];
/// Pauling electronegativity of Z 1..103 at Z - 1 (0 where none).
extern const float element_electronegativities[103];

}  // namespace zarn::element_tables
