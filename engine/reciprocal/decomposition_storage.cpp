#include "reciprocal/decomposition_storage.h"

#include <algorithm>
#include <string>
#include <new>

#include "base/engine_stop.h"
#include "base/fortran_io.h"

namespace zarn {

decomposition_storage_state& decomposition_storage() {
    static decomposition_storage_state s;
    return s;
}

void decomposition_storage_release() {
    decomposition_storage() = decomposition_storage_state{};
}

namespace {

// Extent codes that stand for the sizes of the moment: M per-set entries,
// N1 decompositions plus one, D the rows of the decomposition table.
constexpr std::int32_t M = -1;
constexpr std::int32_t N1 = -2;
constexpr std::int32_t D = -3;

struct spec {
    const char* name;
    bool real;
    std::array<std::int32_t, 3> extent;
};

const std::vector<spec> TABLE_SPECS = {
    {"decomposition_codes", true, {D, 1000, 1}},
    {"overlap_group_pairs", true, {1000, 2, 1}},
    {"lp_factors", true, {3000, 1, 1}},
};

const std::vector<spec> DEL_SPECS = {
    {"del_set_flags", false, {M, 1, 1}},          {"del_set_numbers", false, {M, 1, 1}},
    {"deleted_model_marks", false, {M, 1, 1}},    {"del_seminvariant_hkl", false, {501, 3, 1}},
    {"del_set_phases", false, {M, 501, 3}},       {"del_set_reflections", false, {M, 501, 1}},
    {"del_set_counts", false, {M, 1, 1}},         {"del_step_values_a", false, {N1, 20, 501}},
    {"del_set_values_a", false, {M, 501, 1}},     {"del_step_values_b", false, {N1, 20, 501}},
    {"del_set_values_b", false, {M, 501, 1}},     {"del_phase_errors", true, {2, 20, 1}},
    {"del_phase_errors_b", true, {2, 20, 1}},     {"del_set_pairs_a", false, {2, M, 1}},
    {"del_set_pairs_b", false, {2, M, 1}},        {"del_set_nref", false, {20, 1, 1}},
    {"del_set_matrix", false, {M, 10, 1}},
};

const std::vector<spec> GROUP_SPECS = {
    {"group_list_1", false, {M, 1, 1}},   {"group_list_2", false, {M, 1, 1}},   {"group_list_3", false, {M, 1, 1}},
    {"group_matrix_1", true, {M, M, 1}},  {"group_matrix_2", false, {M, M, 1}}, {"group_list_4", false, {M, 1, 1}},
    {"group_list_5", false, {M, 1, 1}},
};

const std::vector<spec> FOM_SPECS = {
    {"fom_set_1", false, {20, 1, 1}},     {"fom_set_2", false, {20, 1, 1}},     {"fom_set_3", false, {20, 1, 1}},
    {"fom_set_4", false, {20, 1, 1}},     {"fom_set_5", false, {20, 1, 1}},     {"fom_set_6", true, {20, 1, 1}},
    {"fom_set_7", true, {20, 1, 1}},      {"fom_pairs", false, {21, 2, 1}},     {"fom_trial_1", false, {M, 1, 1}},
    {"fom_trial_2", false, {M, 1, 1}},    {"fom_trial_3", false, {M, 1, 1}},    {"fom_trial_4", false, {M, 1, 1}},
    {"fom_trial_5", false, {M, 1, 1}},    {"fom_trial_6", false, {M, 1, 1}},    {"fom_trial_7", true, {M, 1, 1}},
    {"fom_trial_8", true, {M, 1, 1}},     {"fom_trial_9", true, {M, 1, 1}},     {"fom_trial_10", true, {M, 1, 1}},
    {"fom_set_8", false, {20, 1, 1}},     {"fom_set_9", false, {20, 1, 1}},     {"fom_trial_11", false, {M, 1, 1}},
};

std::int32_t size_of(std::int32_t e) {
    const int n = decomposition_storage().decomposition_count;
    if (e == M) return std::max(20 * (n + 1), 0);
    if (e == N1) return std::max(n + 1, 0);
    if (e == D) return std::max(n, 1);
    return e;
}

[[noreturn]] void fail(const char* message) {
    fio::write_line(0, std::string(" ") + message);
    engine_stop(message);
}

void allocate(std::vector<staff_array>& group, const std::vector<spec>& specs, const char* message) {
    if (group.size() != specs.size()) {
        group.assign(specs.size(), staff_array{});
        for (std::size_t k = 0; k < specs.size(); ++k) {
            group[k].name = specs[k].name;
            group[k].real = specs[k].real;
        }
    }
    for (std::size_t k = 0; k < specs.size(); ++k) {
        staff_array& a = group[k];
        if (!a.present) {
            const std::array<std::int32_t, 3> ext{size_of(specs[k].extent[0]), size_of(specs[k].extent[1]),
                                                  size_of(specs[k].extent[2])};
            const std::size_t n = static_cast<std::size_t>(ext[0]) * static_cast<std::size_t>(ext[1]) *
                                  static_cast<std::size_t>(ext[2]);
            try {
                if (a.real)
                    a.reals.assign(n, 0.0f);
                else
                    a.ints.assign(n, 0);
            } catch (const std::bad_alloc&) {
                fail(message);
            }
            a.extent = ext;
            a.present = true;
        }
        // Every call clears the whole group, also the arrays that existed.
        std::fill(a.reals.begin(), a.reals.end(), 0.0f);
        std::fill(a.ints.begin(), a.ints.end(), 0);
    }
}

void release(std::vector<staff_array>& group) {
    if (group.empty() || !group.front().present) return;
    for (staff_array& a : group) {
        std::vector<float>().swap(a.reals);
        std::vector<std::int32_t>().swap(a.ints);
        a.present = false;
        a.extent = {0, 1, 1};
    }
}

std::size_t checked_index(const staff_array& a, int i, int j, int k) {
    if (i < 1 || j < 1 || k < 1 || i > a.extent[0] || j > a.extent[1] || k > a.extent[2])
        engine_stop(" Element (" + std::to_string(i) + "," + std::to_string(j) + "," + std::to_string(k) + ") of " +
                    a.name + " is outside its shape");
    return static_cast<std::size_t>(i - 1) +
           static_cast<std::size_t>(a.extent[0]) * (static_cast<std::size_t>(j - 1) +
                                                    static_cast<std::size_t>(a.extent[1]) * static_cast<std::size_t>(k - 1));
}

staff_array& need(std::string_view name) {
    staff_array* a = find_staff_array(name);
    if (!a) engine_stop(" " + std::string(name) + " is not allocated");
    return *a;
}

}  // namespace

void allocate_random_staff_table(int mode) {
    auto& g = decomposition_storage().random_staff;
    if (mode == 1) return allocate(g, TABLE_SPECS, "RandomStaff Allocation Error");
    release(g);
}

void allocate_random_staff_del(int mode) {
    auto& g = decomposition_storage().random_staff_del;
    if (mode == 1) return allocate(g, DEL_SPECS, "RandomStaff_del Allocation Error");
    release(g);
}

void allocate_random_staff(int mode) {
    auto& g = decomposition_storage().random_group_staff;
    if (mode == 1) return allocate(g, GROUP_SPECS, "RandomStaff Allocation Error");
    release(g);
}

void allocate_random_staff_fom(int mode) {
    auto& g = decomposition_storage().random_staff_fom;
    if (mode == 1) return allocate(g, FOM_SPECS, "RandomStaff_fom Allocation Error");
    release(g);
}

staff_array* find_staff_array(std::string_view name) {
    decomposition_storage_state& s = decomposition_storage();
    for (auto* group : {&s.random_staff, &s.random_staff_del, &s.random_group_staff, &s.random_staff_fom})
        for (staff_array& a : *group)
            if (a.name == name) return a.present ? &a : nullptr;
    return nullptr;
}

std::int32_t& staff_int(std::string_view name, int i, int j, int k) {
    staff_array& a = need(name);
    if (a.real) engine_stop(" " + std::string(name) + " holds reals");
    return a.ints[checked_index(a, i, j, k)];
}

float& staff_real(std::string_view name, int i, int j, int k) {
    staff_array& a = need(name);
    if (!a.real) engine_stop(" " + std::string(name) + " holds integers");
    return a.reals[checked_index(a, i, j, k)];
}

}  // namespace zarn
