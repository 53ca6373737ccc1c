// The result of the last space-group determination that a project keeps:
// the list of plausible space groups with the inputs of the extinction
// analysis (reflection table, overlap codes, values, reference group), and
// its section of the project file.
//
// Only the state and the project-file section are here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/arrayutil.h"
#include "base/errormod.h"
#include "crystal/spginfom.h"

namespace zarn {

namespace fio {
class record_writer;
class record_reader;
}  // namespace fio

/// Size of one candidate record in the project file.
inline constexpr std::size_t SG_CANDIDATE_BYTES = 64;

/// One plausible space group, kept as its 64-byte little-endian image
/// (number, symbol, extinction symbol, figure of merit, counts, rank, chirality).
struct SG_CANDIDATE_TYPE {
    std::array<unsigned char, SG_CANDIDATE_BYTES> bytes{};
    bool operator==(const SG_CANDIDATE_TYPE&) const = default;
};

struct sg_candidates_state {
    growable_array<SG_CANDIDATE_TYPE> sg_candidates;
    /// m × 3 indices in storage order: h of reflections 1..m, then k, then l.
    std::vector<std::int32_t> sg_refl_hkl;
    std::vector<std::int32_t> sg_refl_overlap;
    std::vector<float> sg_refl_weight;
    SPACEG_TYPE sg_reference_group;
};
sg_candidates_state& sg_candidates_module();
void sg_candidates_release();

/// Record 1 (n, m); when the list is present, record 2 with the candidates,
/// the reflection table, the overlap codes, the values and the group.
void write_candidate_list_binary(fio::record_writer& out, const sg_candidates_state& state);
/// Reads the section into `state`; a failure sets "Error on reading space group".
void read_candidate_list_binary(sg_candidates_state& state, fio::record_reader& in, ERROR_TYPE& status);

}  // namespace zarn
