// Reflection records and lists: allocation, copies, the project-file
// section, overlap runs, sorting and overlap groups with their sums.
#include "crystal/reflection_type_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/fortran_io.h"
#include "base/numlib_sort.h"

namespace zarn {

float REFLECTION_TYPE::reflection_half_inv_root() const {
    return 0.5f / std::sqrt(stol2);
}

std::int32_t reflection_list_size(const reflection_list& list) {
    return list.size();
}

void reflection_list_allocate(reflection_list& list, std::int32_t n) {
    resize_array_discard(list, n);
}

void reflection_list_resize(reflection_list& list, std::int32_t n, bool keep) {
    resize_array_keep(list, n, keep);
}

void reflection_list_free(reflection_list& list) {
    list.release();
}

void reflection_list_assign(reflection_list& target, const reflection_list& source) {
    if (&target == &source) return;
    target = source;
}

void reflection_list_write(fio::record_writer& out, const reflection_list& list) {
    const std::int32_t n = list.size();
    out.put(n);
    out.end_record();
    if (n > 0) {
        // The records are stored as their raw 92-byte images in one block.
        out.put_bytes(list.values().data(), static_cast<std::size_t>(n) * REFLECTION_RECORD_BYTES);
        out.end_record();
    }
}

void reflection_list_read(fio::record_reader& in, reflection_list& list, ERROR_TYPE& status) {
    status = ERROR_TYPE{};
    std::int32_t n = 0;
    if (!in.next_record() || !in.get(n)) {
        set_error(status, "Error on reading reflections");
        return;
    }
    if (n <= 0) return;
    // The count is checked against the length of the record that follows
    // before anything is sized from it: a damaged count can neither ask for a
    // huge allocation nor read past the record, and the list is kept intact.
    const std::size_t bytes = static_cast<std::size_t>(n) * REFLECTION_RECORD_BYTES;
    if (!in.next_record() || in.record_length() < bytes) {
        set_error(status, "Error on reading reflections");
        return;
    }
    reflection_list fresh;
    reflection_list_allocate(fresh, n);
    if (!in.get_bytes(fresh.values().data(), bytes)) {
        set_error(status, "Error on reading reflections");
        return;
    }
    // The reference phase and its restriction code are packed as
    // phase × 32 + code into one 32-bit word of the working arrays: a damaged
    // record whose pair cannot be packed is refused here, before any use.
    for (const REFLECTION_TYPE& r : fresh.values()) {
        const std::int64_t packed = std::int64_t{r.phase_ref} * 32 + r.phase_code;
        if (packed < std::numeric_limits<std::int32_t>::min() || packed > std::numeric_limits<std::int32_t>::max()) {
            set_error(status, "Error on reading reflections");
            return;
        }
    }
    list = std::move(fresh);
}

void mark_reflection_overlap_runs(const reflection_list& list, float factor, std::span<std::int32_t> marks) {
    const std::size_t n = std::min<std::size_t>(marks.size(), static_cast<std::size_t>(list.size()));
    std::fill(marks.begin(), marks.end(), 1);
    if (n == 0) return;
    const auto& r = list.values();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (marks[i] == 0) continue;
        marks[i] = 1;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (!(factor * r[j].width[0] >= std::fabs(r[j].two_theta[0] - r[j - 1].two_theta[0]))) break;
            marks[i] += 1;
            marks[j] = 0;
        }
    }
}

void keep_isolated_reflections(reflection_list& list, int mode) {
    if (mode != 3) return;  // no other mode is defined: the list is left alone
    const std::int32_t m = list.size();
    if (m == 0) return;
    std::vector<std::int32_t> marks(static_cast<std::size_t>(m), 1);
    mark_reflection_overlap_runs(list, 0.6f, marks);
    auto& r = list.values();
    std::size_t kept = 0;
    std::size_t e = 0;
    while (e < static_cast<std::size_t>(m)) {
        const std::int32_t run = marks[e];
        if (run == 1 || run == 2) {
            for (std::int32_t q = 0; q < run; ++q) r[kept++] = r[e + static_cast<std::size_t>(q)];
            e += static_cast<std::size_t>(run);
        } else {
            ++e;
        }
    }
    reflection_list_resize(list, static_cast<std::int32_t>(kept), true);
}

