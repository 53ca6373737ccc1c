#include "store/dm_data_modules.h"

#include <algorithm>
#include <new>
#include <string>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

// Extents that stand for the engine-wide counts.
constexpr std::int32_t NREF_EXTENT = -1;
constexpr std::int32_t NI_EXTENT = -2;

struct dm_spec {
    bool resized;  // brought to its size on every allocation call
    dm_elem elem;
    std::array<std::int32_t, 3> extent;
    bool has_initial;  // set to the initial value on allocation
    float initial;
};

// invarstuff: 26 arrays
const std::vector<dm_spec> invarstuff_specs = {
    {false, dm_elem::word, {800, 1, 1}, true, 0.0f},           // 1
    {false, dm_elem::integer, {8000, 1, 1}, true, 0.0f},       // 2
    {false, dm_elem::integer, {8000, 1, 1}, true, 0.0f},       // 3
    {false, dm_elem::integer, {3, 10000, 1}, true, 0.0f},      // 4
    {false, dm_elem::real, {10000, 1, 1}, true, 0.0f},         // 5
    {false, dm_elem::real, {10000, 1, 1}, true, 0.0f},         // 6
    {false, dm_elem::real, {3000, 1, 1}, true, 0.0f},          // 7
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 8
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 9
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 10
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 11
    {false, dm_elem::integer, {7, 1000, 1}, true, 0.0f},       // 12
    {false, dm_elem::integer, {7, 500, 1}, true, 0.0f},        // 13
    {false, dm_elem::real, {3000, 1, 1}, true, 0.0f},          // 14
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 15
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 16
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 17
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 18
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 19
    {false, dm_elem::real, {3000, 1, 1}, true, 0.0f},          // 20
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 21
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 22
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 23
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 24
    {false, dm_elem::word, {3000, 1, 1}, true, 0.0f},          // 25
    {false, dm_elem::integer, {NI_EXTENT, 1, 1}, true, 0.0f},  // 26
};
// pseudostuff: 20 arrays
const std::vector<dm_spec> pseudostuff_specs = {
    {false, dm_elem::word, {74, 1, 1}, true, 0.0f},         // 1
    {false, dm_elem::real, {74, 1, 1}, true, 0.0f},         // 2
    {false, dm_elem::word, {74, 1, 1}, true, 0.0f},         // 3
    {false, dm_elem::word, {74, 1, 1}, true, 0.0f},         // 4
    {false, dm_elem::word, {74, 1, 1}, true, 0.0f},         // 5
    {false, dm_elem::real, {74, 1, 1}, true, 0.0f},         // 6
    {false, dm_elem::word, {74, 1, 1}, true, 0.0f},         // 7
    {false, dm_elem::word, {74, 1, 1}, true, 0.0f},         // 8
    {false, dm_elem::real, {12, 3, 74}, true, 0.0f},        // 9
    {false, dm_elem::word, {74, 1, 1}, true, 0.0f},         // 10
    {false, dm_elem::word, {74, 1, 1}, true, 0.0f},         // 11
    {false, dm_elem::integer, {74, 1, 1}, true, 0.0f},      // 12
    {false, dm_elem::word, {74, 1, 1}, true, 0.0f},         // 13
    {false, dm_elem::integer, {74, 1, 1}, false, 0.0f},     // 14
    {false, dm_elem::integer, {74, 1, 1}, false, 0.0f},     // 15
    {false, dm_elem::word, {74, 1, 1}, true, 0.0f},         // 16
    {false, dm_elem::integer, {12, 74, 1}, false, 0.0f},    // 17
    {false, dm_elem::word, {48, 3, 1}, false, 0.0f},        // 18
    {false, dm_elem::integer, {3, 10000, 1}, false, 0.0f},  // 19
    {false, dm_elem::word, {3000, 1, 1}, false, 0.0f},      // 20
};
// phasestuff: 25 arrays
const std::vector<dm_spec> phasestuff_specs = {
    {true, dm_elem::integer, {NREF_EXTENT, 3, 1}, false, 0.0f},  // 1
    {true, dm_elem::real, {NREF_EXTENT, 1, 1}, false, 0.0f},     // 2
    {true, dm_elem::real, {NREF_EXTENT, 1, 1}, false, 0.0f},     // 3
    {true, dm_elem::real, {NREF_EXTENT, 1, 1}, false, 0.0f},     // 4
    {true, dm_elem::real, {NREF_EXTENT, 1, 1}, false, 0.0f},     // 5
    {false, dm_elem::integer, {3, 10000, 1}, false, 0.0f},       // 6
    {false, dm_elem::integer, {25000, 1, 1}, true, 0.0f},        // 7
    {false, dm_elem::integer, {10000, 1, 1}, false, 0.0f},       // 8
    {false, dm_elem::integer, {10000, 1, 1}, false, 0.0f},       // 9
    {false, dm_elem::integer, {500, 1, 1}, false, 0.0f},         // 10
    {false, dm_elem::integer, {800, 1, 1}, false, 0.0f},         // 11
    {false, dm_elem::integer, {500, 1, 1}, false, 0.0f},         // 12
    {false, dm_elem::word, {500, 1, 1}, false, 0.0f},            // 13
    {false, dm_elem::integer, {35000, 1, 1}, false, 0.0f},       // 14
    {false, dm_elem::real, {500, 1, 1}, false, 0.0f},            // 15
    {false, dm_elem::real, {500, 1, 1}, false, 0.0f},            // 16
    {false, dm_elem::real, {8000, 1, 1}, false, 0.0f},           // 17
    {false, dm_elem::real, {500, 1, 1}, false, 0.0f},            // 18
    {false, dm_elem::word, {500, 1, 1}, false, 0.0f},            // 19
    {false, dm_elem::real, {500, 1, 1}, false, 0.0f},            // 20
    {false, dm_elem::word, {500, 1, 1}, false, 0.0f},            // 21
    {false, dm_elem::word, {500, 1, 1}, false, 0.0f},            // 22
    {false, dm_elem::integer, {501, 1, 1}, false, 0.0f},         // 23
    {false, dm_elem::integer, {500, 1, 1}, false, 0.0f},         // 24
    {false, dm_elem::integer, {500, 1, 1}, false, 0.0f},         // 25
};

