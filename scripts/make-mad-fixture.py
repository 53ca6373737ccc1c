#!/usr/bin/env python3
"""Writes a two-wavelength (MAD) reflection file "<stem>.li6" from a CIF.

The amplitudes are computed with numpy from the CIF's atoms: f0 from gemmi's
IT92 coefficients, f' and f'' of the anomalous element from gemmi's
Cromer-Liberman tables at the two energies (wavelength 1 near the edge,
wavelength 2 remote); the powder average (|F(h)|^2 + |F(-h)|^2)/2 is taken.
Normalised amplitudes R = |F|/sqrt(eps * Sum n f^2 exp(-2 B s^2)), with
Gaussian noise of sigma(F) = noise * (sqrt(Sigma) * 0.5 + |F|) added.

Also writes "<stem>.fra" and "<stem>_tot.fra" (the structure: symbol x y z B
occupancy) and "<stem>.truth" (h k l E of the anomalous substructure alone).

usage: make-mad-fixture.py CIF STEM [--element Pb] [--dip-ev 13030]
       [--remote-ev 12000] [--dmin 0.75] [--noise 0.02] [--seed 1]
"""
import argparse
import math

import gemmi
import numpy as np


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cif")
    ap.add_argument("stem")
    ap.add_argument("--element", default="Pb")
    ap.add_argument("--dip-ev", type=float, default=13030.0)
    ap.add_argument("--remote-ev", type=float, default=12000.0)
    ap.add_argument("--dmin", type=float, default=0.75)
    ap.add_argument("--noise", type=float, default=0.02)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()

    st = gemmi.read_small_structure(a.cif)
    st.setup_cell_images()
    cell = st.cell
    sg = gemmi.find_spacegroup_by_name(st.spacegroup_hm)
    ops = sg.operations()
    anomalous = gemmi.Element(a.element)
    z = anomalous.atomic_number
    disp = []
    for ev in (a.dip_ev, a.remote_ev):
        fp, fpp = gemmi.cromer_liberman(z=z, energy=ev)
        disp.append((fp, fpp))

    sites = st.get_all_unit_cell_sites()
    xyz = np.array([[s.fract.x, s.fract.y, s.fract.z] for s in sites])
    occ = np.array([s.occ for s in sites])
    biso = np.array([8 * math.pi ** 2 * s.u_iso for s in sites])
    elems = [s.element for s in sites]
    is_anom = np.array([e.name == anomalous.name for e in elems])
    b_mean = float(np.mean(biso))

    # Unique reflections to dmin, no systematic absences.
    hmax = [int(cell.a / a.dmin) + 1, int(cell.b / a.dmin) + 1, int(cell.c / a.dmin) + 1]
    seen = set()
    refl = []
    for h in range(-hmax[0], hmax[0] + 1):
        for k in range(-hmax[1], hmax[1] + 1):
            for l in range(-hmax[2], hmax[2] + 1):
                if (h, k, l) == (0, 0, 0):
                    continue
                d = cell.calculate_d([h, k, l])
                if d < a.dmin or ops.is_systematically_absent([h, k, l]):
                    continue
                eq = set()
                for op in ops:
                    t = tuple(op.apply_to_hkl([h, k, l]))
                    eq.add(t)
                    eq.add(tuple(-x for x in t))
                key = max(eq)
                if key in seen:
                    continue
                seen.add(key)
                refl.append((key, len(eq), d))
    refl.sort(key=lambda r: -r[2])

    rng = np.random.default_rng(a.seed)
    lam_dip = 12398.42 / a.dip_ev
    out = []
    truth = []
    for (h, k, l), mult, d in refl:
        s2 = 1.0 / (4 * d * d)
        eps = ops.epsilon_factor([h, k, l])
        hv = np.array([h, k, l], dtype=float)
        phase = np.exp(2j * math.pi * xyz.dot(hv))
        t = np.exp(-biso * s2)
        f0 = np.array([e.it92.calculate_sf(s2) for e in elems])
        # Substructure (normal scattering) and the two wavelengths.
        fa = np.sum(occ * f0 * t * phase * is_anom)
        sub_power = np.sum(occ * (f0 * np.exp(-b_mean * s2)) ** 2 * is_anom)
        truth.append((h, k, l, abs(fa) / math.sqrt(eps * sub_power)))
        rows = []
        for fp, fpp in disp:
            f = f0 + is_anom * (fp + 1j * fpp)
            fplus = np.sum(occ * f * t * phase)
            fminus = np.sum(occ * f * t * np.conj(phase))
            amp = math.sqrt(0.5 * (abs(fplus) ** 2 + abs(fminus) ** 2))
            power = np.sum(occ * np.abs(f) ** 2 * np.exp(-2 * b_mean * s2))
            sig = a.noise * (0.5 * math.sqrt(eps * power) + amp)
            amp_obs = max(amp + rng.normal(0.0, sig), 0.0)
            r = amp_obs / math.sqrt(eps * power)
            rows.append((amp_obs, r, 1.0 / (sig * sig)))
        intensity = mult * rows[0][0] ** 2
        two_theta = 2 * math.degrees(math.asin(min(1.0, lam_dip / (2 * d))))
        out.append(((h, k, l), mult, two_theta, intensity, rows))

    with open(a.stem + ".li6", "w") as f:
        f.write("> %s: %s near its edge at %.1f eV and remote at %.1f eV\n" % (a.cif, a.element, a.dip_ev, a.remote_ev))
        f.write("> f' f'' dip %.4f %.4f remote %.4f %.4f\n" % (disp[0][0], disp[0][1], disp[1][0], disp[1][1]))
        f.write("  1.0 %.4f\n" % b_mean)
        f.write("  1.0 %.4f\n" % b_mean)
        for (h, k, l), mult, two_theta, intensity, rows in out:
            f.write("%4d%4d%4d%4d%9d%4d" % (h, k, l, 1, 0, mult))
            f.write("".join("%15.4f" % v for v in (two_theta, 0.0, intensity, math.sqrt(intensity) * 0.02, 0.0, intensity, 0.0)))
            f.write("\n    ")
            vals = []
            for amp, r, u in rows:
                vals += [0.0, r, amp, u]
            f.write("".join("%15.4f" % v for v in vals))
            f.write("\n")
    for name in (a.stem + ".fra", a.stem + "_tot.fra"):
        with open(name, "w") as f:
            for s in st.sites:
                f.write("%-2s %10.5f %10.5f %10.5f %8.4f %6.3f\n" % (s.element.name, s.fract.x, s.fract.y, s.fract.z,
                                                                    8 * math.pi ** 2 * s.u_iso, s.occ))
    with open(a.stem + ".truth", "w") as f:
        for h, k, l, e in truth:
            f.write("%d %d %d %.6f\n" % (h, k, l, e))
    print(len(out), "%.4f %.4f %.4f %.4f" % (disp[0][0], disp[0][1], disp[1][0], disp[1][1]))


if __name__ == "__main__":
    main()
