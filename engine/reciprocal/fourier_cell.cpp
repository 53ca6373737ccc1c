#include "reciprocal/fourier_cell.h"

#include <cmath>

#include "base/engine_channel.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/map_symmetry.h"

namespace zarn {

namespace {


struct reciprocal_parameters {
    float a_star, b_star, c_star, cos_alpha_star, cos_beta_star, cos_gamma_star, volume;
};

reciprocal_parameters reciprocal_of(float a, float b, float c, float al, float be, float ga) {
    const float ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga);
    const float sa = std::sin(al), sb = std::sin(be), sg = std::sin(ga);
    const float q = 1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg;
    const float v = a * b * c * std::sqrt(q > 0.0f ? q : 0.0f);
    reciprocal_parameters r{};
    r.volume = v;
    if (v <= 0.0f) return r;
    r.a_star = b * c * sa / v;
    r.b_star = a * c * sb / v;
    r.c_star = a * b * sg / v;
    r.cos_alpha_star = (sb * sg != 0.0f) ? (cb * cg - ca) / (sb * sg) : 0.0f;
    r.cos_beta_star = (sa * sg != 0.0f) ? (ca * cg - cb) / (sa * sg) : 0.0f;
    r.cos_gamma_star = (sa * sb != 0.0f) ? (ca * cb - cg) / (sa * sb) : 0.0f;
    return r;
}

}  // namespace

fourier_cell_state& fourier_cell_module() {
    static fourier_cell_state s;
    return s;
}

void fourier_cell_release() { fourier_cell_module() = fourier_cell_state{}; }

int prepare_fourier_cell() {
    encode_symmetry_operators();
    fourier_cell_state& f = fourier_cell_module();
    const current_crystal_state& cc = current_crystal();
    const auto& p = cc.current_cell;
    f.a = p[0];
    f.b = p[1];
    f.c = p[2];
    f.alpha = p[3];
    f.beta = p[4];
    f.gamma = p[5];
    f.hmax = cc.hkl_max[0];
    f.kmax = cc.hkl_max[1];
    f.lmax = cc.hkl_max[2];
    f.alpha_rad = f.alpha * DEG_TO_RAD;
    f.beta_rad = f.beta * DEG_TO_RAD;
    f.gamma_rad = f.gamma * DEG_TO_RAD;
    // The reciprocal cell; the block's angles become radians.
    f.alpha = f.alpha_rad;
    f.beta = f.beta_rad;
    f.gamma = f.gamma_rad;
    const reciprocal_parameters r = reciprocal_of(f.a, f.b, f.c, f.alpha, f.beta, f.gamma);
    f.a_star = r.a_star;
    f.b_star = r.b_star;
    f.c_star = r.c_star;
    f.cos_alpha_star = r.cos_alpha_star;
    f.cos_beta_star = r.cos_beta_star;
    f.cos_gamma_star = r.cos_gamma_star;
    f.d11 = f.a * f.a;
    f.d22 = f.b * f.b;
    f.d33 = f.c * f.c;
    f.d12 = 2.0f * f.a * f.b * std::cos(f.gamma);
    f.d13 = 2.0f * f.a * f.c * std::cos(f.beta);
    f.d23 = 2.0f * f.b * f.c * std::cos(f.alpha);
    f.b_overall = job_overall_b();
    f.scale_overall = job_overall_scale();
    const int nsym = cc.current_space_group.n_operators > 0 ? cc.current_space_group.n_operators : 1;
    f.b_expected = atoms_per_asymmetric_unit(cc.job_species, nsym, job_radiation_type() == 0);
    f.n_expected = static_cast<int>(f.b_expected + 0.5f);
    return f.n_expected;
}

void setup_map_geometry() {
    set_lattice_centring_vectors();
    const symmetry_area_type& area = symmetry_area();
    map_symmetry_state& ms = map_symmetry_module();
    if (area.op_count > SYMAREA_MAX_COMPACT) ms.y_section_symmetry = area.centrosymmetric == 1 ? -1 : 0;
    fourier_cell_state& f = fourier_cell_module();
    const auto& p = current_crystal().current_cell;
    const float al = p[3] * DEG_TO_RAD, be = p[4] * DEG_TO_RAD, ga = p[5] * DEG_TO_RAD;
    const reciprocal_parameters r = reciprocal_of(p[0], p[1], p[2], al, be, ga);
    f.e_a = f.d_sep * r.a_star;
    f.e_b = f.d_sep * r.b_star;
    f.e_c = f.d_sep * r.c_star;
    f.d_sep = f.d_sep * f.d_sep;
    const float ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga);
    f.G = {p[0] * p[0],        p[0] * p[1] * cg, p[0] * p[2] * cb, p[0] * p[1] * cg, p[1] * p[1],
           p[1] * p[2] * ca,   p[0] * p[2] * cb, p[1] * p[2] * ca, p[2] * p[2]};
    if (ms.y_section_symmetry != 0 && job_print_level() >= 1) {
        write_listing("");
        write_listing("   ** since space group symmetry permits, only half the map will be searched **");
    }
}

}  // namespace zarn
