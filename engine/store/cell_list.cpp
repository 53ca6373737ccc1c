#include "store/cell_list.h"

#include <algorithm>
#include <cmath>

#include "base/engine_channel.h"
#include "crystal/current_crystal.h"
#include "crystal/unit_cell.h"
#include "store/list_store.h"

namespace zarn {

cell_list_state& cell_list_module() {
    static cell_list_state state;
    return state;
}

void cell_list_release() {
    cell_list_module() = cell_list_state{};
}

void multiply_by_transpose(std::span<const float> a, std::span<const float> b, std::span<float> c, int n, int k,
                           int m) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            float s = 0.0f;
            for (int l = 0; l < k; ++l)
                s += a[static_cast<std::size_t>(i + l * n)] * b[static_cast<std::size_t>(j + l * m)];
            c[static_cast<std::size_t>(i + j * n)] = s;
        }
    cell_list_module().shape = {n, 1, m, 1};
}

bool store_cell_list(std::span<const float, 13> cell) {
    list_store().ws_next_free = 1;
    if (!workspace_room(1, 75, 1)) return false;
    std::array<float, 75> w{};
    w[0] = static_cast<float>(STORE_PREAMBLE_MARK);
    w[1] = 1.0f;
    w[2] = 1.0f;
    w[3] = 0.0f;
    w[4] = -1.0f;
    float cosv[3], sinv[3], ang[3];
    // α below 1.5 means the three angles are given as cosines.
    const bool cosines = cell[3] < 1.5f;
    for (int i = 0; i < 3; ++i) {
        if (cosines) {
            cosv[i] = cell[static_cast<std::size_t>(3 + i)];
            sinv[i] = std::sqrt(std::max(0.0f, 1.0f - cosv[i] * cosv[i]));
            ang[i] = std::atan2(sinv[i], cosv[i]);
        } else {
            ang[i] = cell[static_cast<std::size_t>(3 + i)] * DEG_TO_RAD;
            sinv[i] = std::sin(ang[i]);
            cosv[i] = std::cos(ang[i]);
        }
    }
    // A cell with a zero edge or a flat angle has no reciprocal cell.
    const bool degenerate = !(cell[0] > 0.0f && cell[1] > 0.0f && cell[2] > 0.0f) ||
                            !(sinv[0] > 1.0e-6f && sinv[1] > 1.0e-6f && sinv[2] > 1.0e-6f);
    float rc[3], rs[3], ra[3];
    if (degenerate) {
        list_store().failed = true;
        show_message("ERROR", " The cell is degenerate: the cell list is not stored", MSG_ERROR);
        return false;
    }
    rc[0] = (cosv[1] * cosv[2] - cosv[0]) / (sinv[1] * sinv[2]);
    rc[1] = (cosv[0] * cosv[2] - cosv[1]) / (sinv[0] * sinv[2]);
    rc[2] = (cosv[0] * cosv[1] - cosv[2]) / (sinv[0] * sinv[1]);
    for (int i = 0; i < 3; ++i) {
        rs[i] = std::sqrt(std::max(0.0f, 1.0f - rc[i] * rc[i]));
        ra[i] = std::atan2(rs[i], rc[i]);
    }
    if (!(rs[0] > 1.0e-6f && rs[1] > 1.0e-6f && rs[2] > 1.0e-6f)) {
        list_store().failed = true;
        show_message("ERROR", " The cell is degenerate: the cell list is not stored", MSG_ERROR);
        return false;
    }
    const float a = cell[0], b = cell[1], c = cell[2];
    const float as = 1.0f / (a * sinv[1] * rs[2]);
    const float bs = 1.0f / (b * sinv[2] * rs[0]);
    const float cs = 1.0f / (c * sinv[0] * rs[1]);
    const float vs = as * bs * cs * rs[0] * rs[1] * sinv[2];
    w[5] = a;
    w[6] = b;
    w[7] = c;
    for (int i = 0; i < 3; ++i) {
        w[static_cast<std::size_t>(8 + i)] = ang[i];
        w[static_cast<std::size_t>(15 + i)] = ra[i];
    }
    w[11] = 1.0f / vs;
    w[12] = as;
    w[13] = bs;
    w[14] = cs;
    w[18] = vs;
    // M and R column by column: element (i, j) at offset i + 3j.
    std::array<float, 9> mm{}, rr{};
    mm[0] = a * sinv[1] * rs[2];
    mm[3] = -a * sinv[1] * rc[2];
    mm[6] = a * cosv[1];
    mm[4] = b * sinv[0];
    mm[7] = b * cosv[0];
    mm[8] = c;
    rr[0] = as;
    rr[1] = bs * rc[2];
    rr[4] = bs * rs[2];
    rr[2] = cs * rc[1];
    rr[5] = -cs * rs[1] * cosv[0];
    rr[8] = 1.0f / c;
    std::array<float, 9> g{}, gs{};
    multiply_by_transpose(mm, mm, g, 3, 3, 3);
    multiply_by_transpose(rr, rr, gs, 3, 3, 3);
    for (int k = 0; k < 9; ++k) {
        w[static_cast<std::size_t>(19 + k)] = g[static_cast<std::size_t>(k)];
        w[static_cast<std::size_t>(28 + k)] = gs[static_cast<std::size_t>(k)];
        w[static_cast<std::size_t>(37 + k)] = mm[static_cast<std::size_t>(k)];
        w[static_cast<std::size_t>(46 + k)] = rr[static_cast<std::size_t>(k)];
    }
    for (int k = 0; k < 7; ++k) w[static_cast<std::size_t>(55 + k)] = cell[static_cast<std::size_t>(6 + k)];
    for (int k = 0; k < 6; ++k) w[static_cast<std::size_t>(69 + k)] = cell[static_cast<std::size_t>(k)];
    for (int k = 0; k < 75; ++k) set_ws_real(1 + k, w[static_cast<std::size_t>(k)]);
    if (!store_list(1, std::span<std::int32_t>(&ws_word(1), 75))) return false;
    current_crystal().cell_stored = 1;
    return true;
}

