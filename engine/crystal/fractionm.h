// Rational numbers for printing symmetry translations and origin shifts
// ("1/4", "2/3"), and the greatest common divisor of an integer vector.
#pragma once

#include <string>
#include <vector>

namespace zarn {

/// A fraction numerator / denominator.
struct FRACT_TYPE {
    int numerator = 0;
    int denominator = 1;

    /// Stores the numerator (0 when absent) and the denominator (1 when absent).
    void fract_set(int num = 0, int den = 1) {
        numerator = num;
        denominator = den;
    }
    /// Stores the nearest fraction of |x| (the sign is not kept).
    void fract_from_real(float x);
    /// "0", "1" (numerator equal to denominator) or "n/d"; at most 10 characters.
    std::string fract_text() const;
};

/// The nearest fraction of a real (0 gives 0/1; the sign is dropped).
FRACT_TYPE fraction_of_real(float x);
/// Element by element.
std::vector<FRACT_TYPE> fractions_of_reals(const std::vector<float>& x);
/// Greatest common divisor of the vector, starting from its first element
/// (0 for an empty vector).
int gcd_of_vector(const std::vector<int>& v);

}  // namespace zarn
