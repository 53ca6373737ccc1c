// Orderly stops of the engine.
//
// The engine's fatal conditions (allocation failures, the numerical library's
// checks, broken internal invariants) end the current step rather than the
// process: they are thrown as EngineStop, carrying the stop text and code.
// The command dispatcher and every entry the front end calls catch it.
#pragma once

#include <stdexcept>
#include <string>

namespace zarn {

class EngineStop : public std::runtime_error {
public:
    explicit EngineStop(const std::string& text, int code = 0)
        : std::runtime_error(text), code_(code) {}
    virtual ~EngineStop() = default;
    int code() const noexcept { return code_; }
    /// The whole text shown to the user: what() and, where the stop carries
    /// one, the stop line that follows it.
    virtual std::string report() const { return what(); }

private:
    int code_;
};

/// Throws EngineStop with the given text and stop code.
[[noreturn]] inline void engine_stop(const std::string& text, int code = 0) {
    throw EngineStop(text, code);
}

}  // namespace zarn
