// The atomic-parameters list (list type 5): a structure model as a 41-word
// preamble and 57-word atom records, the conversion of displacement
// parameters, and two saved copies (type 35 of the list, type 36 of a
// second workspace block).
//
// Preamble (reals): 1 11111, 2 5, 3 serial, 4 0, 5 -100, 6 27, 7 1, 8 5,
// 9 41, 10 57, 11-13 0, 14 1 when the module flag is 1, 15 22, 16 6,
// 17-25 the model matrix by rows, 26 16, 27 3, 28 the scale word (model
// scalar real 3 when 0 < s < 100, else -1), 29 reflection parameter 12
// (else 3), 30-41 0. Atom record words used here: 10 Uiso, 11-16 the
// anisotropic terms (11, 12, 13, 22, 23, 33; word 11 positive marks an
// anisotropic atom), 33 and 34-39 their standard uncertainties, 45 the mark.
#pragma once

#include <cstdint>

namespace zarn {

struct atomic_parameters_state {
    int first_record = 0;   // p + 41
    int end_records = 0;
    int record_words = 57;
    int atoms = 0;
    int scale_position = 0;   // p + 27
    int matrix_position = 0;  // p + 16
    int matrix_order = 3;
    int list_start = 0, list_length = 0;  // the block that type 35 saves
    int module_flag = 0;                  // reflected in preamble word 14
    // The second block saved as type 36.
    int block_start = 0, block_length = 0;
    // Saved-copy state of types 35 and 36.
    int copy_start = 0, copy_scale = 0, copy_first_record = 0, copy_total = 0;
    int copy_words[4] = {0, 0, 0, 0};  // words 7, 8, 10, 11 of type 35
    int block_copy_start = 0, block_copy_length = 0, block_copy_position = 0;
    int block_copy_words[9] = {};  // words 6, 7, 9-14, 16 of type 36
};

atomic_parameters_state& atomic_parameters_module();
void atomic_parameters_release();

/// Builds the preamble at the free pointer (which does not move); the list
/// start and length of the state cover the preamble and `atoms` records.
bool start_atomic_parameters_list();
/// Converts the displacement parameters of all atoms (see the Part's rules:
/// c < 0 or c > 0 anisotropic terms, c = 0 with d ≠ 0 to isotropic). Needs
/// the resident cell list.
bool convert_displacement_parameters(int d, int c, int& changed);
void clear_atom_marks();
int atom_marked(int position);
void set_atomic_parameters_loaded();
bool save_atomic_parameters_copy();
bool load_atomic_parameters_copy();
bool restore_atomic_parameters();
bool save_block_copy();
/// Returns word 16 of the fetched copy (0 when it could not be fetched).
int load_block_copy();

}  // namespace zarn
