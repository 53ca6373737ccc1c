#include "store/pseudo_translation_list.h"

#include <algorithm>

#include "crystal/symmetry_area.h"
#include "store/list_store.h"

namespace zarn {

pseudo_translation_block& pseudo_translation_module() {
    static pseudo_translation_block block;
    return block;
}

void pseudo_translation_release() {
    pseudo_translation_module() = pseudo_translation_block{};
}

float pseudo_translation_weight_of(std::span<const std::array<std::int32_t, 4>> conditions, float u, int h, int k,
                                   int l) {
    const symmetry_area_type& area = symmetry_area();
    // Without a group the identity alone; -R obeys a condition exactly when
    // R does, so the negatives of a centrosymmetric group double o and w alike.
    const int nsym = std::max(1, std::min(area.op_count, static_cast<int>(area.sg_rotations.size())));
    static constexpr std::array<std::array<int, 3>, 3> identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    int o = 0;
    for (int op = 0; op < nsym; ++op) {
        const auto& R = area.op_count < 1 ? identity : area.sg_rotations[static_cast<std::size_t>(op)];
        const int hp = h * R[0][0] + k * R[1][0] + l * R[2][0];
        const int kp = h * R[0][1] + k * R[1][1] + l * R[2][1];
        const int lp = h * R[0][2] + k * R[1][2] + l * R[2][2];
        bool obeys = true;
        for (const auto& c : conditions)
            if (c[3] != 0 && (c[0] * hp + c[1] * kp + c[2] * lp) % c[3] != 0) obeys = false;
        if (obeys) ++o;
    }
    return u * static_cast<float>(o) / static_cast<float>(nsym);
}

bool store_pseudotranslation_list() {
    const pseudo_translation_block& b = pseudo_translation_module();
    list_store().ws_next_free = 1;
    if (!workspace_room(1, 22, 19)) return false;
    std::array<std::int32_t, 22> w{};
    make_list_preamble(19, w);
    w[5] = b.reserved_2;
    w[6] = b.reserved_3;
    w[7] = b.reserved_1;
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            w[static_cast<std::size_t>(8 + 4 * c + k)] =
                real_as_word(static_cast<float>(b.conditions[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)]));
    for (int k = 0; k < 22; ++k) ws_word(1 + k) = w[static_cast<std::size_t>(k)];
    if (!store_list(19, std::span<std::int32_t>(&ws_word(1), 22))) return false;
    set_list_loaded(19, 1);
    return true;
}

bool load_pseudotranslation_list() {
    if (!load_list_index()) return false;
    if (list_address(19) <= 0) return true;
    const int k0 = list_store().ws_next_free;
    int serial = 0, first = 0, last = 0;
    if (!fetch_tracked_list(19, serial, first, last, k0)) return false;
    if (last - first + 1 < 22) return false;
    set_list_loaded(19, 1);
    pseudo_translation_block& b = pseudo_translation_module();
    b.reserved_2 = ws_word(k0 + 5);
    b.reserved_3 = ws_word(k0 + 6);
    b.reserved_1 = ws_word(k0 + 7);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) b.conditions[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)] = ws_trunc(k0 + 8 + 4 * c + k);
    return true;
}

}  // namespace zarn
