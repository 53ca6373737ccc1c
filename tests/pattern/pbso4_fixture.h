// The PbSO4 round-robin X-ray pattern (Cu Kα1/Kα2, 10-160° 2θ) as a data set
// with its estimated background, and the reference reflections of gemmi.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "pattern/datasetmod.h"
#include "pattern/pattern_readers.h"

namespace zarn::testing {

inline std::string pbso4_dir() {
    return (shared_data() / "powder" / "pbso4").string();
}

/// Loads PBSO4_xray.gda with the instrument's wavelengths (1.5405, 1.5443 Å,
/// ratio 0.5) and estimates its background over the whole pattern.
inline DATASET_TYPE load_pbso4_xray() {
    DATASET_TYPE ds;
    const float wl[] = {1.5405f, 1.5443f}, ratio[] = {1.0f, 0.5f};
    set_dataset_wavelengths(ds, 2, wl, std::span<const float>(ratio));
    EXPECT_EQ(load_data_file(ds, pbso4_dir() + "/PBSO4_xray.gda", false), 0);
    estimate_dataset_background(ds);
    return ds;
}

struct reference_reflection {
    float two_theta;
    int h, k, l;
    double intensity;
};

/// The n strongest reflections (|F|² × multiplicity × LP) of the reference
/// structure PbSO4-Wyckoff.cif in the refined cell, at Cu Kα1, between 10°
/// and 160° 2θ, by gemmi; n = 0 gives all of them.
inline std::vector<reference_reflection> pbso4_strongest_reflections(int n) {
    std::ostringstream script;
    script << "import gemmi, math\n"
              "st = gemmi.read_small_structure('" << pbso4_dir() << "/PbSO4-Wyckoff.cif')\n"
              "st.cell = gemmi.UnitCell(8.48237, 5.40005, 6.96198, 90, 90, 90)\n"
              "st.setup_cell_images()  # a new cell has no symmetry images until set up\n"
              "lam = 1.5405\n"
              "sg = gemmi.SpaceGroup('P n m a'); ops = sg.operations(); asu = gemmi.ReciprocalAsu(sg)\n"
              "calc = gemmi.StructureFactorCalculatorX(st.cell)\n"
              "out = []\n"
              "for h in range(-12, 13):\n"
              "  for k in range(-8, 9):\n"
              "    for l in range(-10, 11):\n"
              "      hkl = [h, k, l]\n"
              "      if hkl == [0, 0, 0] or ops.is_systematically_absent(hkl) or not asu.is_in(hkl): continue\n"
              "      s = lam / (2 * st.cell.calculate_d(hkl))\n"
              "      if s >= math.sin(math.radians(80)): continue\n"
              "      tt = 2 * math.degrees(math.asin(s))\n"
              "      if tt < 10: continue\n"
              "      f = calc.calculate_sf_from_small_structure(st, hkl)\n"
              "      m = len({tuple(op.apply_to_hkl(hkl)) for op in ops.sym_ops} | "
              "{tuple(-x for x in op.apply_to_hkl(hkl)) for op in ops.sym_ops})\n"
              "      th = math.radians(tt / 2)\n"
              "      lp = (1 + math.cos(2 * th) ** 2) / (math.sin(th) ** 2 * math.cos(th))\n"
              "      out.append((abs(f) ** 2 * m * lp, tt, h, k, l))\n"
              "out.sort(reverse=True)\n"
              "if " << n << " > 0: out = out[:" << n << "]\n"
              "for r in out: print(r[1], r[2], r[3], r[4], r[0])\n";
    std::istringstream in(run_python(script.str()));
    std::vector<reference_reflection> refl;
    reference_reflection r{};
    while (in >> r.two_theta >> r.h >> r.k >> r.l >> r.intensity) refl.push_back(r);
    return refl;
}

}  // namespace zarn::testing
