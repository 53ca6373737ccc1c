// X-ray anomalous dispersion: f′, f″ and μ/ρ of an element at a wavelength,
// interpolated in the built-in FFAST tables of Z 1-92.
#include <cmath>

#include "base/array_library.h"
#include "base/fortran_io.h"
#include "crystal/elements.h"
#include "crystal/elements_tables.h"

namespace zarn {

namespace {
/// Relativistic correction of each element's FFAST page, Z 1..92 at Z - 1.
constexpr float frel_table[92] = {
    0,        0,        -0.0006f, -0.0006f, -0.0012f, -0.0018f, -0.003f,  -0.0042f, -0.0054f, -0.0066f,
    -0.0084f, -0.0108f, -0.0126f, -0.0156f, -0.018f,  -0.021f,  -0.0246f, -0.0282f, -0.0318f, -0.036f,
    -0.0408f, -0.045f,  -0.0504f, -0.0558f, -0.0612f, -0.0678f, -0.0738f, -0.081f,  -0.0876f, -0.0954f,
    -0.1032f, -0.1116f, -0.12f,   -0.129f,  -0.1386f, -0.1482f, -0.1584f, -0.1692f, -0.18f,   -0.1914f,
    -0.2028f, -0.2154f, -0.228f,  -0.2406f, -0.2544f, -0.2682f, -0.2826f, -0.2976f, -0.3126f, -0.3282f,
    -0.345f,  -0.3612f, -0.3786f, -0.396f,  -0.414f,  -0.4326f, -0.4518f, -0.4716f, -0.4914f, -0.5124f,
    -0.5334f, -0.555f,  -0.5772f, -0.6f,    -0.6234f, -0.6474f, -0.6714f, -0.6966f, -0.7224f, -0.7488f,
    -0.7758f, -0.8028f, -0.831f,  -0.8598f, -0.8892f, -0.9192f, -0.9498f, -0.9816f, -1.0134f, -1.0458f,
    -1.0794f, -1.1136f, -1.1484f, -1.1838f, -1.2198f, -1.257f,  -1.2942f, -1.3326f, -1.3722f, -1.4118f,
    -1.4526f, -1.494f};
}  // namespace

dispersion_state& dispersion_module() {
    static dispersion_state s;
    return s;
}

float kev_from_wavelength(float lambda) {
    return 12.398733f / lambda;
}

void load_nist_table(int zval) {
    dispersion_state& s = dispersion_module();
    s.nist_tab.clear();
    s.loaded = false;
    if (zval < 1 || zval > 92) return;
    const element_tables::dispersion_grid& g = element_tables::dispersion_grids[zval - 1];
    s.nist_tab.assign(g.values, g.values + 4 * g.rows);
    s.loaded = true;
    s.frel = frel_table[zval - 1];
}

void xray_dispersion_terms(const ELEMENT_TYPE& element, float lambda, float& fp, float& fpp, float& mu,
                           ERROR_TYPE& error, std::optional<int> list) {
    error = ERROR_TYPE{};
    fp = fpp = mu = 0.0f;
    int z = element.atomic_number;
    load_nist_table(z);
    dispersion_state& s = dispersion_module();
    if (!s.loaded) return;
    std::size_t n = s.nist_tab.size() / 4;
    std::vector<float> e(n), f1(n), f2(n), mr(n);
    for (std::size_t i = 0; i < n; ++i) {
        e[i] = s.nist_tab[4 * i];
        f1[i] = s.nist_tab[4 * i + 1];
        f2[i] = s.nist_tab[4 * i + 2];
        mr[i] = s.nist_tab[4 * i + 3];
    }
    float e0 = 12.398733f / lambda;
    float mu0 = interpolate_1d_log(std::span<const float>(e), mr, e0);
    float f10 = interpolate_1d(std::span<const float>(e), f1, e0);
    float f20 = interpolate_1d_log(std::span<const float>(e), f2, e0);
    if (array_status() != 0) {
        set_error(error, array_message());
        return;
    }
    fp = (s.frel - static_cast<float>(z)) + f10;
    fpp = f20;
    mu = mu0;
    if (list && *list >= 0) {
        fio::write_line(fio::console_unit,
                        "             E(keV)      wave(ang)     f1(e atom-1)  f2(e atom-1)  mu/p(cm2g-1)");
        for (std::size_t i = 0; i < n; ++i)
            fio::write_line(fio::console_unit,
                            fio::format("(I6,5F15.6)", {static_cast<int>(i + 1), e[i], 12.398733f / e[i],
                                                        f1[i], f2[i], mr[i]}));
    }
}

}  // namespace zarn