// The pseudo-translation candidates: per entry the groups in use and three
// translations (p, q, r, d) meaning (p/d, q/d, r/d).
struct translation_entry {
    std::int32_t groups;
    std::array<std::int32_t, 12> words;
};
constexpr std::array<std::array<std::int32_t, 4>, 64> single_translations{{
    {1, 1, 1, 1},  {1, 0, 0, 2}, {0, 1, 0, 2},  {0, 0, 1, 2},  {1, 1, 1, 2},  {1, 1, 0, 2},  {1, 0, 1, 2},
    {0, 1, 1, 2},  {1, 0, 0, 3}, {0, 1, 0, 3},  {0, 0, 1, 3},  {1, 1, 0, 3},  {1, 0, 1, 3},  {0, 1, 1, 3},
    {1, 1, 1, 3},  {1, 1, 2, 3}, {1, 2, 1, 3},  {2, 1, 1, 3},  {1, 2, 0, 3},  {1, 0, 2, 3},  {0, 1, 2, 3},
    {0, 0, 1, 4},  {0, 1, 0, 4}, {1, 0, 0, 4},  {1, 1, 0, 4},  {1, 0, 1, 4},  {0, 1, 1, 4},  {1, 1, 1, 4},
    {2, 2, 1, 4},  {2, 1, 2, 4}, {1, 2, 2, 4},  {2, 1, 1, 4},  {1, 2, 1, 4},  {1, 1, 2, 4},  {1, 2, 0, 4},
    {1, 0, 2, 4},  {0, 1, 2, 4}, {2, 1, 0, 4},  {2, 0, 1, 4},  {0, 2, 1, 4},  {3, 3, 1, 4},  {3, 1, 3, 4},
    {1, 3, 3, 4},  {1, 2, 3, 4}, {1, 3, 2, 4},  {3, 1, 2, 4},  {1, 3, 0, 4},  {1, 0, 3, 4},  {0, 1, 3, 4},
    {0, 3, 2, 6},  {0, 2, 3, 6}, {2, 3, 0, 6},  {3, 2, 0, 6},  {3, 0, 2, 6},  {2, 0, 3, 6},  {2, 2, 3, 6},
    {3, 2, 3, 6},  {3, 3, 2, 6}, {0, 4, 3, 12}, {4, 0, 3, 12}, {4, 3, 0, 12}, {0, 3, 4, 12}, {3, 4, 0, 12},
    {3, 0, 4, 12},
}};

