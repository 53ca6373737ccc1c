#include "crystal/model_util_extra.h"

namespace zarn {

model_list& engine_structure_models() {
    static model_list models;
    return models;
}

}  // namespace zarn
