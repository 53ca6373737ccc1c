#include "store/data_modules.h"

#include <cmath>
#include <new>
#include <string>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "crystal/atomi.h"
#include "crystal/crystal_phase.h"
#include "crystal/elements.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

std::int32_t nonneg(std::int64_t n) {
    return n < 0 ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
}

[[noreturn]] void module_stop(const std::string& text) {
    fio::write_line(0, " " + text);
    engine_stop(text, 0);
}

// Allocates an absent array with rows × cols elements; false when the memory
// cannot be had. An existing array is left as it is.
template <typename T>
bool allocate(module_array<T>& a, std::int64_t rows, std::int64_t cols = 1) {
    if (a.present) return true;
    const std::int32_t r = nonneg(rows), c = nonneg(cols);
    try {
        a.data.assign(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), T{});
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    a.present = true;
    a.rows = r;
    a.cols = c;
    return true;
}

std::int32_t points() {
    return nonneg(data_modules().pattern_point_count);
}

void release_if_first(std::initializer_list<module_array<float>*> arrays) {
    if (!arrays.begin()[0]->present) return;
    for (auto* a : arrays) a->release();
}

// Atoms per asymmetric unit of the job's content (phase 1's species and
// operators); hydrogen left out for X-rays. The radiation is the one the
// job's species were set up for.
float job_atoms_per_asu() {
    const auto& phases = crystal_phase_module().phases;
    if (phases.size() < 1) return 0.0f;
    const CRYSTAL_PHASE_T& p = phases(1);
    const int nsym = std::max(p.space_group.n_operators, 1);
    const bool x_rays = p.species.empty() || p.species.entries.front().radiation_type == 0;
    return atoms_per_asymmetric_unit(p.species, nsym, x_rays);
}

void alloc_catena(std::int32_t mode, const char* name, std::int32_t size, module_array<std::int32_t>& list,
                  module_array<std::int32_t>& table) {
    if (mode != 1) {
        list.release();
        table.release();
        return;
    }
    if (!allocate(list, size) || !allocate(table, size, size))
        module_stop(std::string(name) + " Allocation Error");
}

}  // namespace

data_modules_state& data_modules() {
    static data_modules_state state;
    return state;
}

std::int32_t solution_pair_count(std::int32_t natm) {
    if (natm == 1) return 1;
    const auto product = static_cast<std::int32_t>(static_cast<std::int64_t>(natm) * (natm - 1));
    return static_cast<std::int32_t>(static_cast<float>(product) * 0.5f);
}

std::int32_t catena1_size(float atoms_per_asu) {
    const auto n = static_cast<std::int32_t>(std::lround(atoms_per_asu));
    return n + static_cast<std::int32_t>(std::lround(static_cast<float>(n) * 0.5f));
}

std::int32_t catena2_size(float atoms_per_asu) {
    const auto n = static_cast<std::int32_t>(std::lround(atoms_per_asu));
    return n + static_cast<std::int32_t>(std::lround(static_cast<float>(n) * 0.7f)) + 1;
}

