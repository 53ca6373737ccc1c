#include "pattern/sg_candidates.h"

#include <string>

#include "base/fortran_io.h"

namespace zarn {

sg_candidates_state& sg_candidates_module() {
    static sg_candidates_state state;
    return state;
}

void sg_candidates_release() {
    sg_candidates_module() = sg_candidates_state{};
}

void write_candidate_list_binary(fio::record_writer& out, const sg_candidates_state& s) {
    const bool present = s.sg_candidates.allocated() && s.sg_candidates.size() > 0;
    const auto m = static_cast<std::int32_t>(s.sg_refl_overlap.size());
    out.put(present ? s.sg_candidates.size() : 0).put(present ? m : 0);
    out.end_record();
    if (!present) return;
    for (const auto& c : s.sg_candidates) out.put_bytes(c.bytes.data(), c.bytes.size());
    // The three arrays are written with m entries each whatever their storage holds.
    std::vector<std::int32_t> hkl(s.sg_refl_hkl);
    hkl.resize(3 * static_cast<std::size_t>(m), 0);
    std::vector<float> weight(s.sg_refl_weight);
    weight.resize(static_cast<std::size_t>(m), 0.0f);
    out.put(std::span<const std::int32_t>(hkl));
    out.put(std::span<const std::int32_t>(s.sg_refl_overlap));
    out.put(std::span<const float>(weight));
    const std::string image = space_group_to_bytes(s.sg_reference_group);
    out.put_bytes(image.data(), image.size());
    out.end_record();
}

void read_candidate_list_binary(sg_candidates_state& s, fio::record_reader& in, ERROR_TYPE& status) {
    s.sg_candidates.release();
    clear_error(status);
    status.code = 0;
    auto fail = [&] { set_error(status, "Error on reading space group", 0); };
    std::int32_t n = 0, m = 0;
    if (!in.next_record() || !in.get(n) || !in.get(m)) return fail();
    if (n <= 0) return;
    // Both counts are checked against the record before any storage is taken.
    if (m < 0 || !in.next_record()) return fail();
    const std::size_t expected = static_cast<std::size_t>(n) * SG_CANDIDATE_BYTES +
                                 20 * static_cast<std::size_t>(m) + SPACEG_RECORD_BYTES;
    if (in.record_length() != expected) return fail();
    s.sg_candidates.allocate(n);
    for (auto& c : s.sg_candidates) in.get_bytes(c.bytes.data(), c.bytes.size());
    s.sg_refl_hkl.assign(3 * static_cast<std::size_t>(m), 0);
    s.sg_refl_overlap.assign(static_cast<std::size_t>(m), 0);
    s.sg_refl_weight.assign(static_cast<std::size_t>(m), 0.0f);
    in.get(std::span<std::int32_t>(s.sg_refl_hkl));
    in.get(std::span<std::int32_t>(s.sg_refl_overlap));
    in.get(std::span<float>(s.sg_refl_weight));
    std::string image(SPACEG_RECORD_BYTES, '\0');
    if (!in.get_bytes(image.data(), image.size()) || !space_group_from_bytes(image, s.sg_reference_group))
        return fail();
}

}  // namespace zarn
