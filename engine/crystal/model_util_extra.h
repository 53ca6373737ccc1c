// The engine's list of stored structure models: the models a job keeps for
// the whole run (saved and restored with the project).
#pragma once

#include "crystal/model_util.h"

namespace zarn {

/// The job's list of structure models.
model_list& engine_structure_models();

}  // namespace zarn
