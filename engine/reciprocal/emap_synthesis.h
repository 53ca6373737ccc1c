// E-map synthesis: Fourier coefficients on the coefficient file become an
// integer map, written over them as sections (y = 0 .. N2-1, each N3 records
// of N1 values nint(s rho)), by a two-pass out-of-core transform through the
// transposition file; the peak-count rule that sets how many peaks the map
// peak search considers and keeps; negation of the map file; the section
// listing.
//
// rho(x, y, z) = sum F(h, k, l) e^(-2 pi i (h x + k y + l z)) over the full
// set of reflections (only one half is stored), unnormalised.
//
// Coefficient records: 100 packed indices (h + 256) 262144 + (k + 256) 512 +
// (l + 256), then 100 pairs (A, B); the last record uses its first S mod 100
// entries. The stored half: l > 0; l = 0 with h > 0; h = l = 0 with k >= 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarn {

inline constexpr int EMAP_COEFFICIENTS_PER_RECORD = 100;

struct emap_state {
    float map_scale = 1.0f;     // s
    int coefficient_count = 0;  // S
    std::vector<int> record_lengths;  // complex values per transposition record, in writing order
    int largest_written = -10000000;  // extremes of the last map written (the whole map)
    int smallest_written = 10000000;
    std::string title;  // the job title of the section listing
};
emap_state& emap_module();
void emap_release();

/// Packs and unpacks the index of a coefficient record.
std::int32_t pack_emap_index(int h, int k, int l);
void unpack_emap_index(std::int32_t code, int& h, int& k, int& l);

/// Writes n coefficients (indices (h, k, l) at [3 i ..], A and B) to the
/// coefficient file from its start, in records of 100, and sets S. Each
/// reflection is stored as itself or its Friedel mate, whichever lies in the
/// stored half. status -1 when the file cannot be written.
void write_emap_coefficients(const std::int32_t* indices, const float* a, const float* b, int n, int& status);

/// Density modification, synthesis, peak-count rule and peak search (see the
/// E-map procedure). mode 0: compute and search; 1: negate the map and
/// search; other values: search the existing map again.
void compute_emap_and_peaks(int p, int q, int space, int mode, int print_option, int& option1, int& option2,
                            int& output, int& status);

/// The two-pass transform of the coefficient file into the map file.
void emap_fft_synthesis(int space, int n1, int n2, int n3, int& status);

/// What both out-of-core map transforms check before they start: a block of
/// each of the two kinds (`first_block`, `second_block` values) fits into
/// `space`, the grid holds the index range (`grid_holds_indices`) with an
/// even third length, and every transformed length (n1, n2, n3 / 2)
/// factors into 2, 3 and 5. False after a listing line that says which.
bool map_transform_fits(int space, long long first_block, long long second_block, bool grid_holds_indices, int n1,
                        int n2, int n3);

/// The peak-count rule before a search; false when the current set number is
/// negative (no search).
bool apply_peak_count_rule(int print_option);

/// Negates every value of the map file (through the transposition file).
void negate_map_file();

/// The peak-count rule (mode other than 1) or the negation (mode 1), then the
/// map peak search on the map already on the map file.
void search_peaks_on_map_file(int mode, int print_option, int& status);

/// Reads the integer map back from the map file: value (x, y, z) at
/// x + N1 (y + N2 z). false when the file is short.
bool read_integer_map(std::vector<std::int32_t>& map);

}  // namespace zarn
