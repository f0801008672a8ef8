// Arbitrary search expressions and candidate names: compiling and matching never crash or hang.
// The input is "expression\0text"; without a NUL the whole input is both.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string_view expression = input.substr(0, nul);
  std::string_view text = nul == std::string_view::npos ? input : input.substr(nul + 1);
  if (auto pattern = visa::ResourcePattern::compile(expression)) {
    pattern->matches(text);
    // "?*" accepts everything, so appending it to a valid expression must accept the expression's
    // own text when the expression has no special characters.
    if (expression.find_first_of("?*+[]()|\\") == std::string_view::npos &&
        !pattern->matches(expression)) {
      std::abort();
    }
  }
  return 0;
}
