// Set-up shared by the map-code tests: the symmetry library and element
// table, a current crystal (cell, space group, cell content), the job values
// the map code reads, and the oracles' output parsed into numbers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/errormod.h"
#include "common/crystal_tables.h"
#include "common/test_support.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/symmetry_area.h"
#include "pattern/normalisation.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/map_symmetry.h"
#include "store/data_modules.h"
#include "store/list_store.h"

namespace zarn::testing {

/// The job values the map code reads, as a test sets them.
struct fake_job {
    int radiation = 0;
    bool anomalous = false;
    int known = 0;
    int print_level = 0;
    float overall_b = 3.0f;
    float overall_scale = 1.0f;
};
inline fake_job& job() {
    static fake_job j;
    return j;
}

inline void install_fake_job() {
    job() = fake_job{};
    auto& h = fourier_job_hooks();
    h.radiation_type = [] { return job().radiation; };
    h.anomalous_data = [] { return job().anomalous; };
    h.clear_anomalous_data = [] { job().anomalous = false; };
    h.known_structure = [] { return job().known; };
    h.print_level = []() -> int& { return job().print_level; };
    // The normalisation's K and B, as after a normal command.
    normalisation_module().normalised = true;
    normalisation_module().b = job().overall_b;
    normalisation_module().scale = job().overall_scale;
}

inline void load_tables() {
    load_support_tables();
}

/// Cell, space group (library symbol) and cell content (a formula for the
/// whole cell) become the current crystal, with the map code's symmetry.
inline void install_crystal(const cell6& cell, const std::string& symbol, const std::string& formula = "") {
    load_tables();
    register_map_symmetry_hooks();
    install_fake_job();
    current_crystal_release();
    current_crystal().current_cell = cell;
    set_current_space_group(make_space_group_by_symbol(symbol));
    if (!formula.empty()) {
        int status = -1;
        cell_content_from_formula(formula, status, &current_crystal().job_species);
        ASSERT_EQ(status, 0);
        select_radiation_coefficients(current_crystal().job_species, 0);
    }
}

/// A fresh, empty list store in a folder of its own, with the job's
/// workspace, for as long as the object lives.
class scoped_list_store {
public:
    scoped_list_store() : dir_(fresh_temp_dir("store")) {
        list_store_release();
        data_modules().workspace_words = STORE_WORKSPACE_WORDS;
        std::int32_t mode = 2;
        allocate_workspace(mode);
        mode = 1;
        allocate_workspace(mode);
        int status = 0;
        open_fresh_list_store(dir_ / "job.bin", status);
        EXPECT_EQ(status, 0);
        clear_store_failure();
    }
    ~scoped_list_store() {
        close_list_store(true);
        list_store_release();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    scoped_list_store(const scoped_list_store&) = delete;
    scoped_list_store& operator=(const scoped_list_store&) = delete;
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

/// Whitespace-separated numbers of a text.
inline std::vector<double> numbers_of(const std::string& text) {
    std::vector<double> v;
    std::istringstream in(text);
    for (double x; in >> x;) v.push_back(x);
    return v;
}

}  // namespace zarn::testing