std::vector<translation_entry> translation_table() {
    constexpr std::array<std::int32_t, 4> none{1, 1, 1, 1};
    std::vector<translation_entry> t;
    auto add = [&t](std::int32_t g, std::array<std::int32_t, 4> a, std::array<std::int32_t, 4> b,
                    std::array<std::int32_t, 4> c) {
        translation_entry e{g, {}};
        for (int i = 0; i < 4; ++i) {
            e.words[static_cast<std::size_t>(i)] = a[static_cast<std::size_t>(i)];
            e.words[static_cast<std::size_t>(4 + i)] = b[static_cast<std::size_t>(i)];
            e.words[static_cast<std::size_t>(8 + i)] = c[static_cast<std::size_t>(i)];
        }
        t.push_back(e);
    };
    for (std::size_t k = 0; k < 64; ++k) add(1, single_translations[k], none, none);
    add(2, {1, 0, 0, 2}, {0, 1, 0, 2}, none);
    add(2, {1, 0, 0, 2}, {0, 0, 1, 2}, none);
    add(2, {0, 1, 0, 2}, {0, 0, 1, 2}, none);
    add(2, {1, 0, 0, 2}, {0, 1, 1, 2}, none);
    add(2, {0, 1, 0, 2}, {1, 0, 1, 2}, none);
    add(2, {0, 0, 1, 2}, {1, 1, 0, 2}, none);
    add(2, {1, 1, 0, 2}, {1, 0, 1, 2}, none);
    add(3, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, 0, 1, 2});
    add(0, none, none, none);
    add(0, none, none, none);
    return t;
}

std::int32_t count_of(std::int32_t e) {
    std::int32_t v = e;
    if (e == NREF_EXTENT) v = riflessi_module().refl_count;
    if (e == NI_EXTENT) v = dm_data_modules().isr_count;
    return std::max(v, 0);
}

