// The engine's data modules of the pattern and direct-space side and the
// list-store workspace: named groups of process-wide working arrays, each
// with one entry point that allocates (mode 1) or releases (any other mode)
// the whole group. They sit below the stage folders so that every stage
// (peak search, indexing, extraction, direct space, Fourier maps) reaches
// them without going through the driver.
//
// Arrays are sized from the engine-wide counts at the moment of allocation;
// allocating an array that exists never resizes it, so a caller that needs
// a new size releases the module first. Two-dimensional arrays are stored
// column-major (first index fastest). A failed allocation or release writes
// the module's message to the standard error stream and stops the engine.
#pragma once

#include <cstdint>
#include <vector>

namespace zarn {

/// One array of a data module: absent until allocated.
template <typename T>
struct module_array {
    std::vector<T> data;
    bool present = false;
    std::int32_t rows = 0;  // first extent (the only one of a 1-D array)
    std::int32_t cols = 1;
    bool allocated() const { return present; }
    /// Element (i, j), both 1-based.
    T& operator()(std::int32_t i, std::int32_t j = 1) {
        return data[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(rows) +
                    static_cast<std::size_t>(i - 1)];
    }
    const T& operator()(std::int32_t i, std::int32_t j = 1) const {
        return data[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(rows) +
                    static_cast<std::size_t>(i - 1)];
    }
    void release() {
        std::vector<T>().swap(data);
        present = false;
        rows = 0;
        cols = 1;
    }
};

/// One stored solution of the direct-space search: 3 × natm coordinates and two values.
struct SOLUTION_ACC {
    module_array<float> coordinates;
    float value_1 = 0.0f;
    float value_2 = 0.0f;
};

/// The engine-wide counts that size the arrays (negative counts as 0; the
/// reflection count is that of the working reflection arrays, the working
/// atom count that of the working atom arrays) and the arrays themselves.
struct data_modules_state {
    /// Points of the working pattern ("Conteggi"); the job loaders set it just
    /// before they release and re-allocate the module.
    std::int32_t pattern_point_count = 0;
    std::int32_t max_profile_points = 0;
    std::int32_t fourstaff_point_count = 0;
    std::int32_t stored_solution_count = 0;
    std::int32_t workspace_words = 0;

    /// The working pattern ("Conteggi" array 1): pattern_point_count rows of
    /// seven columns (2θ, counts, four working columns, corrected 2θ); column
    /// c of row i (both 1-based) is pattern_count_table[(c - 1) * rows + i - 1].
    /// An empty table counts as not allocated.
    std::vector<float> pattern_count_table;
    module_array<float> conteggi_2;       // npts × 2
    module_array<float> calcfig_1;        // npts
    module_array<float> calcfig_2;        // (nref + 2) × 500
    module_array<float> calcprofile;      // nref × nprof
    module_array<float> profileapp_1;     // npts × 7
    module_array<float> profileapp_2;     // npts × 2
    module_array<float> smoothing;        // npts
    module_array<float> varnoindix;       // npts
    module_array<float> fourstaff;        // fourstaff_point_count
    module_array<float> graphicapp;       // npts × 14
    module_array<float> solutions_pairs;  // npair × 5
    module_array<float> solutions_atoms;  // (npair × natm) × 4
    std::vector<SOLUTION_ACC> solutions_acc;
    bool solutions_acc_present = false;
    module_array<std::int32_t> catena1_list;   // L1
    module_array<std::int32_t> catena1_table;  // L1 × L1
    module_array<std::int32_t> catena2_list;   // L2
    module_array<std::int32_t> catena2_table;  // L2 × L2
    module_array<std::int32_t> workspace;      // workspace_words words
};
data_modules_state& data_modules();

void alloc_conteggi_arrays(std::int32_t mode);
void alloc_calcfig_arrays(std::int32_t mode);
void alloc_calcprofile_arrays(std::int32_t mode);
void alloc_profileapp_arrays(std::int32_t mode);
void alloc_smoothing_arrays(std::int32_t mode);
void alloc_varnoindix_arrays(std::int32_t mode);
void alloc_fourstaff_arrays(std::int32_t mode);
void alloc_graphicapp_arrays(std::int32_t mode);
void alloc_solutions_arrays(std::int32_t mode);
void alloc_solutions_acc_arrays(std::int32_t mode);
void alloc_catena1_arrays(std::int32_t mode);
void alloc_catena2_arrays(std::int32_t mode);
/// Modules that nothing allocates: their release finds nothing to release.
void alloc_calcprofileapp_arrays(std::int32_t mode);
void alloc_correlazione_arrays(std::int32_t mode);
void alloc_background_arrays(std::int32_t mode);

/// The list-store workspace: mode 1 allocates workspace_words words (when
/// absent) and zeroes every word; another mode releases it. On failure the
/// memory needed is shown under "ERROR" and mode becomes -1.
void allocate_workspace(std::int32_t& mode);

/// Pairs of the "Solutions" module for natm atoms.
std::int32_t solution_pair_count(std::int32_t natm);
/// Chain sizes L1 and L2 for N atoms per asymmetric unit (a real, rounded).
std::int32_t catena1_size(float atoms_per_asu);
std::int32_t catena2_size(float atoms_per_asu);

}  // namespace zarn
