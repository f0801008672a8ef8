#pragma once
// Text conversions for profile files: UTF-8 checks and iconv (glibc) conversions.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace common::profile_codec {

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Converts bytes from one iconv encoding to another. Strict: any invalid input or any character
// the target cannot hold gives nullopt.
std::optional<std::string> convert(std::string_view bytes, const char* from, const char* to);

// Decodes bytes in encoding `from` to UTF-8; every undecodable unit (unitSize bytes: 1 for code
// pages, 2 for UTF-16) becomes U+FFFD, so a damaged line still shows its readable part.
std::string decodeToUtf8(std::string_view bytes, const char* from, std::size_t unitSize);

// The longest prefix length <= limit that does not end inside a UTF-8 sequence.
std::size_t utf8PrefixLength(std::string_view text, std::size_t limit);

}  // namespace common::profile_codec
