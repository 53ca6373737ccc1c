#include "pattern/peak_util.h"

#include "base/fortran_io.h"

namespace zarn {

peak_util_state& peak_util_module() {
    static peak_util_state state;
    return state;
}

void peak_util_release() {
    auto& m = peak_util_module();
    m.peak_list.release();
    m.found_peak_list.release();
}

std::int32_t peak_list_size(const peak_array& list) {
    return list.size();
}

void mark_peaks_in_range(peak_array& list, float t1, float t2, std::int32_t value, bool outside) {
    if (t1 > t2) return;
    for (PEAK_TYPE& p : list) {
        const bool inside = p.two_theta >= t1 && p.two_theta <= t2;
        const bool beyond = p.two_theta <= t1 || p.two_theta >= t2;
        if (outside ? beyond : inside) p.mark = value;
    }
}

void purge_marked_peaks(peak_array& list) {
    if (!list.allocated()) return;
    std::erase_if(list.values(), [](const PEAK_TYPE& p) { return p.mark == -999; });
}

void write_peak_section(fio::record_writer& out, const peak_array& list) {
    const std::int32_t n = peak_list_size(list);
    out.put(n);
    out.end_record();
    if (n <= 0) return;
    for (const PEAK_TYPE& p : list) {
        out.put(p.two_theta).put(p.d_spacing).put(p.height).put(p.area).put(p.fwhm).put(p.aux_value);
        out.put(p.mark).put(p.refine_flag).put(p.unindexed_mark);
    }
    out.end_record();
}

void read_peak_section(fio::record_reader& in, peak_array& list, ERROR_TYPE& status) {
    clear_error(status);
    status.code = 0;
    auto fail = [&] {
        list.release();
        set_error(status, "Error on reading peak positions");
    };
    std::int32_t n = 0;
    if (!in.next_record() || !in.get(n)) return fail();
    if (n == 0) return;
    // The count must match the next record before any storage is taken, so
    // that a damaged count cannot ask for a huge list.
    if (n < 0 || !in.next_record() || in.record_length() != static_cast<std::size_t>(n) * PEAK_RECORD_BYTES)
        return fail();
    peak_array read;
    read.allocate(n);
    for (PEAK_TYPE& p : read) {
        if (!(in.get(p.two_theta) && in.get(p.d_spacing) && in.get(p.height) && in.get(p.area) &&
              in.get(p.fwhm) && in.get(p.aux_value) && in.get(p.mark) && in.get(p.refine_flag) &&
              in.get(p.unindexed_mark)))
            return fail();
    }
    list = std::move(read);
}

}  // namespace zarn
