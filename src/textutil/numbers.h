// Number conversions: decimal texts, rounding, and the real operations the program uses.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// Decimal digits, a minus sign when negative, no padding.
std::string DecimalText(long long n);
// The nearest whole number, halves away from zero.
long long RoundHalfAway(double x);
// Cut toward zero.
long long Truncate(double x);
double Exponential(double x);
double NaturalLog(double x);
// The value of a decimal number text, leading blanks skipped; 0 for a text that is not a
// number as a whole.
double RealFromText(std::string_view text);

}  // namespace qel
