// Least-squares cell refinement of the indexing core (the PIRUM method): a
// trial cell is refined against the observed powder lines by linear least
// squares on the coefficients of the quadratic form of sin²θ, with an
// adaptive 2θ tolerance, a test for a centred lattice or a halved axis, and
// the refined cell stored with its figures of merit and standard deviations.
//
// Quadratic form (sin²θ) per crystal system, coefficients P1..P6:
//   cubic P1 (h²+k²+l²); tetragonal P1 (h²+k²) + P2 l²; orthorhombic
//   P1 h² + P2 k² + P3 l²; hexagonal P1 (h²+hk+k²) + P2 l²; monoclinic
//   P1 h² + P2 k² + P3 l² + P4 hl; triclinic P1..P3 as orthorhombic plus
//   P4 hl + P5 hk + P6 kl.
// Observed-line numbers count from 1; the arrays carry an unused element 0.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "pattern/indexing/kalvor.h"

namespace zarn {

inline constexpr int REFINEMENT_MAX_OBSERVED = 100;
inline constexpr int REFINEMENT_LIST_CAPACITY = 400;
inline constexpr int RECORDED_LINE_CAPACITY = 200;
inline constexpr int REFINEMENT_FAILED = -111;

using coefficients = std::array<double, 7>;  // P1..P6 in 1..6

/// One line of the refinement line list.
struct refinement_line {
    double q = 0.0;   // sin²θ (observed in a refinement pass, calculated in the final pass)
    double tt = 0.0;  // 2θ (degrees)
    double weight = 1.0;
    int h = 0, k = 0, l = 0;
    int single = 1;  // 0: indexed by two triples that are not equivalent
};

/// The cell that the caller hands to the refinement and that the result
/// store writes back (the pass's current cell).
struct refinement_input {
    kcell cell{};  // a, α, b, β, c, γ
    int weighted = 0;
    float theta_shift = 0.0f;
    int system = 0;
    int unindexed = 0;
    float volume = 0.0f;
    int cell_number = 0;  // number of the pass cell
    // additional-cell mode: the tested-cell entry to refine
    bool additional = false;
    int record = 0;
    int record_system = 0;
};

struct cell_refinement_state {
    refinement_input input;
    int n = 0;
    std::array<double, REFINEMENT_MAX_OBSERVED + 1> q_obs{}, tt_obs{};
    std::vector<refinement_line> lines;
    // indexed lines recorded by the line table (observed lines 1..200)
    std::array<int, RECORDED_LINE_CAPACITY + 1> rec_h{}, rec_k{}, rec_l{}, rec_mark{};
    // result slots (1..3)
    std::array<int, KALVOR_SLOTS + 1> slot_merit{};
    std::array<kcell, KALVOR_SLOTS + 1> slot_cell{};
    float slot1_theta_shift = 0.0f;
    bool stored = false;
    // shared results of the last cell computed
    kcell sigma{};  // σ(a), σ(α), σ(b), σ(β), σ(c), σ(γ)
    float volume = 0.0f, volume_sigma = 0.0f;
    kcell last_cell{};  // a, α, b, β, c, γ of the last cell computed
    int weighted_merit = 0;
    int duplicate_pairs = 0;
    int deleted_cell = 0;
    float recorded_dt = 0.0f;
};

cell_refinement_state& cell_refinement_module();
void cell_refinement_release();

/// Refines the cell named by the input words. status is left as it was on
/// success and set to -111 when the refinement failed.
void refine_cell_ls(int& status);

// --- reflection enumeration and line indexing ---
void next_reflection(const coefficients& p, int system, int hmax, int kmax, int lmax, int& h, int& k, int& l,
                     double& q, int& more);
/// Whether a centring code (1 P, 2 I, 3 F, 4 A, 5 B, 6 C, 7 R) permits the triple.
bool lattice_allows(int h, int k, int l, int centring);
/// Equivalence of two triples of equal sin²θ under the system's form.
bool equivalent_triples(int system, int h, int k, int l, int h2, int k2, int l2);
/// The index products that multiply P1..P6 in sin²θ for the system (cubic
/// h²+k²+l²; tetragonal h²+k², l²; hexagonal h²+hk+k², l²; otherwise h², k²,
/// l², hl, hk, kl); only the first parameter_count(system) slots are used.
/// Rows of the normal equations of the cell refinement and of the indexing core.
void index_functions(int system, int h, int k, int l, std::array<double, 6>& f);
/// sin²θ of a triple.
double quadratic_form_value(const coefficients& p, int system, int h, int k, int l);
/// 2θ (degrees) of a sin²θ: 114.59156 atan(√(Q/(1−Q))).
double two_theta_of_q(double q);

// --- least squares ---
int parameter_count(int system);
void cell_to_coefficients(const std::array<double, 7>& start, int system, double lambda, coefficients& p);
/// Solves N x = r in place for n unknowns (N becomes its inverse, r the
/// solution); false when the matrix is singular.
bool gauss_jordan_full_pivot(std::array<std::array<double, 6>, 6>& a, int n, std::array<double, 6>& r);
/// Direct cell of the coefficients: edges in Å, angles in radians; values
/// the system does not determine are left 0.
void coefficients_to_cell(const coefficients& p, double lambda, int system, std::array<double, 6>& cell);
/// Derivatives of the cell parameters (order of the system) with respect to
/// the coefficients in 1/d² units; systems 1-5.
void cell_derivatives(double a, double b, double c, double beta, std::array<std::array<double, 6>, 6>& d,
                      int system);

// --- lattice tests and the triclinic Jacobian ---
/// Derivatives ∂p_i/∂q_j of a, b, c, α, β, γ (Å, radians) with respect to
/// the coefficients A..F of 1/d² = A h² + B k² + C l² + D kl + E hl + F hk;
/// element (i, j) at m[i + 6 j] (0-based). An angle exactly 0 becomes 1e-5.
void cell_parameter_jacobian(double a, double b, double c, double& alpha, double& beta, double& gamma,
                             std::array<double, 36>& m);
/// 1-based position of the first non-blank of the first 80 characters; 81 when none.
int first_nonblank_position(std::string_view text);
/// Proposes a lattice letter from the recorded indexed lines (kalvor_state
/// lattice symbol, character 1); found = 1 when a letter other than P is set.
void test_lattice_centring(int& found, int indexed_lines, int system, int n);
/// Proposes halving an axis (lattice symbol characters 2-4).
void test_cell_halving(int& found, int indexed_lines, int n);

// --- results ---
void store_unrefined_cell(int m, int weighted, int flag, const kcell& cell, int unindexed, float volume, int mode);

}  // namespace zarn
