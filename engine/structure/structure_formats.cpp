#include "driver/structure_formats.h"

#include <string>

#include "base/text_case.h"
#include "pattern/fileutil.h"

namespace zarn {

int format_from_extension(std::string_view file_name) {
    const std::string name = strip_directory(file_name);
    if (!file_name_has_dot(name)) return 0;
    const std::string ext = to_upper(file_extension(name));
    static const struct {
        const char* ext;
        int code;
    } table[] = {{"CIF", 1},  {"PDB", 2},  {"ENT", 2},    {"RES", 3},  {"INS", 3},    {"FRA", 4},
                 {"FRAC", 4}, {"XYZ", 5},  {"ZMT", 6},    {"FH", 6},   {"FHZ", 6},    {"MOL", 7},
                 {"MDL", 7},  {"SDF", 7},  {"SD", 7},     {"MOL2", 8}, {"ML2", 8},    {"MOP", 9},
                 {"POV", 10}, {"OUT", 11}, {"LOG", 11},   {"INP", 12}, {"GAMIN", 12}, {"NW", 13},
                 {"COM", 14}, {"GAU", 14}, {"GZMAT", 15}, {"IN", 16},  {"D12", 17}};
    for (const auto& e : table)
        if (ext == e.ext) return e.code;
    return 0;
}

}  // namespace zarn
