// Structure model records and model lists.
#include "crystal/model_util.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/fortran_io.h"
#include "base/numlib_sort.h"
#include "crystal/atom_lists.h"

namespace zarn {

void model_copy_atoms(MODEL_TYPE& model, const atom_list* atoms, const bond_list* bonds,
                      std::span<const float> values) {
    if (atoms) copy_atom_list(model.atoms, *atoms);
    if (bonds) assign_bond_list(model.bonds, *bonds);
    const std::size_t k = std::min<std::size_t>(values.size(), MODEL_VALUE_COUNT);
    for (std::size_t i = 0; i < k; ++i) model.values[i] = values[i];
}

void model_copy_out(const MODEL_TYPE& model, atom_list* atoms, bond_list* bonds, std::span<float> values) {
    if (atoms) {
        atoms->release();
        copy_atom_list(*atoms, model.atoms);
    }
    if (bonds) {
        bonds->release();
        assign_bond_list(*bonds, model.bonds);
    }
    const std::size_t k = std::min<std::size_t>(values.size(), MODEL_VALUE_COUNT);
    for (std::size_t i = 0; i < k; ++i) values[i] = model.values[i];
}

void model_array_allocate(model_list& list, std::int32_t n) {
    resize_array_discard(list, n);
}

void model_array_resize(model_list& list, std::int32_t n) {
    resize_array_keep(list, n, true);
}

void model_array_append(model_list& list, const atom_list* atoms, std::span<const float> values,
                        const bond_list* bonds) {
    const std::int32_t k = model_count(list) + 1;
    model_array_resize(list, k);
    model_copy_atoms(list(k), atoms, bonds, values);
}

void remove_model(model_list& list, std::int32_t k) {
    const std::int32_t n = model_count(list);
    if (k < 1 || k >= n) return;
    std::vector<MODEL_TYPE> moved(list.values().begin() + k, list.values().end());
    for (std::int32_t i = k; i <= n - 1; ++i) list(i) = moved[static_cast<std::size_t>(i - k)];
}

void select_best_model(const model_list& list, std::int32_t p, atom_list& atoms, std::span<float> values,
                       bond_list* bonds, std::optional<std::int32_t> q) {
    atoms.release();
    if (bonds) bonds->release();
    if (model_count(list) < 1) return;
    std::int32_t c = 1;
    const auto value = [&](std::int32_t i, std::int32_t j) {
        return list(i).values[static_cast<std::size_t>(j - 1)];
    };
    if (q) {
        bool found = false;
        float m = 0.0f;
        for (std::int32_t i = 1; i <= list.size(); ++i) {
            if (!(value(i, *q) > 0.0f)) continue;  // a NaN never takes part
            if (!found || value(i, p) < m) {
                found = true;
                c = i;
                m = value(i, p);
            }
        }
    } else {
        float m = std::numeric_limits<float>::infinity();
        for (std::int32_t i = 1; i <= list.size(); ++i)
            if (value(i, p) < m) {
                c = i;
                m = value(i, p);
            }
    }
    model_copy_out(list(c), &atoms, bonds, values);
}

void sort_models(model_list& list, std::int32_t a, std::optional<std::int32_t> q) {
    const std::int32_t n = model_count(list);
    if (n < 1) return;
    const std::size_t key_index = static_cast<std::size_t>(std::abs(a) - 1);
    std::vector<float> keys(static_cast<std::size_t>(n));
    if (q) {
        float m = -std::numeric_limits<float>::infinity();
        for (const MODEL_TYPE& model : list) m = std::max(m, model.values[key_index]);
        for (std::int32_t i = 1; i <= n; ++i) {
            const float vq = list(i).values[static_cast<std::size_t>(*q - 1)];
            keys[static_cast<std::size_t>(i - 1)] =
                (vq != 0.0f) ? list(i).values[key_index] : m + 1000.0f * static_cast<float>(i);
        }
    } else {
        for (std::int32_t i = 1; i <= n; ++i)
            keys[static_cast<std::size_t>(i - 1)] = list(i).values[key_index];
    }
    std::vector<int> idx(static_cast<std::size_t>(n));
    indexx_sp(keys, idx);
    if (a < 0) std::reverse(idx.begin(), idx.end());
    const std::vector<MODEL_TYPE> temporary = list.values();
    for (std::int32_t i = 1; i <= n; ++i)
        list(i) = temporary[static_cast<std::size_t>(idx[static_cast<std::size_t>(i - 1)] - 1)];
}

void write_model_values(const model_list& list, std::optional<std::int32_t> n,
                        std::span<const std::int32_t> marked, std::optional<std::string_view> prefix) {
    if (model_count(list) < 1) return;
    const std::int32_t count = std::min(n.value_or(MODEL_VALUE_COUNT), MODEL_VALUE_COUNT);
    for (const MODEL_TYPE& model : list) {
        std::string line;
        for (std::int32_t l = 1; l <= count; ++l) {
            const float v = model.values[static_cast<std::size_t>(l - 1)];
            const bool as_integer = std::find(marked.begin(), marked.end(), l) != marked.end();
            std::string field;
            if (as_integer) {
                // Truncation toward zero; values outside the integer range overflow the field.
                if (std::isfinite(v) && std::fabs(v) < 2.0e9f)
                    field = fio::fmt_i(static_cast<long long>(std::trunc(v)), 10);
                else
                    field = std::string(10, '*');
            } else {
                field = fio::fmt_f(v, 10, 4);
            }
            line += "   " + field;
        }
        if (line.size() > 300) line.resize(300);
        std::string record;
        if (prefix) {
            std::string p(*prefix);
            while (!p.empty() && p.back() == ' ') p.pop_back();
            record = p + "  " + line;
        } else {
            record = "  " + line;
        }
        fio::write_line(6, record);
    }
}

void model_write(fio::record_writer& out, const model_list& list) {
    out.put(model_count(list));
    out.end_record();
    for (const MODEL_TYPE& model : list) {
        write_atoms_binary(out, model.atoms, &model.bonds);
        out.put(std::span<const float>(model.values));
        out.end_record();
    }
}

void model_read(fio::record_reader& in, model_list& list, ERROR_TYPE& error) {
    error = ERROR_TYPE{};
    const auto fail = [&] { set_error(error, "Error on reading structure"); };
    std::int32_t n = 0;
    if (!in.next_record() || !in.get(n)) return fail();
    if (n < 0) return;
    // The models are read into a fresh list that grows one model at a time,
    // so a damaged count cannot size a huge array before the records that
    // should follow it are seen. The list receives what was read, also after
    // a failure.
    model_list fresh;
    fresh.allocate(0);
    for (std::int32_t i = 1; i <= n; ++i) {
        fresh.values().emplace_back();
        MODEL_TYPE& model = fresh.values().back();
        read_atoms_binary(in, model.atoms, &model.bonds, error);
        if (error.error) break;
        if (!in.next_record() || !in.get(std::span<float>(model.values))) {
            fail();
            break;
        }
    }
    if (n == 0)
        list.release();
    else
        list = std::move(fresh);
}

void model_array_finalize(model_list& list) {
    list.release();
}

}  // namespace zarn
