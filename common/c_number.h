#pragma once
// C-style number text: the front panel reads what the user typed with atof/atoi semantics (a
// number at the start of the text, anything else reads as 0) and prints SCPI values with printf
// formats. Both always use "." as the decimal mark, whatever locale the process runs in (Qt sets
// the user's locale at start-up, which would otherwise turn "%f" into "0,100000").

#include <string>
#include <string_view>

namespace common {

// Like C atof: leading white space, an optional sign, then as much as forms a number (decimal
// digits with an optional "." and exponent, or the C forms "inf", "nan" and hexadecimal).
// Text that does not start with a number reads as 0. Never throws.
double atof(std::string_view text);

// Like C atoi: leading white space, an optional sign, decimal digits; no number reads as 0.
// Values beyond the range of int are clamped to INT_MIN / INT_MAX (C leaves them undefined).
int atoi(std::string_view text);

// printf with one double argument, for formats such as "%f", "%.16f", "%.30f".
std::string cformat(const char* format, double value);

// printf into a std::string.
std::string cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace common
