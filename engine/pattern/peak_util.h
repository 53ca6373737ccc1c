// Observed peaks of the measured pattern: the peak record, the engine's
// current peak list and its section of the project file.
//
// Only the record, the list and the project-file section are here; the
// peak search and the list edits build on them.
#pragma once

#include <cstdint>

#include "base/arrayutil.h"
#include "base/errormod.h"

namespace zarn {

namespace fio {
class record_writer;
class record_reader;
}  // namespace fio

/// One observed peak: nine 4-byte words, stored byte for byte in the project
/// file. Angles in degrees 2θ, d-spacing in Å.
struct PEAK_TYPE {
    float two_theta = 0.0f;
    float d_spacing = 0.0f;
    float height = 0.0f;
    float area = 0.0f;
    float fwhm = 0.2f;
    float aux_value = 0.0f;
    std::int32_t mark = 0;  // -999: to be removed
    std::int32_t refine_flag = 1;
    std::int32_t unindexed_mark = 0;
    bool operator==(const PEAK_TYPE&) const = default;
};

/// Size of one peak record in the project file.
inline constexpr std::size_t PEAK_RECORD_BYTES = 36;

/// A peak list, 1-based; an absent list holds 0 peaks.
using peak_array = growable_array<PEAK_TYPE>;

struct peak_util_state {
    peak_array peak_list;        // the engine's current peak list
    peak_array found_peak_list;  // the last search's result
};
peak_util_state& peak_util_module();
/// Empties both lists.
void peak_util_release();

/// Number of peaks; 0 when the list has no storage.
std::int32_t peak_list_size(const peak_array& list);

/// Nothing when t1 > t2; otherwise sets `mark` = value on every peak with
/// t1 <= 2θ <= t2, or, with `outside`, on every peak with 2θ <= t1 or 2θ >= t2.
void mark_peaks_in_range(peak_array& list, float t1, float t2, std::int32_t value = 10, bool outside = false);
/// Removes the peaks whose mark is -999, keeping the order of the others.
void purge_marked_peaks(peak_array& list);

/// The project-file section: a record with the count n, then (n > 0) one
/// record of n 36-byte peaks.
void write_peak_section(fio::record_writer& out, const peak_array& list);
/// Reads the section. A stored count of 0 leaves the list as it was; on any
/// failure the list is emptied and `status` holds "Error on reading peak
/// positions".
void read_peak_section(fio::record_reader& in, peak_array& list, ERROR_TYPE& status);

}  // namespace zarn