// Creates the array with the extents its layout entry gives; false when memory is short.
bool create(dm_array& a, const dm_spec& s) {
    std::array<std::int32_t, 3> ext{count_of(s.extent[0]), count_of(s.extent[1]), count_of(s.extent[2])};
    const std::size_t n = static_cast<std::size_t>(ext[0]) * static_cast<std::size_t>(ext[1]) *
                          static_cast<std::size_t>(ext[2]);
    try {
        if (s.elem == dm_elem::real) {
            a.reals.assign(n, 0.0f);
            a.ints.clear();
        } else {
            a.ints.assign(n, 0);
            a.reals.clear();
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    a.elem = s.elem;
    a.extent = ext;
    a.present = true;
    return true;
}

void release(dm_array& a) {
    dm_array fresh;
    fresh.elem = a.elem;
    a = std::move(fresh);
}

void initialise(dm_array& a, const dm_spec& s) {
    if (!s.has_initial || !a.present) return;
    if (s.elem == dm_elem::real)
        std::fill(a.reals.begin(), a.reals.end(), s.initial);
    else
        std::fill(a.ints.begin(), a.ints.end(), static_cast<std::int32_t>(s.initial));
}

void allocation_failed(const std::string& text, bool to_listing) {
    if (to_listing)
        write_listing(" " + text);
    else
        fio::write_line(0, " " + text);
    stop_on_allocation_error(" ");
}

// The common scheme: resized arrays brought to their size (a changed size
// gives a new array; a size of 0 leaves no array), then absent arrays
// created, then initial values stored.
void allocate_module(dm_module& m, const std::vector<dm_spec>& specs, const char* message, bool to_listing) {
    if (m.arrays.size() != specs.size()) m.arrays.assign(specs.size(), dm_array{});
    bool ok = true;
    for (std::size_t k = 0; k < specs.size(); ++k) {
        const dm_spec& s = specs[k];
        dm_array& a = m.arrays[k];
        if (s.resized) {
            const std::size_t want = static_cast<std::size_t>(count_of(s.extent[0])) *
                                     static_cast<std::size_t>(count_of(s.extent[1])) *
                                     static_cast<std::size_t>(count_of(s.extent[2]));
            if (want == 0) {
                release(a);
            } else if (!a.present || a.size() != want) {
                ok = create(a, s) && ok;
            }
        } else if (!a.present) {
            ok = create(a, s) && ok;
        }
    }
    if (!ok) allocation_failed(message, to_listing);
    for (std::size_t k = 0; k < specs.size(); ++k) initialise(m.arrays[k], specs[k]);
}

// Release in order: the allocated arrays, then the resized ones.
void release_module(dm_module& m, const std::vector<dm_spec>& specs, std::size_t first_allocated) {
    if (m.arrays.size() != specs.size() || !m.arrays[first_allocated].present) return;
    for (std::size_t k = 0; k < specs.size(); ++k)
        if (!specs[k].resized) release(m.arrays[k]);
    for (std::size_t k = 0; k < specs.size(); ++k)
        if (specs[k].resized) release(m.arrays[k]);
}

const std::vector<dm_spec> invar_only(invarstuff_specs.begin(), invarstuff_specs.begin() + 25);
const std::vector<dm_spec> isr_only(invarstuff_specs.begin() + 25, invarstuff_specs.end());

}  // namespace

dm_data_state& dm_data_modules() {
    static dm_data_state state;
    return state;
}

[[noreturn]] void stop_on_allocation_error(std::string_view text) {
    fio::write_line(0, " " + std::string(text));
    engine_stop(std::string(text), 0);
}

void alloc_isr_arrays(std::int32_t mode) {
    auto& m = dm_data_modules().isr;
    if (mode == 1) return allocate_module(m, isr_only, "Isr Allocation error ", true);
    if (!m.arrays.empty()) release(m.arrays[0]);
}

void alloc_invarstuff_arrays(std::int32_t mode) {
    auto& m = dm_data_modules().invarstuff;
    if (mode == 1) {
        allocate_module(m, invar_only, "InvarStuff Allocation error ", true);
        alloc_isr_arrays(1);
        return;
    }
    alloc_isr_arrays(mode);
    release_module(m, invar_only, 0);
}

void alloc_pseudostuff_arrays(std::int32_t mode) {
    auto& m = dm_data_modules().pseudostuff;
    if (mode != 1) return release_module(m, pseudostuff_specs, 16);
    if (m.arrays.size() == pseudostuff_specs.size() && m.arrays[16].present) return;
    m.arrays.assign(pseudostuff_specs.size(), dm_array{});
    for (std::size_t k = 0; k < pseudostuff_specs.size(); ++k)
        if (!create(m.arrays[k], pseudostuff_specs[k]))
            allocation_failed("PseudoStuff Allocation Error", false);
    for (std::size_t k = 0; k < pseudostuff_specs.size(); ++k) initialise(m.arrays[k], pseudostuff_specs[k]);
    // Arrays 15 (groups in use) and 17 (12 × 74 translation words).
    const std::vector<translation_entry> table = translation_table();
    for (std::size_t e = 0; e < table.size(); ++e) {
        m(15).ints[e] = table[e].groups;
        for (std::size_t w = 0; w < 12; ++w) m(17).ints[e * 12 + w] = table[e].words[w];
    }
}

void alloc_phasestuff_arrays(std::int32_t mode) {
    auto& m = dm_data_modules().phasestuff;
    if (mode == 1) return allocate_module(m, phasestuff_specs, "PhaseStuff Allocation error ", true);
    release_module(m, phasestuff_specs, 5);
}

}  // namespace zarn
