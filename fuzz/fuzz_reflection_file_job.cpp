// Fuzz target for a job started from a reflection file: the first byte
// chooses the cell and group (and whether the file is an "fc" file of
// amplitudes), the rest is the file's content. The reader, the reduction
// to representatives and the merging run on it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crystal/spginfom.h"
#include "driver/data_command.h"
#include "driver/reflection_file_input.h"
#include "fuzz_support.h"
#include "store/riflessi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    zarn::fuzz::quiet_engine();
    struct setting {
        const char* group;
        zarn::cell6 cell;
    };
    static const std::array<setting, 4> settings{{
        {"P 1", {5.0f, 6.0f, 7.0f, 80.0f, 85.0f, 95.0f}},
        {"P n m a", {8.48f, 5.398f, 6.958f, 90.0f, 90.0f, 90.0f}},
        {"F m -3 m", {4.0f, 4.0f, 4.0f, 90.0f, 90.0f, 90.0f}},
        {"P 63/m", {9.4f, 9.4f, 6.9f, 90.0f, 90.0f, 120.0f}},
    }};
    const setting& s = settings[data[0] % 4];
    zarn::install_job_cell(s.cell);
    zarn::install_job_space_group(zarn::make_space_group_by_symbol(s.group));
    const std::string name = (data[0] & 4) ? "input.fc" : "input.hkl";
    const std::string path = zarn::fuzz::write_work_file(name, data + 1, size - 1);
    if (path.empty()) return 0;
    int status = 0;
    zarn::load_reflection_list(path, status);
    const auto& r = zarn::riflessi_module();
    if (status >= 0 && r.refl_count < 0) std::abort();
    zarn::fuzz::remove_work_file(path);
    return 0;
}
