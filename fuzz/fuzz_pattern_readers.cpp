// Fuzz target for the pattern readers: the first byte chooses the type code,
// the rest is the file's content. fuzz/seeds starts the corpus from the real
// patterns of the public data folder, each behind the code of its reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "pattern/pattern_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    zarn::fuzz::quiet_engine();
    const int code = 2 + data[0] % 14;  // 2..15
    const std::string path = zarn::fuzz::write_work_file("pattern.dat", data + 1, size - 1);
    if (path.empty()) return 0;
    zarn::pattern_read_result r;
    zarn::read_pattern_file(path, code, r);
    zarn::fuzz::remove_work_file(path);
    return 0;
}
