// Structure files: reading a 5,000-atom CIF with our reader beside gemmi's
// (cif::read_file + make_small_structure_from_block) in the same run, and
// writing the same structure as CIF, PDB and SHELX files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crystal/crystal_phase.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "structure/cif_structures.h"
#include "structure/cif_writer.h"
#include "structure/structure_writers.h"

#ifdef ZARN_BENCH_GEMMI
#include <gemmi/cif.hpp>
#include <gemmi/smcif.hpp>
#endif

namespace {

namespace fs = std::filesystem;
using namespace zarn;

constexpr int atom_count = 5000;

const fs::path& bench_folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "zarn_bench_structure_files";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void load_tables() {
    static bool loaded = false;
    if (loaded) return;
    spginfom_module().library_file_name = "/usr/share/ccp4/syminfo.lib";
    ERROR_TYPE error;
    read_syminfo(error);
    read_atom_properties((fs::path(ZARN_SUPPORT_DIR) / "AtomProperties.xen").string(), error);
    loaded = true;
}

// A P1 structure of 5,000 carbon and oxygen sites in a 60 Å cell, as a CIF.
const fs::path& large_cif() {
    static const fs::path path = [] {
        const fs::path p = bench_folder() / "large.cif";
        std::ofstream out(p);
        out << "data_large\n_cell_length_a 60\n_cell_length_b 61\n_cell_length_c 62\n"
               "_cell_angle_alpha 90\n_cell_angle_beta 95\n_cell_angle_gamma 90\n"
               "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n"
               "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
               "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n_atom_site_occupancy\n";
        unsigned seed = 12345u;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<double>((seed >> 8) & 0xFFFFFF) / 16777216.0;
        };
        char line[160];
        for (int i = 1; i <= atom_count; ++i) {
            const bool oxygen = i % 5 == 0;
            std::snprintf(line, sizeof line, "%s%d %s %.5f %.5f %.5f %.4f 1.0\n", oxygen ? "O" : "C", i,
                          oxygen ? "O" : "C", next(), next(), next(), 0.01 + 0.04 * next());
            out << line;
        }
        return p;
    }();
    return path;
}

void BM_ReadLargeCif(benchmark::State& state) {
    load_tables();
    const std::string name = large_cif().string();
    for (auto _ : state) {
        std::vector<CRYSTAL_PHASE_T> phases;
        std::vector<ERROR_TYPE> statuses;
        int count = 0;
        read_cif_structures(name, phases, count, false, CELL_TYPE{}, statuses);
        benchmark::DoNotOptimize(phases.data());
        if (phases.empty() || phases[0].atoms.size() != atom_count) state.SkipWithError("the CIF was not read");
    }
}
BENCHMARK(BM_ReadLargeCif)->Unit(benchmark::kMillisecond);

#ifdef ZARN_BENCH_GEMMI
void BM_GemmiReadLargeCif(benchmark::State& state) {
    const std::string name = large_cif().string();
    for (auto _ : state) {
        gemmi::cif::Document doc = gemmi::cif::read_file(name);
        gemmi::SmallStructure st = gemmi::make_small_structure_from_block(doc.blocks.at(0));
        benchmark::DoNotOptimize(st.sites.data());
        if (st.sites.size() != atom_count) state.SkipWithError("gemmi did not read the CIF");
    }
}
BENCHMARK(BM_GemmiReadLargeCif)->Unit(benchmark::kMillisecond);
#endif

// The structure as our reader gives it, with its species list.
const CRYSTAL_PHASE_T& large_phase() {
    static const CRYSTAL_PHASE_T phase = [] {
        load_tables();
        std::vector<CRYSTAL_PHASE_T> phases;
        std::vector<ERROR_TYPE> statuses;
        int count = 0;
        read_cif_structures(large_cif().string(), phases, count, false, CELL_TYPE{}, statuses);
        CRYSTAL_PHASE_T p = phases.at(0);
        for (const char* s : {"C", "O"}) add_element_to_content(p.species, element_index_of_symbol(s), 1.54056f, 0);
        link_atoms_to_elements(p.atoms, p.species);
        return p;
    }();
    return phase;
}

void BM_WriteLargeCif(benchmark::State& state) {
    const CRYSTAL_PHASE_T& p = large_phase();
    const std::string name = (bench_folder() / "written.cif").string();
    for (auto _ : state) {
        ERROR_TYPE status;
        if (!write_cif(name, p.atoms, p.cell, p.space_group, p.species, "zarn bench", {}, status))
            state.SkipWithError("the CIF was not written");
    }
}
BENCHMARK(BM_WriteLargeCif)->Unit(benchmark::kMillisecond);

void BM_WriteLargePdb(benchmark::State& state) {
    const CRYSTAL_PHASE_T& p = large_phase();
    const std::string name = (bench_folder() / "written.pdb").string();
    for (auto _ : state) {
        ERROR_TYPE status;
        if (!write_pdb(name, p.atoms, p.cell, p.bonds, p.space_group, status))
            state.SkipWithError("the PDB file was not written");
    }
}
BENCHMARK(BM_WriteLargePdb)->Unit(benchmark::kMillisecond);

void BM_WriteLargeShelx(benchmark::State& state) {
    const CRYSTAL_PHASE_T& p = large_phase();
    const std::string name = (bench_folder() / "written.res").string();
    for (auto _ : state) {
        ERROR_TYPE status;
        if (!write_shelx_file(name, p.atoms, p.bonds, p.cell, p.space_group, 1.54056f, p.species, "large", "zarn",
                              status))
            state.SkipWithError("the SHELX file was not written");
    }
}
BENCHMARK(BM_WriteLargeShelx)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
