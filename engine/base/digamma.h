// The digamma function and the special functions' common error reporter.
//
// A special function that fails hands an integer error code and a six-
// character routine name to report_numeric_error, which classifies the code
// and writes a one-line message on its output unit when its print level
// allows. The reporter's state lives for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarn {

/// State of the numeric error reporter.
struct numeric_error_state {
    /// 0 prints nothing; 1 terminal errors; 2 also warnings with fix; 3 also
    /// warnings; 4 also undefined codes.
    std::int32_t print_level = 4;
    std::string current_name = "      ";
    std::string prefix_name = "      ";
    bool prefix_pending = false;
    std::int32_t output_unit = 6;
    std::int32_t input_unit = 5;
};

/// The single instance of the reporter's state.
numeric_error_state& numeric_error_module();

/// Classifies code and reports it under the first six characters of name
/// (blank-padded): codes above 999 are undefined, 129..999 terminal errors,
/// 65..128 warnings with fix, 33..64 warnings; below -32 the name is stored
/// as a prefix for the next message; -32..32 under "UERSET" sets the print
/// level (the old level is written back into code), under another name it is
/// undefined.
void report_numeric_error(std::int32_t& code, std::string_view name);

/// The digamma function ψ(x) = d/dx ln Γ(x), in double precision. code is 0
/// on success; 129 (argument too large for the reflection, result 0), 130
/// (pole at x <= 0, result +1.797693e307) or 131 (pole at a tiny positive x,
/// result -1.797693e307) on failure, which is also reported under "MMPSI ".
double MMPSI(double x, std::int32_t& code);

/// option 1 reads the reporter's input and output units into the arguments;
/// 2 sets the input unit; 3 sets the output unit; any other does nothing.
void numeric_error_units(std::int32_t option, std::int32_t& input_unit, std::int32_t& output_unit);

/// copy = the first min(n, 129) characters of text; length = position of
/// its last non-blank character (0 when all blank or n <= 0).
void name_used_length(std::string_view text, std::int32_t n, std::string& copy, std::int32_t& length);

}  // namespace zarn
