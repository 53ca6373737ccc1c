// Fuzz target for the two-wavelength reflection file of the MAD/SAD road:
// the input is the file's content after a first byte that chooses the
// resolution limit and the number of wavelengths. The reader must end with
// at most 3000 reflections of finite values or a message, never crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "reciprocal/mad_reflection_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const float d_min = static_cast<float>(data[0] & 7) * 0.25f;
    const int wavelengths = (data[0] >> 3) & 7;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const zarn::reflection_symmetry_fn symmetry = [](int h, int k, int l, int& restriction, float& s2) {
        restriction = (h + k + l) % 2 == 0 ? 1 : 13;
        s2 = static_cast<float>(h * h + k * k + l * l) / 400.0f;
    };
    zarn::two_wavelength_data out;
    std::string message;
    if (zarn::parse_two_wavelength_file(in, "fuzz.li6", d_min, wavelengths, symmetry, out, message)) {
        if (out.reflections.size() > static_cast<std::size_t>(zarn::MAD_REFLECTION_CAPACITY)) std::abort();
        if (out.weights.size() != out.reflections.size()) std::abort();
        for (const auto& r : out.reflections) {
            if (!std::isfinite(r.r_dip) || !std::isfinite(r.f_rem) || !std::isfinite(r.s2)) std::abort();
            if (r.h == 0 && r.k == 0 && r.l == 0) std::abort();
        }
        for (const auto& w : out.weights)
            for (float v : w)
                if (!std::isfinite(v) || v < 0.0f) std::abort();
    } else if (message.empty()) {
        std::abort();
    }
    return 0;
}
