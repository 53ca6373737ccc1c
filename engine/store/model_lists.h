// The direct-methods atom set: the working atom arrays (crystal/atomi.h)
// with their model scalars, the in-memory structure-model atom block and
// its saved copy, the density-modification atom set, and their stored
// forms: the peak coordinates list (type 15), its copy (type 30) and the
// short peak list (type 32).
//
// Per atom the copies carry the atom code, the fragment number, the
// 16-character label and the five reals of the working coordinates (x, y,
// z and the two values kept with them). The species pair table is word 1 n,
// then n triples.
//
// Peak coordinates list, always 30000 words: 30 preamble words (1-5 head;
// 6 30; 7 15; 8 atom count; 9 source set number; 10 flag (1: the species
// table follows); 11 scalar real 1, 12-13 scalar integers 1-2, 14-15 scalar
// reals 2-3, 16-18 map grid divisions, 19-27 the model matrix by rows, bit
// for bit); then 15-word atom records from word 31 (1 S, 2 serial, 3 U,
// 4-8 the five reals, 9 fragment, 10-11 label characters 1-8); the species
// table behind the last record when the flag is 1. The atom code c is
// stored as S and U: |c| ≥ 100 gives S = |c| div 100 and U = c mod 100
// (0 for c < 0), |c| < 100 gives S = |c|, U = 0; it is read back as
// 100 S + U, except that U = 0 with S > 0 reads back as -100 S.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zarn {

inline constexpr int PEAK_LIST_WORDS = 30000;
inline constexpr int PEAK_SLOT_LIMIT = 500;

/// Values of the map and model code that travel with the atom set.
struct model_scalars {
    std::array<std::int32_t, 3> reals{};  // scalar reals 1-3, moved as raw words
    std::array<std::int32_t, 2> integers{};
    std::int32_t phase_set_number = 0;
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};  // column order
    std::array<std::int32_t, 3> grid_divisions{};
    std::int32_t source_set_number = 0;
    std::int32_t model_atom_count = 0;  // 0 or less: no model stored
};

/// An atom set with its header, as the block and its saved copy hold it.
struct atom_block {
    std::int32_t count = 0;
    std::array<std::int32_t, 3> reals{};
    float phase_set_number = 0.0f;
    float flag = 0.0f;
    std::array<float, 2> integers{};
    std::array<float, 9> matrix{};
    std::vector<std::int32_t> code;
    std::vector<std::int32_t> fragment;
    std::vector<std::string> label;
    std::vector<std::array<float, 5>> coords;
    std::vector<std::int32_t> species;
};

/// The density-modification atom set.
struct dm_atom_set {
    std::vector<std::int32_t> code;
    std::vector<std::int32_t> fragment;
    std::vector<std::string> label;
    std::vector<std::array<float, 5>> coords;
};

struct model_block_state {
    model_scalars scalars;
    atom_block block;
    atom_block saved;
    dm_atom_set dm_set;
    int peak_preamble_length = 30;
    std::array<std::int32_t, 15> peak_record{};
};

model_block_state& model_block_module();
void model_block_release();

/// Atom code as stored (S, U) and back.
void split_atom_code(std::int32_t code, std::int32_t& s, std::int32_t& u);
std::int32_t join_atom_code(std::int32_t s, std::int32_t u);

// --- copies between the working arrays, the block and its saved copy ------
// A count above the slots of the source or the target is refused with a
// message and copies nothing.

bool copy_atoms_to_model_block(int flag);
bool copy_model_block_to_atoms(int& flag);
bool copy_model_block_to_saved();
bool copy_saved_to_model_block();
/// The saved copy's atoms into the density-modification set; the set number
/// and flag from the block.
bool load_saved_atom_set(int& count, int& set_number, int& flag);

// --- entry points ----------------------------------------------------------

bool store_current_atoms(int count, int flag);
bool restore_current_atoms(int& count, int ignored, int& flag);
bool save_atom_set_copy();
bool restore_atom_set_copy();
bool hand_over_saved_atoms(int& count, int ignored, int& set_number, int& flag);

// --- stored forms ----------------------------------------------------------

/// The working atom set as list type 15 (flag 1: with the species table).
/// A set that needs more than 30000 words is refused.
bool store_peak_list(int flag);
/// Rebuilds the working atoms from list type 15 at slots start ..; a start
/// outside 1..500 becomes 1. The block mirrors the set.
bool load_peak_list(int& start, int& flag);
/// The atom set with 12-word records and the species table as list type 32.
bool store_short_peak_list();
bool load_short_peak_list();
/// A copy of list type 15 as list type 30.
bool store_peak_list_copy();
/// Words 1 .. n of the peak record buffer into the workspace at position.
void put_peak_record(int position, int n);

}  // namespace zarn
