#include "directspace/sa_conditions.h"

#include "base/fortran_io.h"

namespace zarn {

std::array<unsigned char, SA_CONDITIONS_BYTES> SA_CONDITIONS_TYPE::initial_bytes() {
    std::array<unsigned char, SA_CONDITIONS_BYTES> b{};
    b[172] = 10;
    return b;
}

std::int32_t SA_CONDITIONS_TYPE::n_export() const {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(bytes[172 + static_cast<std::size_t>(i)]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

sa_conditions_state& sa_conditions_module() {
    static sa_conditions_state state;
    return state;
}

void save_sa_conditions(fio::record_writer& out, const SA_CONDITIONS_TYPE& conditions) {
    out.put_bytes(conditions.bytes.data(), conditions.bytes.size());
    out.end_record();
}

void load_sa_conditions(fio::record_reader& in, SA_CONDITIONS_TYPE& conditions, ERROR_TYPE& status) {
    clear_error(status);
    conditions = SA_CONDITIONS_TYPE{};
    if (!in.next_record() || in.record_length() < SA_CONDITIONS_BYTES ||
        !in.get_bytes(conditions.bytes.data(), conditions.bytes.size()))
        set_error(status, "Error on reading global optimization conditions");
}

}  // namespace zarn
