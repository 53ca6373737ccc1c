// Fuzz target for the reflection-list reader and the number-column reader:
// the first byte chooses the reader (and the reflection layout), the rest is
// the file's content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errormod.h"
#include "fuzz_support.h"
#include "pattern/column_files.h"
#include "pattern/column_files_reflections.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    zarn::fuzz::quiet_engine();
    const std::string path = zarn::fuzz::write_work_file("columns.txt", data + 1, size - 1);
    if (path.empty()) return 0;
    zarn::ERROR_TYPE error;
    int count = 0;
    switch (data[0] % 4) {
        case 0: {
            std::vector<float> values;
            zarn::read_number_column(path, values, count, error);
            if (!error.error && static_cast<std::size_t>(count) > values.size()) std::abort();
            break;
        }
        default: {
            static const char* const kinds[3] = {"shelx", "fc", "free"};
            zarn::reflection_list list;
            zarn::read_reflection_file(path, list, count, kinds[data[0] % 4 - 1], error);
            if (!error.error && count != zarn::reflection_list_size(list)) std::abort();
            break;
        }
    }
    zarn::fuzz::remove_work_file(path);
    return 0;
}
