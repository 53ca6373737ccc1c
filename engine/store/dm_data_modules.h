// The data modules of the reciprocal-space (direct-methods) stages:
// "InvarStuff" and "Isr" (invariants), "PseudoStuff" (pseudo-translation
// test) and "PhaseStuff" (phasing). The per-reflection arrays ("Riflessi")
// are named arrays of their own (store/riflessi.h).
//
// The arrays are numbered as their users know them (array k of a module is
// arrays[k - 1]); each holds reals, integers or untyped 4-byte words (kept as
// 32-bit integers). Sizes come from the reflection count, `isr_count` or
// fixed capacities. Mode 1 allocates, any other mode releases. A failed
// allocation writes the module's message and stops the engine.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zarn {

enum class dm_elem : std::uint8_t { real, integer, word };

/// One array of a direct-methods module; extents are column-major (first fastest).
struct dm_array {
    dm_elem elem = dm_elem::real;
    bool present = false;
    std::array<std::int32_t, 3> extent{0, 1, 1};
    std::vector<float> reals;        // elem real
    std::vector<std::int32_t> ints;  // elem integer or word
    std::size_t size() const { return elem == dm_elem::real ? reals.size() : ints.size(); }
};

struct dm_module {
    std::vector<dm_array> arrays;
    /// Array k (1-based).
    dm_array& operator()(int k) { return arrays[static_cast<std::size_t>(k - 1)]; }
};

struct dm_data_state {
    std::int32_t isr_count = 0;
    dm_module invarstuff;
    dm_module isr;
    dm_module pseudostuff;
    dm_module phasestuff;
};
dm_data_state& dm_data_modules();

/// "InvarStuff" together with "Isr".
void alloc_invarstuff_arrays(std::int32_t mode);
void alloc_isr_arrays(std::int32_t mode);
/// Also fills the table of candidate pseudo-translations (arrays 15 and 17)
/// when the module is created.
void alloc_pseudostuff_arrays(std::int32_t mode);
void alloc_phasestuff_arrays(std::int32_t mode);

/// Writes the text to the standard error stream and stops the engine.
[[noreturn]] void stop_on_allocation_error(std::string_view text);

}  // namespace zarn
