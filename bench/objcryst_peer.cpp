#include "objcryst_peer.h"

#include <ObjCryst/ObjCryst/Atom.h>
#include <ObjCryst/ObjCryst/Crystal.h>
#include <ObjCryst/ObjCryst/DiffractionDataSingleCrystal.h>
#include <ObjCryst/ObjCryst/ScatteringPower.h>

#include <cmath>

namespace zarn::bench {

struct objcryst_peer::impl {
    ObjCryst::Crystal* crystal = nullptr;  // owned by ObjCryst's registry once built
    ObjCryst::DiffractionDataSingleCrystal* data = nullptr;
    int step = 0;
};

objcryst_peer::objcryst_peer(const std::array<double, 6>& cell_deg, const std::string& group,
                             const std::vector<objcryst_species>& species, const std::vector<objcryst_site>& sites,
                             const std::vector<std::array<long, 3>>& hkl, double wavelength)
    : p_(std::make_unique<impl>()) {
    const double rad = M_PI / 180.0;
    p_->crystal = new ObjCryst::Crystal(cell_deg[0], cell_deg[1], cell_deg[2], cell_deg[3] * rad,
                                        cell_deg[4] * rad, cell_deg[5] * rad, group);
    // The same physics as the engine: no occupancy correction of atoms that
    // come close (FOX's default; it also makes ObjCryst slower).
    p_->crystal->SetUseDynPopCorr(0);
    std::vector<ObjCryst::ScatteringPowerAtom*> powers;
    for (const objcryst_species& s : species) {
        powers.push_back(new ObjCryst::ScatteringPowerAtom(s.symbol, s.symbol, s.b_iso));
        p_->crystal->AddScatteringPower(powers.back());
    }
    int n = 0;
    for (const objcryst_site& s : sites)
        p_->crystal->AddScatterer(new ObjCryst::Atom(s.x, s.y, s.z, "A" + std::to_string(++n),
                                                     powers[static_cast<std::size_t>(s.species)], 1.0));
    const long nr = static_cast<long>(hkl.size());
    CrystVector_long h(nr), k(nr), l(nr);
    CrystVector_REAL iobs(nr), sigma(nr);
    for (long i = 0; i < nr; ++i) {
        h(i) = hkl[static_cast<std::size_t>(i)][0];
        k(i) = hkl[static_cast<std::size_t>(i)][1];
        l(i) = hkl[static_cast<std::size_t>(i)][2];
        iobs(i) = 1.0;
        sigma(i) = 1.0;
    }
    p_->data = new ObjCryst::DiffractionDataSingleCrystal(*p_->crystal);
    p_->data->SetHklIobs(h, k, l, iobs, sigma);
    p_->data->SetWavelength(wavelength);
    // As in FOX's optimisations and its speed test: approximations allowed.
    p_->data->BeginOptimization(true);
    p_->data->GetFhklCalcSq();
}

objcryst_peer::~objcryst_peer() {
    p_->data->EndOptimization();
    delete p_->data;
    delete p_->crystal;
}

void objcryst_peer::evaluate() {
    const double d = (++p_->step & 1) ? 1e-5 : -1e-5;
    for (long j = 0; j < p_->crystal->GetNbScatterer(); ++j) {
        ObjCryst::Scatterer& s = p_->crystal->GetScatt(j);
        s.SetX(s.GetX() + d);
    }
    p_->data->GetFhklCalcSq();
}

std::array<long, 3> objcryst_peer::index(std::size_t i) const {
    const long j = static_cast<long>(i);
    return {std::lround(p_->data->GetH()(j)), std::lround(p_->data->GetK()(j)), std::lround(p_->data->GetL()(j))};
}

double objcryst_peer::amplitude(std::size_t i) const {
    return std::sqrt(p_->data->GetFhklCalcSq()(static_cast<long>(i)));
}

}  // namespace zarn::bench
