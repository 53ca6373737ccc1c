// Electron scattering-factor parametrisations: loading an element's
// coefficients from the built-in tables and evaluating the three forms.
#include <cmath>

#include "crystal/elements.h"
#include "crystal/elements_tables.h"

namespace zarn {

void load_electron_coefficients(int z, int charge, double (&coefficients)[12], int mode, int& status) {
    status = 1;
    if (mode == 1) {
        if (z >= 1 && z <= 103) {
            for (int i = 0; i < 12; ++i) coefficients[i] = element_tables::electron_form1[z - 1][i];
            status = 0;
        } else {
            for (double& c : coefficients) c = 0.0;
        }
    } else if (mode == 2) {
        if (z >= 1 && z <= 103) {
            for (int i = 0; i < 10; ++i) coefficients[i] = element_tables::electron_form2[z - 1][i];
            status = 0;
        } else {
            for (int i = 0; i < 10; ++i) coefficients[i] = 0.0;
        }
    } else if (mode == 3) {
        if (z < 1 || z > 92) return;
        // Form-3 species of this element: the neutral row and any ion rows.
        const element_tables::form3_row* neutral = nullptr;
        const element_tables::form3_row* ion = nullptr;
        bool has_ions = false;
        for (int k = 0; k < element_tables::electron_form3_count; ++k) {
            const auto& row = element_tables::electron_form3[k];
            if (row.z != z) continue;
            if (row.charge == 0) {
                neutral = &row;
            } else {
                has_ions = true;
                if (row.charge == charge) ion = &row;
            }
        }
        if (!neutral) return;
        const element_tables::form3_row* chosen = neutral;
        if (has_ions && charge != 0) {
            if (!ion) {
                status = 2;
                return;
            }
            chosen = ion;
        }
        // A species of the published table whose coefficients are not built
        // in is reported like a missing row and leaves the array as it was.
        if (!chosen->available) return;
        for (int i = 0; i < 8; ++i) coefficients[i] = chosen->coefficients[i];
        status = 0;
    }
}

double electron_form_variable(double s2, int mode) {
    return mode == 1 || mode == 2 ? 4.0 * s2 : s2;
}

double electron_scattering_form(const double (&c)[12], double x, int mode) {
    switch (mode) {
        case 1:
            return c[0] / (x + c[1]) + c[2] / (x + c[3]) + c[4] / (x + c[5]) + c[6] * std::exp(-c[7] * x) +
                   c[8] * std::exp(-c[9] * x) + c[10] * std::exp(-c[11] * x);
        case 2: {
            double f = 0.0;
            for (int i = 0; i < 5; ++i) {
                double bx = c[5 + i] * x;
                f += c[i] * (2.0 + bx) / ((1.0 + bx) * (1.0 + bx));
            }
            return f;
        }
        case 3: {
            double f = 0.0;
            for (int i = 0; i < 4; ++i) f += c[2 * i] * std::exp(-c[2 * i + 1] * x);
            return f;
        }
        default:
            return 0.0;
    }
}

}  // namespace zarn
