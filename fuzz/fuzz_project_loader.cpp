// Fuzz target for the project loader. The first byte chooses whether the
// rest is the whole file or the sections after a well-formed header (so that
// the section readers are reached quickly).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "driver/project_file.h"
#include "fuzz_support.h"

namespace {

void frame(std::string& out, const std::string& payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    for (int k = 0; k < 2; ++k) {
        if (k == 1) out += payload;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    zarn::fuzz::quiet_engine();
    std::string bytes;
    if (data[0] & 1) {
        std::string header(zarn::PROJECT_HEADER_BYTES, ' ');
        header.replace(0, 9, "fuzz.bin");
        frame(bytes, header);
        frame(bytes, std::string("\0\0\0\0", 4));
    }
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string path = zarn::fuzz::write_work_file("project.zarn", bytes);
    if (path.empty()) return 0;
    zarn::load_project(path);
    zarn::fuzz::remove_work_file(path);
    return 0;
}
