// Fuzz target for the result files of the outside indexing programs: the
// first byte chooses DICVOL14's "dicvol_out.ord" (with the peak count and
// the zero refinement flag from its bits) or McMaille's summary, the rest is
// the file's content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "pattern/indexing/indexing_frontend.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    zarn::fuzz::quiet_engine();
    const std::uint8_t mode = data[0];
    const std::string path = zarn::fuzz::write_work_file("indexing_result.txt", data + 1, size - 1);
    if (path.empty()) return 0;
    zarn::cell_list cells;
    int count = 0;
    if (mode & 1) {
        const int peaks = (mode & 2) ? 30 : 20;
        zarn::read_dicvol_output(path, peaks, cells, (mode >> 2) & 1, count);
    } else {
        zarn::read_mcmaille_output(path, cells, count, 20 + (mode >> 1) % 60);
    }
    zarn::fuzz::remove_work_file(path);
    if (count < 0 || static_cast<std::size_t>(count) > cells.size()) std::abort();
    zarn::plausible_cell_list list;
    zarn::append_cells(list, cells);
    zarn::print_cell_list(list, 6);
    return 0;
}
