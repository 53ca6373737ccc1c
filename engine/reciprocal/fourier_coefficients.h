// The coefficients of the Fourier maps of the front end and the viewer:
// the four map types with their scale, the figure-of-merit weights of the
// calculated phases, and the correlation coefficient of two real sequences.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "crystal/reflection_type_util.h"

namespace zarn {

/// Map types: 1 Fo, 2 2Fo - Fc, 3 Fo - Fc, 4 Fc.
enum fourier_map_type : int { MAP_FO = 1, MAP_2FO_FC = 2, MAP_FO_FC = 3, MAP_FC = 4 };
/// The eight-character name of a map type ("Fo      ", "2Fo - Fc", "Fo - Fc ", "Fc      ").
std::string_view map_type_name(int type);

/// k = sum |Fc| / sum Fo over the whole list; 0 when the observed moduli sum
/// to zero (no scale can be formed; the Fo terms then vanish).
float map_coefficient_scale(const reflection_list& list, int moduli_mode = 1);

/// Coefficients of the first n reflections for the map type, moduli as stored.
void build_map_coefficients(std::vector<float>& coefficients, const reflection_list& list, int n, int type);
/// The same with a moduli mode: other than 1, |Fc| is the root of the calculated column.
void build_map_coefficients(std::vector<float>& coefficients, const reflection_list& list, int n, int type,
                            int moduli_mode);

/// Figure-of-merit weights I1/I0(2 Eo Ec), 0 when Eo and Ec are both below
/// 0.1, from the normalised moduli in the current group with the job's
/// species, overall B and radiation; with both optional outputs also Eo and Ec.
void compute_model_phases_and_weights(const reflection_list& list, std::span<float> weights,
                                      std::span<float> e_obs = {}, std::span<float> e_calc = {});

/// Pearson correlation coefficient of the first n pairs (single precision);
/// x and y may be strided views (element i at x[i * x_stride]). Constant
/// sequences or n < 1 give not-a-number, as the formula does.
void correlation_coefficient(const float* x, const float* y, int n, float& r, int x_stride = 1, int y_stride = 1);

}  // namespace zarn
