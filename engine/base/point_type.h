// One point of a powder pattern, and the platform's path separator.
//
// These two small types belong to the data-set layer; they live here because
// the base layer (Bragg conversions over whole patterns, path handling of the
// text utilities) needs them below the pattern library.
#pragma once

namespace zarn {

/// One point of a pattern: x is an angle 2θ in degrees or a d spacing in Å
/// (depending on the pattern), y the intensity or count. Single precision.
struct POINT_TYPE {
    float x = 0.0f;
    float y = 0.0f;
};

/// The separator between the folders of a path on this platform.
inline constexpr char path_separator() {
    return '/';
}

}  // namespace zarn
