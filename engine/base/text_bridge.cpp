#include "base/text_bridge.h"

#include <algorithm>
#include <cstring>

#include "base/text_common.h"

namespace zarn {

std::string text_from_chars(const char* chars, int n) {
    if (n <= 0 || chars == nullptr) return {};
    return std::string(chars, static_cast<std::size_t>(n));
}

void copy_to_c_string(char* dest, std::size_t dest_size, std::string_view text) {
    if (dest == nullptr || dest_size == 0) return;
    // The caller's buffer size bounds the copy, so a text longer than the
    // buffer is cut instead of writing past it.
    const std::size_t n =
        std::min(static_cast<std::size_t>(text_detail::nonblank_length(text)), dest_size - 1);
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

std::string nul_terminated(std::string_view text) {
    std::string r(text.substr(0, static_cast<std::size_t>(text_detail::nonblank_length(text))));
    r.push_back('\0');
    return r;
}

std::string c_string_to_text(const char* chars, int length) {
    if (chars == nullptr || length <= 0) return {};
    const char* end = static_cast<const char*>(std::memchr(chars, '\0', static_cast<std::size_t>(length)));
    const std::size_t n = end ? static_cast<std::size_t>(end - chars) : static_cast<std::size_t>(length);
    return std::string(chars, n);
}

}  // namespace zarn
