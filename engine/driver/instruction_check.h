// The check of an instruction file before it runs: the job header, the
// order of the commands, the completion of the solution chain, the transfer
// into the instruction stack, the structure file and the run header.
#pragma once

#include <array>
#include <string>

#include "driver/engine_driver.h"

namespace zarn {

struct instruction_check_state {
    std::array<int, 7> solution_chain{5, 6, 8, 9, 10, 11, 12};
    int end_sequence = 12;
    int trial_count = 20;
};
instruction_check_state& instruction_check_module();

/// Reads (when a name is given) and checks the instruction file. data_kind:
/// 4 powder pattern, 2 reflection file. status 0 when the run may start, -1
/// when the file could not be read or the order check failed, -2 when the
/// structure file cannot be opened.
void check_instruction_file(int& data_kind, int& initialised, const run_options& options, int& status,
                            const std::string* file_name = nullptr);

}  // namespace zarn