void alloc_conteggi_arrays(std::int32_t mode) {
    auto& m = data_modules();
    auto& s = m;
    if (mode != 1) {
        if (s.pattern_count_table.empty() && !m.conteggi_2.present) return;
        std::vector<float>().swap(s.pattern_count_table);
        m.conteggi_2.release();
        return;
    }
    const std::int32_t n = points();
    bool ok = true;
    // An empty table counts as absent; an existing one keeps its size and contents.
    if (s.pattern_count_table.empty()) {
        try {
            s.pattern_count_table.assign(static_cast<std::size_t>(n) * 7, 0.0f);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    ok = allocate(m.conteggi_2, n, 2) && ok;
    if (!ok) module_stop("Conteggi Allocation Error");
}

void alloc_calcfig_arrays(std::int32_t mode) {
    auto& m = data_modules();
    if (mode != 1) return release_if_first({&m.calcfig_1, &m.calcfig_2});
    bool ok = allocate(m.calcfig_1, points());
    ok = allocate(m.calcfig_2, static_cast<std::int64_t>(riflessi_module().refl_count) + 2,
                  500) &&
         ok;
    if (!ok) module_stop("Calcfig Allocation Error");
}

void alloc_calcprofile_arrays(std::int32_t mode) {
    auto& m = data_modules();
    if (mode != 1) return m.calcprofile.release();
    if (!allocate(m.calcprofile, riflessi_module().refl_count, m.max_profile_points))
        module_stop("CalcProfile Allocation Error");
}

void alloc_profileapp_arrays(std::int32_t mode) {
    auto& m = data_modules();
    if (mode != 1) return release_if_first({&m.profileapp_1, &m.profileapp_2});
    bool ok = allocate(m.profileapp_1, points(), 7);
    ok = allocate(m.profileapp_2, points(), 2) && ok;
    if (!ok) module_stop("ProfileApp Allocation Error");
}

void alloc_smoothing_arrays(std::int32_t mode) {
    auto& m = data_modules();
    if (mode != 1) return m.smoothing.release();
    if (!allocate(m.smoothing, points())) module_stop("Smoothing Allocation Error");
}

void alloc_varnoindix_arrays(std::int32_t mode) {
    auto& m = data_modules();
    if (mode != 1) return m.varnoindix.release();
    if (!allocate(m.varnoindix, points())) module_stop("VarnoIndix Allocation Error");
}

void alloc_fourstaff_arrays(std::int32_t mode) {
    auto& m = data_modules();
    if (mode != 1) return m.fourstaff.release();
    if (!allocate(m.fourstaff, m.fourstaff_point_count)) module_stop("FourStaff Allocation Error");
}

void alloc_graphicapp_arrays(std::int32_t mode) {
    auto& m = data_modules();
    if (mode != 1) return m.graphicapp.release();
    if (!allocate(m.graphicapp, points(), 14)) module_stop("GraphicApp Allocation Error");
}

void alloc_solutions_arrays(std::int32_t mode) {
    auto& m = data_modules();
    if (mode != 1) return release_if_first({&m.solutions_pairs, &m.solutions_atoms});
    if (m.solutions_pairs.present) return;
    const std::int32_t natm = nonneg(atomi_module().work_atom_count);
    const std::int32_t npair = solution_pair_count(natm);
    if (!allocate(m.solutions_pairs, npair, 5) ||
        !allocate(m.solutions_atoms, static_cast<std::int64_t>(npair) * natm, 4))
        module_stop("Solutions Allocation Error");
}

void alloc_solutions_acc_arrays(std::int32_t mode) {
    auto& m = data_modules();
    if (mode != 1) {
        std::vector<SOLUTION_ACC>().swap(m.solutions_acc);
        m.solutions_acc_present = false;
        return;
    }
    if (m.solutions_acc_present) return;
    try {
        m.solutions_acc.assign(static_cast<std::size_t>(nonneg(m.stored_solution_count)), SOLUTION_ACC{});
    } catch (const std::bad_alloc&) {
        module_stop("Solutions_acc Allocation Error");
    }
    m.solutions_acc_present = true;
    for (auto& s : m.solutions_acc) allocate(s.coordinates, 3, atomi_module().work_atom_count);
}

void alloc_catena1_arrays(std::int32_t mode) {
    auto& m = data_modules();
    alloc_catena(mode, "Catena1", mode == 1 ? catena1_size(job_atoms_per_asu()) : 0, m.catena1_list,
                 m.catena1_table);
}

void alloc_catena2_arrays(std::int32_t mode) {
    auto& m = data_modules();
    alloc_catena(mode, "Catena2", mode == 1 ? catena2_size(job_atoms_per_asu()) : 0, m.catena2_list,
                 m.catena2_table);
}

void alloc_calcprofileapp_arrays(std::int32_t) {}
void alloc_correlazione_arrays(std::int32_t) {}
void alloc_background_arrays(std::int32_t) {}

void allocate_workspace(std::int32_t& mode) {
    auto& m = data_modules();
    if (mode != 1) {
        m.workspace.release();
        return;
    }
    if (!allocate(m.workspace, m.workspace_words)) {
        const float mb = static_cast<float>(m.workspace_words) * 3.81469727e-6f;  // words × 2^-18
        const std::string text = "Required " + fio::fmt_f(mb, 8, 2) + " Mb of memory, too much" +
                                 " for your computer !!! Program stops";
        show_message("ERROR", text, MSG_ERROR);
        mode = -1;
        return;
    }
    std::fill(m.workspace.data.begin(), m.workspace.data.end(), 0);
}

}  // namespace zarn
