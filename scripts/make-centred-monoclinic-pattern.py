#!/usr/bin/env python3
"""Writes the simulated powder pattern of an I-centred monoclinic crystal
(I 1 2/a 1, a 9.21, b 6.47, c 11.38 Å, β 97.3°; Zn, two O, C and N on general
positions) used by the indexing tests: Cu Kα1 (1.5406 Å), 2θ 5-80° in steps
of 0.02°, Gaussian lines with FWHM 0.07 + 0.03 tan θ, Lorentz-polarisation
factor, 60 counts of background and Poisson noise (seed 1).
Structure factors from gemmi; numpy for the profile.

    /usr/bin/python3 scripts/make-centred-monoclinic-pattern.py tests/data/indexing/i_monoclinic.xy
"""
import sys

import gemmi
import numpy as np

sg = gemmi.find_spacegroup_by_name("I 1 2/a 1")
st = gemmi.SmallStructure()
st.cell = gemmi.UnitCell(9.21, 6.47, 11.38, 90, 97.3, 90)
st.spacegroup_hm = sg.xhm()
for el, x, y, z in [("Zn", 0.13, 0.21, 0.07), ("O", 0.31, 0.12, 0.18), ("O", 0.05, 0.40, 0.33),
                    ("C", 0.22, 0.33, 0.41), ("N", 0.41, 0.05, 0.29)]:
    site = gemmi.SmallStructure.Site()
    site.label = el + str(len(st.sites))
    site.type_symbol = el
    site.element = gemmi.Element(el)
    site.fract = gemmi.Fractional(x, y, z)
    site.occ = 1.0
    site.u_iso = 0.02
    st.add_site(site)
st.setup_cell_images()
lam = 1.5406
calc = gemmi.StructureFactorCalculatorX(st.cell)
dmin = lam / (2 * np.sin(np.radians(40)))
ops = sg.operations()
seen = set()
refl = []
for h in range(-12, 13):
    for k in range(-12, 13):
        for l in range(-14, 15):
            if (h, k, l) == (0, 0, 0) or st.cell.calculate_d([h, k, l]) < dmin:
                continue
            if ops.is_systematically_absent([h, k, l]):
                continue
            images = [tuple(o.apply_to_hkl([h, k, l])) for o in ops.sym_ops]
            key = tuple(sorted(set(images + [tuple(-x for x in i) for i in images])))
            if key in seen:
                continue
            seen.add(key)
            f = calc.calculate_sf_from_small_structure(st, [h, k, l])
            tt = 2 * np.degrees(np.arcsin(lam / (2 * st.cell.calculate_d([h, k, l]))))
            refl.append((tt, len(key) * abs(f) ** 2))
x = np.arange(5, 80, 0.02)
y = np.zeros_like(x)
for tt, intensity in refl:
    th = np.radians(tt / 2)
    lp = (1 + np.cos(2 * th) ** 2) / (np.sin(th) ** 2 * np.cos(th))
    sigma = (0.07 + 0.03 * np.tan(th)) / 2.3548
    y += intensity * lp * np.exp(-0.5 * ((x - tt) / sigma) ** 2) / (sigma * np.sqrt(2 * np.pi))
y = np.random.default_rng(1).poisson(y * (5000 / y.max()) + 60).astype(float)
with open(sys.argv[1], "w") as out:
    out.write("# simulated I 1 2/a 1 pattern, scripts/make-centred-monoclinic-pattern.py\n")
    for xi, yi in zip(x, y):
        out.write(f"{xi:.3f} {yi:.0f}\n")
