// Storage of the decomposition trial data: the module arrays that carry the
// intensity decompositions of the normalisation and the per-trial results
// of the direct-methods and trial steps, in four groups, each allocated
// (and zero-filled) or released as a whole:
//   "RandomStaff"      the decomposition table of the normalisation;
//   "RandomStaff_del"  kept and deleted phase sets and models;
//   "RandomGroupStaff" groups of equivalent trials;
//   "RandomStaff_fom"  figures of merit of the trials.
// Sizes follow the decomposition count n (m = 20 (n + 1) per-set entries).
// Arrays are 1-based in every dimension, first index fastest; elements are
// 4-byte reals, integers or words (kept as integers).
//
// The decomposition table is sized to the job: one row per decomposition
// (at least one) of 1000 overlap groups, not a fixed 10000 rows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

struct staff_array {
    std::string name;
    bool real = false;
    bool present = false;
    std::array<std::int32_t, 3> extent{0, 1, 1};
    std::vector<float> reals;
    std::vector<std::int32_t> ints;
    std::size_t size() const { return real ? reals.size() : ints.size(); }
};

struct decomposition_storage_state {
    int decomposition_count = 27;  // n: the job set-up's start value
    int decomposition_index = -1;  // k: -1 after initialize
    std::vector<staff_array> random_staff, random_staff_del, random_group_staff, random_staff_fom;
    // The one-phase seminvariant reflections of the last phasing (count at most 501).
    int seminvariant_count = 0;
    std::vector<int> seminvariant_reflections;
};
decomposition_storage_state& decomposition_storage();
/// Frees every group and restores the start values of n and k.
void decomposition_storage_release();

/// Mode 1 allocates the group (arrays already allocated keep their shape)
/// and fills it with zeros; any other mode releases it (nothing when its
/// first array is not allocated). A failed allocation or release ends the
/// step with the group's message.
void allocate_random_staff_table(int mode);
void allocate_random_staff_del(int mode);
void allocate_random_staff(int mode);
void allocate_random_staff_fom(int mode);

/// The array of that name (nullptr when no group has it or it is not allocated).
staff_array* find_staff_array(std::string_view name);
/// Element (i, j, k) of an integer (or word) array; checked against its shape.
std::int32_t& staff_int(std::string_view name, int i, int j = 1, int k = 1);
float& staff_real(std::string_view name, int i, int j = 1, int k = 1);

}  // namespace zarn
