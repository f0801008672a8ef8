#pragma once
// Numbers as the record dialogs and files print them: printf's fixed notation ("%.30f",
// "%.22f", "%.15f") with "." as the decimal mark in every locale, and the stored value of a
// reading, rounded at 30 decimal places.

#include <cstddef>
#include <string>

namespace records {

// Longest fixed-notation text of a double with up to 30 decimals, plus a terminating NUL.
inline constexpr std::size_t kFixedTextCapacity = 400;

// Writes value like printf's "%.<decimals>f" (glibc digits: exact decimal expansion, rounded half
// to even) into out, which holds kFixedTextCapacity characters. Returns the end of the text; no
// NUL is written. decimals is 0 to 30.
char* writeFixed(char* out, double value, int decimals);
std::string fixedText(double value, int decimals);

// The value a reading is stored as: printed with "%.30f" and read back, so magnitudes below
// 5e-31 become 0.
double roundedReading(double value);

// A statistic (maximum, minimum, average) as View Record shows it: "%.22f", trailing zeros and
// then a trailing "." removed (12.5 stays 12.5, 100 becomes 100).
std::string statisticText(double value);

}  // namespace records
