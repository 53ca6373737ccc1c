// Helpers of the indexing tests: peak lists computed by gemmi from a known
// cell and space group, Niggli comparison of found cells with the known one,
// and a KALVOR run on a peak list in a temporary folder.
#pragma once

#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "common/test_support.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/indexing/kalvor.h"
#include "pattern/peak_util.h"
#include "pattern/space_group_determination.h"

namespace zarn::testing {

using cell_params = std::array<double, 6>;

inline std::string cell_text(const cell_params& c) {
    std::ostringstream o;
    o.precision(10);
    o << "[" << c[0] << "," << c[1] << "," << c[2] << "," << c[3] << "," << c[4] << "," << c[5] << "]";
    return o.str();
}

/// The distinct 2θ positions (degrees) of the allowed reflections of a cell
/// up to tmax, lines closer than `merge` degrees taken as one, the first n.
inline std::vector<float> gemmi_two_theta(const cell_params& cell, const std::string& space_group, double wavelength,
                                          double tmax, double merge, int n) {
    std::ostringstream py;
    py << "import gemmi, math\n"
       << "c=" << cell_text(cell) << "\n"
       << "uc=gemmi.UnitCell(*c); ops=gemmi.SpaceGroup('" << space_group << "').operations()\n"
       << "wl=" << wavelength << "; dmin=wl/(2*math.sin(math.radians(" << tmax << "/2)))\n"
       << "hm=[int(x/dmin)+1 for x in (uc.a,uc.b,uc.c)]\n"
       << "v=set()\n"
       << "for h in range(-hm[0],hm[0]+1):\n"
       << " for k in range(-hm[1],hm[1]+1):\n"
       << "  for l in range(-hm[2],hm[2]+1):\n"
       << "   if (h,k,l)==(0,0,0) or ops.is_systematically_absent([h,k,l]): continue\n"
       << "   d=uc.calculate_d([h,k,l])\n"
       << "   if d<dmin: continue\n"
       << "   v.add(round(2*math.degrees(math.asin(wl/(2*d))),6))\n"
       << "out=[]\n"
       << "for t in sorted(v):\n"
       << " if out and t-out[-1]<=" << merge << ": continue\n"
       << " out.append(t)\n"
       << "print(' '.join('%.6f'%t for t in out[:" << n << "]))\n";
    std::istringstream in(run_python(py.str()));
    std::vector<float> tt;
    float t;
    while (in >> t) tt.push_back(t);
    return tt;
}

/// For each found cell, the largest difference of its Niggli-reduced
/// parameters (Å and degrees) from those of the known cell, both taken as
/// primitive lattices (gemmi's reduction).
inline std::vector<double> niggli_differences(const cell_params& known, const std::vector<cell_params>& found) {
    std::ostringstream py;
    py << "import gemmi\n"
       << "def red(c):\n"
       << " g=gemmi.GruberVector(gemmi.UnitCell(*c),'P',False); g.niggli_reduce(); u=g.get_cell()\n"
       << " return [u.a,u.b,u.c,u.alpha,u.beta,u.gamma]\n"
       << "k=red(" << cell_text(known) << ")\n";
    for (const auto& f : found)
        py << "r=red(" << cell_text(f) << "); print(max(abs(x-y) for x,y in zip(k,r)))\n";
    std::istringstream in(run_python(py.str()));
    std::vector<double> d;
    double v;
    while (in >> v) d.push_back(v);
    return d;
}

/// Fills the job's peak list with the positions (FWHM `fwhm`, area 100).
inline void set_peaks(const std::vector<float>& two_theta, float wavelength, float fwhm = 0.08f) {
    peak_array& list = peak_util_module().peak_list;
    list.allocate(static_cast<std::int32_t>(two_theta.size()));
    for (std::size_t i = 0; i < two_theta.size(); ++i) {
        list[i].two_theta = two_theta[i];
        list[i].d_spacing = wavelength / (2.0f * std::sin(two_theta[i] * 3.14159265f / 360.0f));
        list[i].fwhm = fwhm;
        list[i].area = 100.0f;
        list[i].height = 100.0f;
    }
}

/// Runs KALVOR on the job's peak list in `dir`; returns the cells it appended
/// to the (emptied) plausible-cell list, as a, b, c, α, β, γ.
inline std::vector<cell_params> run_kalvor_in(const std::filesystem::path& dir, float wavelength, int& status,
                                              const std::vector<std::string>& directives = {}) {
    clear_cell_list(indexing_cell_list());
    kalvor_job job;
    job.wavelength = wavelength;
    job.two_theta_max = 150.0f;
    job.folder = dir.string();
    job.input_file = (dir / "job.new").string();
    job.pea_file = (dir / "job.pea").string();
    job.directives = directives;
    const int unit = engine_listing().listing_unit;
    fio::open_unit(unit, dir / "job.out", fio::open_mode::replace);
    // Peak lists without a pattern: the determination that scores each cell
    // fails, and the cells keep their M20 order.
    auto& determine = space_group_hooks().determine_space_group;
    const auto kept = determine;
    if (!determine) determine = [](int, int&, int& st) { st = -1; };
    run_kalvor_core(job, false, status);
    determine = kept;
    fio::close_unit(unit);
    std::vector<cell_params> cells;
    for (const auto& c : indexing_cell_list()) {
        const auto v = c.cell();
        cells.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
    }
    return cells;
}

}  // namespace zarn::testing
