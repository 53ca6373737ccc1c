// Comparison of the working structure with a known structure for test runs:
// the permissible origins, centring translations and free-origin directions of
// the current space group, the search for the best superposition of the known
// atoms onto the working atoms (atoms or density peaks) over every origin,
// centring translation, operator and both enantiomorphs, its listing and its
// result record; and the preparation of a peak model on special positions.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "crystal/spginfom.h"

namespace zarn {

/// Capacities of the comparison's working state.
inline constexpr int MATCH_MAX_ATOMS = 200;
/// Distance limits (angstrom) of an accepted pair.
inline constexpr float MATCH_DISTANCE_LIMIT = 0.6f;

// ---------------------------------------------------------------------------
// Permissible origins and centring translations
// ---------------------------------------------------------------------------

/// The origins tried by the comparison: shifts as fractions of the cell edges.
struct permissible_origins_type {
    int count = 0;
    std::array<vec3f, SPG_MAX_ORIGINS> shifts{};
};
/// The module record (origins of the last comparison).
permissible_origins_type& permissible_origins();

/// Along which axes the origin is fixed (1) or free (0), the number of anchor
/// tries of the comparison (3 for polar groups, else 1) and the free-origin case
/// (origin free along all three axes, as in P1).
struct origin_freedom_type {
    std::array<int, 3> fixed{1, 1, 1};
    int anchor_tries = 1;
    bool free_origin = false;
};

/// Origins (modulo the centring translations) and origin freedom of `group`,
/// taken from the group's own origin and polar-axis derivation.
void derive_permissible_origins(const SPACEG_TYPE& group, permissible_origins_type& origins,
                                origin_freedom_type& freedom);

/// Number of centring translations of the group's lattice besides (0,0,0).
int lattice_centring_count(const SPACEG_TYPE& group);
/// The k-th centring translation (k counted from 0) into `t`; k is incremented.
/// Asked beyond the lattice's translations it returns false; for a lattice
/// letter without translations it also writes "errore, a=" and the letter.
bool lattice_centring_vector(const SPACEG_TYPE& group, int& k, vec3f& t);

// ---------------------------------------------------------------------------
// Comparison
// ---------------------------------------------------------------------------

/// Result of the best match of the last comparison.
struct known_match_result_type {
    float reference_count = 0.0f;
    float found_count = 0.0f;
    float mean_distance = 0.0f;
};
known_match_result_type& known_match_result();
void store_match_result(float mean, int found, int reference_count);

struct match_reference_atom {
    vec3f xyz{};
    std::string symbol;  // element symbol, first two characters used
};

/// Everything one comparison reads. Working species codes follow the job
/// species list: species |c| (|c| < 100) or |c| / 100, valid in 1..species count.
struct match_input {
    std::vector<match_reference_atom> reference;
    std::vector<vec3f> working;
    std::vector<int> working_codes;
    std::vector<std::string> species_symbols;
    std::array<float, 6> cell{};  // a, b, c, alpha, beta, gamma
    SPACEG_TYPE group;
    int print_flag = 0;  // 1: a match table per origin after each summary
    int unit = 6;        // listing unit
};

/// The best match of one enantiomorph pass.
struct match_pass_result {
    int found = 0;
    float mean_distance = 0.0f;
    int ghost = 0;                // matches by working atoms without a valid species
    int early = 0;                // matches by working atoms numbered not above the count at entry
    vec3f origin{};               // origin shift of the best match
    vec3f shift{};                // shift added to the working atoms (polar and free-origin groups)
    std::vector<int> match;       // per reference atom: matched working atom (1-based), -9999 none
    std::vector<float> distance;  // per reference atom: distance of that match
};

struct match_outcome {
    int passes = 0;  // 1 for centrosymmetric groups, else 2 (pass 2: inverted working atoms)
    std::array<match_pass_result, 2> pass;
    int best_pass = 0;  // 1-based; 0 when the comparison did not run
};

/// Compares the known atoms with the working atoms and writes the summary
/// lines (and, with print_flag 1, the match tables) to the listing unit.
/// When no working atom has a valid species, every working code becomes 100.
match_outcome compare_with_known_structure(match_input& input);

/// The engine's call after every new working structure: compares the first
/// crystal phase's model atoms with the working atom arrays in the current
/// cell and space group when the known-structure flag is set, and stores the
/// best match in known_match_result. print_request 0 or 1 (a positive print
/// level of the data command forces the tables).
void match_known_structure(int print_request);

/// Run-information row "Found:" n "/" m " dist: " mean, from known_match_result.
void put_match_info_row(int row, int pump);

// ---------------------------------------------------------------------------
// Special positions of a peak model
// ---------------------------------------------------------------------------

/// B of every working atom before the last set_special_position_occupancies.
std::vector<float>& saved_thermal_parameters();

/// Moves every working atom onto its exact special position in the current
/// space group, sets its site occupancy to 1 / (operators leaving it in place),
/// gives all atoms the overall thermal parameter `overall_b` (the old B values
/// are kept in saved_thermal_parameters) and compares with the known structure.
void set_special_position_occupancies(float overall_b);

}  // namespace zarn
