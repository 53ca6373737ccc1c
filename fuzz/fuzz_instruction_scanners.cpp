// Fuzz target for the two quick scans of an instruction file made before it
// is read: the window and job lines, and the structure name that names the
// run's files. The input is the file's content.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/listing.h"
#include "driver/run_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zarn::fuzz::quiet_engine();
    const std::string path = zarn::fuzz::write_work_file("scan.zar", data, size);
    if (path.empty()) return 0;
    std::string job_text;
    int status = 0;
    zarn::prescan_instruction_file(path, job_text, status);
    zarn::set_run_file_names(path, status);
    zarn::fuzz::remove_work_file(path);
    return 0;
}
