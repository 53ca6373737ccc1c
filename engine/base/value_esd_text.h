// A value with its standard uncertainty as "value(uncertainty)", the
// uncertainty counted in units of the value's last written decimal.
#pragma once

#include <optional>
#include <string>

namespace zarn {

/// 10.12345 with 0.00043 gives "10.1235(4)", 1234.56 with 14.3 gives
/// "1235(14)". The uncertainty keeps two digits when its leading digit is 1.
/// A zero uncertainty (below 2^-23) gives the value alone: with `decimals`
/// given, real_to_text(value, decimals); otherwise the 13-character
/// five-significant-digit text. An uncertainty needing more than 7
/// decimals gives the value with 7 decimals.
std::string value_esd_to_text(float value, float esd, std::optional<int> decimals = std::nullopt);

}  // namespace zarn