bool load_cell_list() {
    list_store_state& s = list_store();
    cell_list_state& cl = cell_list_module();
    const int a = s.ws_next_free;
    int serial = 0, count = 0;
    if (!fetch_list(1, serial, a, count)) return false;
    const int length = count < 0 ? -count : count;
    if (length < 55) return false;
    const int e = a + length;
    if (!workspace_room(e, 16, 1)) return false;
    auto word = [&](int k) { return ws_real(a + k - 1); };
    auto gstar = [&](int i, int j) { return word(29 + (j - 1) * 3 + (i - 1)); };
    const float derived[15] = {-19.73921f * gstar(1, 1), -19.73921f * gstar(2, 2), -19.73921f * gstar(3, 3),
                               -39.47842f * word(14) * word(15), -39.47842f * word(13) * word(15),
                               -39.47842f * word(13) * word(14), std::cos(word(16)), std::cos(word(17)),
                               std::cos(word(18)), 0.25f * gstar(1, 1), 0.5f * gstar(1, 2), 0.5f * gstar(1, 3),
                               0.25f * gstar(2, 2), 0.5f * gstar(2, 3), 0.25f * gstar(3, 3)};
    for (int k = 0; k < 15; ++k) set_ws_real(e + 1 + k, derived[k]);
    s.ws_next_free = e + 16;
    register_loaded_list(1, serial, a, e + 15);
    cell_pointer_block& p = cl.pointers;
    p.cell = a + 5;
    p.reciprocal = a + 12;
    p.g = a + 19;
    p.gstar = a + 28;
    p.m = a + 37;
    p.r = a + 46;
    p.derived = e + 1;
    p.cosines = e + 7;
    p.coefficients = e + 10;
    p.extra = length != 55 ? a + 55 : 0;
    p.reserved = a + 62;
    cl.resolution_coefficients = {derived[9], derived[12], derived[14], derived[10], derived[11], derived[13]};
    if (length == 75) {
        for (int k = 0; k < 6; ++k) cl.dm_cell_record[static_cast<std::size_t>(k)] = word(70 + k);
    } else {
        for (int k = 0; k < 3; ++k) {
            cl.dm_cell_record[static_cast<std::size_t>(k)] = word(6 + k);
            cl.dm_cell_record[static_cast<std::size_t>(3 + k)] = word(9 + k) * RAD_TO_DEG;
        }
    }
    for (int k = 0; k < 3; ++k) cl.dm_cell_record[static_cast<std::size_t>(6 + k)] = std::sin(word(9 + k));
    for (int k = 0; k < 9; ++k) {
        p.g_copy[static_cast<std::size_t>(k)] = word(20 + k);
        p.gstar_copy[static_cast<std::size_t>(k)] = word(29 + k);
    }
    set_list_loaded(1, 1);
    return true;
}

bool store_job_cell_list() {
    std::array<float, 13> cell{};
    for (int k = 0; k < 6; ++k) cell[static_cast<std::size_t>(k)] = cell_list_module().dm_cell_record[static_cast<std::size_t>(k)];
    return store_cell_list(cell);
}

}  // namespace zarn
