// The two-wavelength reflection file "<stem>.li6": comment lines beginning
// ">", a "K B" line for wavelength 1 (near the edge) and one for wavelength 2
// (remote), then two-line reflection records
//   (4I4,I9,I4,7F15.4): h k l, two codes, multiplicity, 2θ, one extraction
//                        value, five intensity terms;
//   (4X,9F15.4):        aux1 R1 F1 u1 aux2 R2 F2 u2 (a ninth value ignored).
// A record 0 0 0 or one with R1 below -998 ends the list, as does the end of
// the file. Reflections with d below the job's resolution limit are skipped.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "reciprocal/mad_state.h"

namespace zarn {

/// What the file holds, with the weights 1/√u of the wavelengths.
struct two_wavelength_data {
    std::array<float, 2> scale_k{};
    std::array<float, 2> wilson_b{};
    std::vector<mad_reflection> reflections;
    std::vector<std::array<float, MAD_MAX_WAVELENGTHS>> weights;
    int rejected = 0;             // beyond the resolution limit
    float largest_s2 = -99.9f;
    std::array<int, 3> largest_index{-100, -100, -100};
};

/// Restriction code and (sin θ/λ)² of h, k, l in the current group and cell.
using reflection_symmetry_fn = std::function<void(int h, int k, int l, int& restriction, float& s2)>;

/// Reads the file's content. d_min ≤ 0 keeps every reflection. False with a
/// message naming `name` (and the line) when the K, B lines are missing or
/// unreadable, a record cannot be decoded, or more than
/// MAD_REFLECTION_CAPACITY reflections would be kept; `out` is then partial.
bool parse_two_wavelength_file(std::istream& in, const std::string& name, float d_min, int wavelength_count,
                               const reflection_symmetry_fn& symmetry, two_wavelength_data& out,
                               std::string& message);

/// Decodes one line of fixed fields (a Fortran F or I edit for each width;
/// `decimals` < 0 reads integers). Short lines read as blank (zero) fields.
/// False when a field holds something that is not a number.
bool decode_fixed_fields(const std::string& line, int skip, const std::vector<int>& widths, int decimals,
                         std::vector<double>& values);

/// The reader of the MAD driver: opens `path`, writes its name to the
/// listing, reads it with the current group and cell, and fills the MAD
/// module (reflections, K and B of both wavelengths, weights, restriction
/// codes, largest s², the new resolution limit; the work arrays allocated
/// with the capacity). status -1 with the error shown on any failure.
void read_two_wavelength_file(const std::filesystem::path& path, int& status);

}  // namespace zarn