// ---------------------------------------------------------------------------
// Sorting and groups
// ---------------------------------------------------------------------------

void sort_reflections_by(reflection_list& list, int key, std::span<float> values,
                         std::span<std::int32_t> order) {
    if (key < 1 || key > 3) return;
    const std::int32_t n = list.size();
    if (n == 0) return;
    auto& r = list.values();
    std::vector<int> p(static_cast<std::size_t>(n));
    if (key == 2) {
        indexx_sp(std::span<const float>(values.data(), values.size()), p);
        std::reverse(p.begin(), p.end());
    } else {
        std::vector<float> keys(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = key == 1 ? r[i].two_theta[0] : r[i].stol2;
        indexx_sp(keys, p);
    }
    std::vector<REFLECTION_TYPE> tmp(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < tmp.size(); ++i) tmp[i] = r[static_cast<std::size_t>(p[i] - 1)];
    r.swap(tmp);
    if (key != 3 && !values.empty()) {
        std::vector<float> v(values.begin(), values.end());
        for (std::size_t i = 0; i < p.size() && i < values.size(); ++i)
            values[i] = v[static_cast<std::size_t>(p[i] - 1)];
    }
    if (!order.empty()) {
        for (std::size_t i = 0; i < p.size() && i < order.size(); ++i) order[i] = p[i];
    }
}

namespace {

void group_sums(const reflection_list& list, GREF_TYPE& g, bool obs, bool calc) {
    float io = 0.0f;
    float ic = 0.0f;
    for (std::int32_t q = 1; q <= g.members.size(); ++q) {
        const REFLECTION_TYPE& r = list(g.members(q));
        const float w = static_cast<float>(r.multiplicity) * r.lp[0];
        io += w * r.f_obs * r.f_obs;
        ic += w * r.f_calc * r.f_calc;
    }
    if (obs) g.obs_intensity = io;
    if (calc) g.calc_intensity = ic;
}

}  // namespace

void group_reflections(const reflection_list& list, group_list& groups, float factor, std::int32_t min_size) {
    const std::int32_t n = list.size();
    std::vector<std::int32_t> s(static_cast<std::size_t>(n), 1);
    mark_reflection_overlap_runs(list, factor, s);
    std::int32_t count = 0;
    for (std::int32_t v : s)
        if (v > 0 && v >= min_size) ++count;
    groups.release();
    groups.allocate(count);
    std::size_t g = 0;
    for (std::int32_t i = 1; i <= n;) {
        const std::int32_t run = s[static_cast<std::size_t>(i - 1)];
        if (run <= 0) {  // cannot happen after the marking; guards the walk
            ++i;
            continue;
        }
        if (run >= min_size) {
            GREF_TYPE& gr = groups[g++];
            gr.member_count = run;
            gr.members.allocate(run);
            for (std::int32_t q = 1; q <= run; ++q) gr.members(q) = i + q - 1;
            group_sums(list, gr, true, true);
        }
        i += run;
    }
}

void sum_over_reflection_groups(const reflection_list& list, group_list& groups, int mode) {
    for (GREF_TYPE& g : groups) group_sums(list, g, mode != 2, true);
}

std::int32_t find_reflection_group(std::int32_t index, const group_list& groups) {
    std::int32_t found = 0;
    for (std::int32_t g = 1; g <= groups.size(); ++g) {
        const GREF_TYPE& gr = groups(g);
        const std::int32_t n = std::min(gr.member_count, gr.members.size());
        for (std::int32_t q = 1; q <= n; ++q)
            if (gr.members(q) == index) found = g;
    }
    return found;
}

}  // namespace zarn
