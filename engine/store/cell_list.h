// The cell list (list type 1): the unit cell as every reciprocal-space step
// of a run receives it, and its activation into the workspace with the
// coefficients the structure-factor, normalisation and map code read.
//
// Layout, 75 words, all single-precision reals (angles in radians):
//   1-5 preamble (11111, 1, serial, 0, -1); 6-8 a, b, c (Å); 9-11 α, β, γ;
//   12 V; 13-15 a*, b*, c*; 16-18 α*, β*, γ*; 19 V*;
//   20-28 G, 29-37 G* (3 × 3, column by column; G(i, j) = a_i · a_j);
//   38-46 M and 47-55 R (column by column; row i of M holds the Cartesian
//   components of basis vector i with c along z and b in the yz plane, row i
//   of R those of reciprocal vector i in the same frame);
//   56-62 values 7-13 of the cell record; 63-69 zero; 70-75 values 1-6 of the
//   cell record exactly as passed. Older 55-word lists (words 1-55) load too.
// The cell record passed to store_cell_list: a, b, c, then α, β, γ in
// degrees, or their cosines when α is below 1.5; values 7-13 are stored
// unchanged.
#pragma once

#include <array>
#include <span>

namespace zarn {

/// Positions in the workspace of the resident cell list (0 while none).
struct cell_pointer_block {
    int cell = 0;         // word 6: a, b, c, α, β, γ (radians)
    int reciprocal = 0;   // word 13
    int g = 0;            // word 20
    int gstar = 0;        // word 29
    int m = 0;            // word 38
    int r = 0;            // word 47
    int derived = 0;      // e + 1: -2π²a*², -2π²b*², -2π²c*², -4π²b*c*, -4π²a*c*, -4π²a*b*
    int cosines = 0;      // e + 7: cos α*, cos β*, cos γ*
    int coefficients = 0; // e + 10: (sin θ/λ)² coefficients of h², hk, hl, k², kl, l²
    int extra = 0;        // word 56, 0 for a 55-word list
    int reserved = 0;     // word 63
    std::array<float, 9> g_copy{};
    std::array<float, 9> gstar_copy{};
};

struct cell_list_state {
    cell_pointer_block pointers;
    /// Coefficients of (sin θ/λ)² in the order h², k², l², hk, hl, kl:
    /// 0.25 G*11, 0.25 G*22, 0.25 G*33, 0.5 G*12, 0.5 G*13, 0.5 G*23.
    std::array<float, 6> resolution_coefficients{};
    /// a, b, c, α, β, γ (degrees, or the cosines when the cell was stored
    /// with cosines), sin α, sin β, sin γ.
    std::array<float, 9> dm_cell_record{};
    /// Strides of the last matrix product (rows, 1, columns, 1 after a cell).
    std::array<int, 4> shape{};
};

cell_list_state& cell_list_module();
void cell_list_release();

/// Builds the 75 words at workspace word 1 (the free pointer becomes 1),
/// stores them as list type 1 and marks the job's cell as stored. False when
/// the list could not be written.
bool store_cell_list(std::span<const float, 13> cell);
/// Fetches list type 1 at the free pointer, builds the 15-word derived block
/// behind it (free pointer := behind the block + 1), fills the pointer
/// block, the resolution coefficients and the cell record. False (nothing
/// derived) when the list is missing or does not fit the workspace.
bool load_cell_list();
/// C (n × m) = A (n × k) · Bᵀ with B (m × k), all column by column; the
/// shape record becomes (n, 1, m, 1).
void multiply_by_transpose(std::span<const float> a, std::span<const float> b, std::span<float> c, int n, int k,
                           int m);
/// Stores the direct-methods cell record (a, b, c, α, β, γ, seven zeros)
/// as the cell list.
bool store_job_cell_list();

}  // namespace zarn
