// The result of the last space-group determination that a project keeps:
// the list of plausible space groups with the inputs of the extinction
// analysis (reflection table, overlap codes, values, reference group), and
// its section of the project file.
//
// The list of plausible space groups is built here from the ranked
// extinction symbols, with the groups' database frequencies.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/arrayutil.h"
#include "base/errormod.h"
#include "crystal/elements.h"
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

/// The fields of one candidate record.
struct sg_candidate_fields {
    int number = 0;
    std::string symbol;             // at most 11 characters
    std::string extinction_symbol;  // at most 20 characters
    float fom = 0.0f;
    int nabs = 0, nasym = 0, csd_count = 0;
    float csd_percent = 0.0f;
    int rank = 0;
    bool chiral = false;
};
SG_CANDIDATE_TYPE candidate_record(const sg_candidate_fields& fields);
sg_candidate_fields candidate_fields(const SG_CANDIDATE_TYPE& record);

/// Crystal system (1 triclinic .. 7 cubic) of extinction-symbol record k,
/// from the number of the first setting listed under it; 0 otherwise.
int extinction_symbol_crystal_system(int k);

/// Replaces `list` by one record per space group of each ranked symbol
/// (records 1..217 of the extinction-symbol table, best first), with the
/// symbol's figure of merit and absence count, ordered by the symbol's rank
/// and, within a symbol, by decreasing share of the database. `content` is
/// the cell content (empty: Nasym 0); `xray` leaves hydrogen out of Nasym.
/// An empty ranking leaves the list absent.
void build_candidate_list(const std::vector<int>& symbols, const std::vector<float>& foms,
                          const std::vector<int>& nabs, growable_array<SG_CANDIDATE_TYPE>& list,
                          const element_list& content, bool xray);
/// Prints the list (nothing for an absent or empty list).
void write_candidate_list(const growable_array<SG_CANDIDATE_TYPE>& list, int unit);

/// Record 1 (n, m); when the list is present, record 2 with the candidates,
/// the reflection table, the overlap codes, the values and the group.
void write_candidate_list_binary(fio::record_writer& out, const sg_candidates_state& state);
/// Reads the section into `state`; a failure sets "Error on reading space group".
void read_candidate_list_binary(sg_candidates_state& state, fio::record_reader& in, ERROR_TYPE& status);

}  // namespace zarn
