#include "pattern/plausible_cells.h"

#include <cstring>

#include "base/fortran_io.h"

namespace zarn {
namespace {

void put_float(unsigned char* p, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

float get_float(const unsigned char* p) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

}  // namespace

std::array<unsigned char, PLAUSIBLE_CELL_BYTES> plausible_cell::default_bytes() {
    std::array<unsigned char, PLAUSIBLE_CELL_BYTES> b{};
    // The three figures of merit start at -1 ("not computed").
    for (int w = 13; w <= 15; ++w) put_float(b.data() + 4 * w, -1.0f);
    return b;
}

float plausible_cell::real_word(int w) const {
    return get_float(bytes.data() + 4 * w);
}

void plausible_cell::set_real_word(int w, float value) {
    put_float(bytes.data() + 4 * w, value);
}

std::array<float, 6> plausible_cell::cell() const {
    std::array<float, 6> c{};
    for (int i = 0; i < 6; ++i) c[static_cast<std::size_t>(i)] = real_word(i);
    return c;
}

plausible_cells_state& plausible_cells_module() {
    static plausible_cells_state state;
    return state;
}

void plausible_cells_release() {
    plausible_cells_module().cells.release();
}

void write_cell_list_project(fio::record_writer& out, const plausible_cell_list& list) {
    const std::int32_t n = list.size();
    out.put(n);
    out.end_record();
    if (n <= 0) return;
    for (const plausible_cell& c : list) out.put_bytes(c.bytes.data(), c.bytes.size());
    out.end_record();
}

void read_cell_list_project(fio::record_reader& in, plausible_cell_list& list, ERROR_TYPE& status) {
    clear_error(status);
    status.code = 0;
    std::int32_t n = 0;
    if (!in.next_record() || !in.get(n)) {
        set_error(status, "Error on reading cell");
        return;
    }
    if (n < 1) return;
    // The record must hold exactly n cells before storage is taken.
    if (!in.next_record() || in.record_length() != static_cast<std::size_t>(n) * PLAUSIBLE_CELL_BYTES) {
        set_error(status, "Error on reading cell");
        return;
    }
    plausible_cell_list read;
    read.allocate(n);
    for (plausible_cell& c : read) in.get_bytes(c.bytes.data(), c.bytes.size());
    list = std::move(read);
}

}  // namespace zarn
