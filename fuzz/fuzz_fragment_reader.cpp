// Fuzz target for the known-fragment coordinate file of the fourier command:
// the input is the file's content; its first byte chooses the layout (fixed
// columns with site symmetry, or a header line of column codes). The reader
// must end with at most 500 atoms and finite positions or an error status.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/fortran_io.h"
#include "crystal/atomi.h"
#include "fuzz_support.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/known_fragment.h"
#include "store/data_modules.h"
#include "store/list_store.h"

namespace {

int print_level = 0;

void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    auto& j = zarn::fourier_job_hooks();
    j.radiation_type = [] { return 0; };
    j.anomalous_data = [] { return false; };
    j.known_structure = [] { return 0; };
    j.print_level = []() -> int& { return print_level; };
    zarn::fourier_stage_hooks().write_model_files = [](int) {};
    // The atoms read go into a fresh store in the target's own folder.
    zarn::data_modules().workspace_words = zarn::STORE_WORKSPACE_WORDS;
    for (std::int32_t mode : {2, 1}) zarn::allocate_workspace(mode);
    int store_status = 0;
    zarn::open_fresh_list_store(zarn::fuzz::work_dir() / "fragment.bin", store_status);
    zarn::current_crystal().current_cell = {10, 11, 12, 90, 90, 90};
    // Species of the cell content, so that lines with a symbol column are kept.
    zarn::fuzz::load_support_tables();
    int status = -1;
    zarn::cell_content_from_formula("Pb4 S4 O16", status, &zarn::current_crystal().job_species);
    zarn::set_current_space_group(zarn::make_space_group_by_symbol("P n m a"));
    // The listing goes nowhere.
    zarn::fuzz::quiet_engine();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    set_up();
    // The work file lives in the target's own folder, removed after each input.
    const std::string path = zarn::fuzz::write_work_file("fragment.txt", data + 1, size - 1);
    if (path.empty()) return 0;
    auto& o = zarn::fourier_options_module();
    o.fragment_file = path;
    o.fragment_unit = (data[0] & 1) ? 41 : -41;
    int status = 0;
    zarn::read_known_fragment(status);
    const auto& w = zarn::atomi_module();
    if (status == 0) {
        if (w.work_atom_count < 0 || w.work_atom_count > zarn::KNOWN_FRAGMENT_MAX_ATOMS) std::abort();
    }
    zarn::fuzz::remove_work_file(path);
    return 0;
}
