// Significant-digit number texts: a real with a chosen number of significant
// digits (1 to 14) in exponent form (" 1.23E+04") or fixed form (" 12300"),
// the digits generated in double precision.
#pragma once

#include <string>

namespace zarn {

/// Writes the exponent form of `value` with n significant digits into `text`,
/// which keeps its length (cut or blank-padded).
void exponent_text(std::string& text, double value, int n);

/// The fixed form made from an exponent form `exponent_form` (as written by
/// exponent_text) with nd digits, cut or blank-padded to `length`; a trailing
/// decimal point is blanked.
std::string fixed_form_text(const std::string& exponent_form, int nd, int length);

/// Writes `value` with n significant digits into `text` (which keeps its
/// length): exponent form for form 'E', fixed form otherwise. Not left-adjusted.
void significant_text_into(std::string& text, double value, int n, char form);

/// n significant digits in a left-adjusted text of n+8 characters: exponent
/// form when value > 1 and nint(log10 value) > n, fixed form otherwise.
std::string significant_text(float value, int n);

/// As significant_text for a double, with the exponent form already when
/// nint(log10 value) >= n.
std::string significant_text_double(double value, int n);

}  // namespace zarn
