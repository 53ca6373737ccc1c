#include "structure/structure_formats.h"

#include <string>

#include "base/text_case.h"
#include "pattern/fileutil.h"

namespace zarn {

int format_from_extension(std::string_view file_name) {
    std::string name = strip_directory(file_name);
    if (const std::size_t nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!file_name_has_dot(name)) return 0;
    const std::string ext = to_upper(file_extension(name));
    static const struct {
        const char* ext;
        int code;
    } format_table[] = {{"CIF", 1},  {"PDB", 2},  {"ENT", 2},    {"RES", 3},  {"INS", 3},    {"FRA", 4},
                        {"FRAC", 4}, {"XYZ", 5},  {"ZMT", 6},    {"FH", 6},   {"FHZ", 6},    {"MOL", 7},
                        {"MDL", 7},  {"SDF", 7},  {"SD", 7},     {"MOL2", 8}, {"ML2", 8},    {"MOP", 9},
                        {"POV", 10}, {"OUT", 11}, {"LOG", 11},   {"INP", 14}, {"GAMIN", 14}, {"NW", 15},
                        {"COM", 16}, {"GAU", 16}, {"GZMAT", 17}, {"IN", 19},  {"D12", 20}};
    for (const auto& e : format_table)
        if (ext == e.ext) return e.code;
    return 0;
}

}  // namespace zarn
