// ObjCryst++ (Debian's libobjcryst-dev, the library of FOX) as a peer of the
// structure-factor benchmark, in the same process: the structure is built
// from plain values here, so that no ObjCryst header meets the engine's.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace zarn::bench {

struct objcryst_site {
    double x, y, z;
    int species;  // position in the species list
};

struct objcryst_species {
    std::string symbol;
    double b_iso;  // ObjCryst keeps one B per scattering power
};

/// One crystal and its single-crystal data set, computed as FOX computes
/// them during a global optimisation (its fast sine and cosine tables), at
/// an X-ray wavelength, so with ObjCryst's own f' and f''.
class objcryst_peer {
public:
    objcryst_peer(const std::array<double, 6>& cell_deg, const std::string& group,
                  const std::vector<objcryst_species>& species, const std::vector<objcryst_site>& sites,
                  const std::vector<std::array<long, 3>>& hkl, double wavelength);
    ~objcryst_peer();
    /// Moves every atom by a tiny step (alternately up and down), so that
    /// ObjCryst computes every structure factor afresh, and computes them.
    void evaluate();
    /// Reflection i in ObjCryst's order (it sorts them) and its |F| after
    /// the last evaluate().
    std::array<long, 3> index(std::size_t i) const;
    double amplitude(std::size_t i) const;

private:
    struct impl;
    std::unique_ptr<impl> p_;
};

}  // namespace zarn::bench
