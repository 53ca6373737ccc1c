// The store's toolkit: the entry table list (type 34) and the list-18
// parameter block, small matrix, inversion and sort routines with the
// shared shape record, the index printer and workspace word routines, a
// two-part record accessor and the operator-encoding and seminvariant
// variants of the set-up.
//
// Entry table list, 18 + 10 × 500 = 5018 words (reals): 1-5 head; 6 18;
// 7 10; 8 used count; 9 500; 10 5000; 11-14 r1..r4; 15 an integer setting
// of the anomalous-dispersion code; 16-18 not set; then 500 records of 10
// reals whose words 1-8 mirror the entry table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zarn {

inline constexpr int ENTRY_TABLE_SIZE = 500;

struct entry_table_state {
    std::array<std::array<float, 8>, ENTRY_TABLE_SIZE> entries{};
    int used = 0;  // entries in use
    std::array<std::array<float, 10>, ENTRY_TABLE_SIZE> records{};
    int record_count = ENTRY_TABLE_SIZE;
    int record_length = 10;
    int record_used = 0;
    std::array<float, 4> r{};
    int anomalous_setting = 0;
    int preamble_position = 0, first_record = 0, after_records = 0, length = 0;
    int loaded = 0;
    std::array<int, 16> list18{};  // the list-18 parameter block, entries 1-16 at [0..15]
};

struct store_toolkit_state {
    entry_table_state entry_table;
    /// Workspace position of the index triple of the range and resolution routines.
    int index_position = 0;
    // Cursor of the two-part record accessor (set by its users).
    long two_part_first = 0;
    int two_part_length = 0;
    int two_part_first_position = 0, two_part_second_position = 0;
    int two_part_first_words = 0, two_part_second_words = 0;
};

store_toolkit_state& store_toolkit();
void store_toolkit_release();

// --- entry table list and list 18 -----------------------------------------

bool init_entry_table_list();
bool store_entry_table_list();
bool load_entry_table_list();
/// Fetches list type 18 at the free pointer and derives the parameter block.
bool fetch_list_18_parameters();

// --- numeric routines ------------------------------------------------------

/// Widens min and max by the transformed index triple (at the index
/// position of the workspace) of every operator of the resident symmetry list.
void transformed_index_range(std::array<int, 3>& min, std::array<int, 3>& max);
/// Lower-cases q ≤ 20 four-character words of the array from word p (1-based).
void lowercase_card_words(std::span<std::int32_t> words, int p, int q);
/// C (n × k) = A (n × m) B; strides (n, 1, 1, m).
void multiply_matrices(std::span<const float> a, std::span<const float> b, std::span<float> c, int n, int m, int k);
/// C (n × k) = Aᵀ B with A (m × n), B (m × k); strides (1, m, 1, m).
void multiply_transpose_by_matrix(std::span<const float> a, std::span<const float> b, std::span<float> c, int n,
                                  int m, int k);
/// C (n × k) = Aᵀ Bᵀ with A (m × n), B (k × m); strides (1, m, k, 1).
void multiply_transposes(std::span<const float> a, std::span<const float> b, std::span<float> c, int n, int m, int k);
/// The last recorded product's strides on new matrices.
void repeat_matrix_product(std::span<const float> a, std::span<const float> b, std::span<float> c, int n, int m,
                           int k);
/// Gauss-Jordan with full pivoting on a (leading dimension 3, n ≤ 3): a
/// becomes its inverse, b (3 × m) becomes a⁻¹ b; det the determinant.
void invert_small_matrix(std::span<float> a, int n, std::span<float> b, int m, float& det);
/// Shell sorts of n records of r words from position p (1-based) by the
/// word at offset key (ascending), or |key| - 1 (descending, key := offset).
void sort_workspace_records(int p, int n, int r, int& key);
void sort_integer_records(std::span<std::int32_t> data, int p, int n, int r, int& key);
void sort_real_records(std::span<float> data, int p, int n, int r, int& key);

// --- index printer and word routines ---------------------------------------

void print_list_index();
void fill_workspace_words(std::int32_t value, int n, int position);
void put_workspace_words(std::span<const std::int32_t> source, int n, int position);
void get_workspace_words(std::span<std::int32_t> target, int n, int position);
void copy_to_workspace(int position, int n, std::span<const std::int32_t> source);
void copy_from_workspace(int position, int n, std::span<std::int32_t> target);
/// (sin θ/λ)² of the triple at positions i, i + 1, i + 2 (the index
/// position, 1-based) of the array, with the coefficients of the resident cell.
float index_resolution(std::span<const float> values);

// --- set-up variants and the two-part record --------------------------------

/// Sets the operator count (n, or n / 2 with the operators reordered when
/// the flag is 0) and encodes the operators.
void encode_operators_for_count(int n, int flag);
/// The seminvariant derivation on one entry (1-based) of a table of rows
/// of three integers.
void derive_seminvariants_for_entry(int group_code, int letter, int acentric,
                                    std::span<const std::array<std::array<int, 3>, 3>> table, int entry);
bool read_two_part_record(int k, std::span<std::int32_t> first, std::span<std::int32_t> second);
bool write_two_part_record(int k, std::span<const std::int32_t> first, std::span<const std::int32_t> second);
int store_toolkit_zero_1();
int store_toolkit_zero_2();
int store_toolkit_zero_3();

}  // namespace zarn
