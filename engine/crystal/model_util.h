// Stored structure models: an atom list, a bond list and ten bookkeeping
// values per model (figures of merit, sequence numbers, counts), and the
// operations on model lists: resize, append, remove, rank, sort, list and
// the model section of the project file.
//
// Value and key indices are 1-based (1..10). Model positions are 1-based.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/arrayutil.h"
#include "base/errormod.h"
#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"

namespace zarn {

namespace fio {
class record_writer;
class record_reader;
}  // namespace fio

inline constexpr std::int32_t MODEL_VALUE_COUNT = 10;

struct MODEL_TYPE {
    atom_list atoms;
    bond_list bonds;
    std::array<float, MODEL_VALUE_COUNT> values{};
};

using model_list = growable_array<MODEL_TYPE>;

/// Replaces the parts that are given; of `values` the first min(size, 10).
void model_copy_atoms(MODEL_TYPE& model, const atom_list* atoms = nullptr, const bond_list* bonds = nullptr,
                      std::span<const float> values = {});
/// Gives the parts asked for (null / empty span = not asked).
void model_copy_out(const MODEL_TYPE& model, atom_list* atoms = nullptr, bond_list* bonds = nullptr,
                    std::span<float> values = {});
/// Number of models; 0 for an absent list.
inline std::int32_t model_count(const model_list& list) {
    return list.size();
}
/// n < 0 or n equal to the count: nothing; otherwise n default models (n = 0: absent).
void model_array_allocate(model_list& list, std::int32_t n);
/// n models, the first min(n, count) kept; n = 0 frees the list.
void model_array_resize(model_list& list, std::int32_t n);
/// Appends one model holding the given parts.
void model_array_append(model_list& list, const atom_list* atoms = nullptr,
                        std::span<const float> values = {}, const bond_list* bonds = nullptr);
/// Moves models k+1..n down by one; the count is unchanged (the last model stays).
void remove_model(model_list& list, std::int32_t k);
/// The model with the smallest values(p) (among those with values(q) > 0 when q is given).
void select_best_model(const model_list& list, std::int32_t p, atom_list& atoms, std::span<float> values = {},
                       bond_list* bonds = nullptr, std::optional<std::int32_t> q = std::nullopt);
/// Sorts by values(|a|), ascending for a > 0 and descending for a < 0; with q
/// the models whose values(q) is 0 go behind the others.
void sort_models(model_list& list, std::int32_t a, std::optional<std::int32_t> q = std::nullopt);
/// One line of values per model on unit 6; marked indices are written as integers.
void write_model_values(const model_list& list, std::optional<std::int32_t> n = std::nullopt,
                        std::span<const std::int32_t> marked = {},
                        std::optional<std::string_view> prefix = std::nullopt);
/// The model section: count, then per model its atoms and bonds and one record of ten values.
void model_write(fio::record_writer& out, const model_list& list);
/// Reads the model section; "Error on reading structure" on a failed or missing record.
void model_read(fio::record_reader& in, model_list& list, ERROR_TYPE& error);
void model_array_finalize(model_list& list);

}  // namespace zarn
