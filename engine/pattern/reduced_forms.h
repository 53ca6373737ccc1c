// The 44 reduced-cell forms of International Tables (lattice character of a
// reduced cell) and the metric operations of the cell reduction.
//
// Metric: six reals in the order A = a², D = bc cos α, B = b², E = ac cos β,
// C = c², F = ab cos γ (Å²).
#pragma once

#include <array>

namespace zarn {

/// One reduced form. The conditions on D, E and F are linear expressions in
/// A, B, |D|, |E|, |F| (coefficients in that order); the matrix (rows: the
/// new a, b, c in terms of the reduced ones) gives the conventional cell.
struct reduced_form {
    int number;
    int lattice;     // 1 cF, 2 hR, 3 cP, 4 cI, 5 tI, 6 oI, 7 mC, 8 tP, 9 hP, 10 oC, 11 aP, 12 oF, 13 oP, 14 mP
    char centring;   // of the conventional cell the matrix gives
    int type;        // 1: D, E, F all positive; 2: none positive
    int diagonal;    // 1 A=B=C, 2 A=B, 3 B=C, 0 none
    std::array<float, 5> d, e, f;
    std::array<int, 9> matrix;
};

extern const std::array<reduced_form, 44> reduced_forms;

using metric6 = std::array<double, 6>;  // A, D, B, E, C, F

/// √max(0, ABC + 2DEF − AD² − BE² − CF²).
double cell_volume_from_metric(const metric6& g);
/// Small cosines become 1e-4, then tiny elements 0, and the signs of D, E, F
/// all positive (type 1) or all non-positive (type 2); returns the type.
int normalise_metric(metric6& g);
/// Orders the axes so that A <= B <= C, carrying D, E, F along.
void sort_metric(metric6& g);
/// Niggli reduction within the tolerance (Å²).
void reduce_metric(metric6& g, double tolerance);
/// M G Mᵀ for an integer matrix given by rows.
metric6 transform_metric(const metric6& g, const std::array<int, 9>& m);
/// a, b, c (Å), α, β, γ (degrees); `lattice` orders the axes for the
/// monoclinic (7, 14) and hexagonal (9) lattices.
std::array<double, 6> cell_from_metric(const metric6& g, int lattice = 0);
/// Metric of a cell a, b, c, α, β, γ (degrees).
metric6 metric_from_cell(const std::array<double, 6>& cell);
/// Searches a unimodular matrix that brings the metric into a nearly
/// reduced, sorted form; false when none is found.
bool space_diagonal_test(const metric6& g, double tolerance, int& type, metric6& out);
/// The form (1..44) of a reduced metric, 0 when none fits.
int identify_reduced_form(const metric6& g, int type, double tolerance);

}  // namespace zarn
