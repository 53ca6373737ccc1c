// Fuzz target for the pattern readers: the first byte chooses the type code,
// the rest is the file's content.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "pattern/pattern_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const std::string path = "/tmp/zarn_fuzz_pattern_" + std::to_string(::getpid()) + ".dat";
    const int code = 2 + data[0] % 14;  // 2..15
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        return 0;
    }
    zarn::pattern_read_result r;
    zarn::read_pattern_file(path, code, r);
    return 0;
}
