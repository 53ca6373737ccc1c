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
    int code() const noexcept { return code_; }

private:
    int code_;
};

/// Throws EngineStop with the given text and stop code.
[[noreturn]] inline void engine_stop(const std::string& text, int code = 0) {
    throw EngineStop(text, code);
}

}  // namespace zarn
