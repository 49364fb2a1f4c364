// Number conversions.
#include "textutil/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qel {

namespace {

// x as a whole number, clamped to the range of long long; NaN gives 0.
long long ClampToWhole(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9.2233720368547758e18) return std::numeric_limits<long long>::max();
  if (x <= -9.2233720368547758e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(x);
}

}  // namespace

std::string DecimalText(long long n) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  return std::string(digits, result.ptr);
}

long long RoundHalfAway(double x) { return ClampToWhole(std::round(x)); }

long long Truncate(double x) { return ClampToWhole(std::trunc(x)); }

double Exponential(double x) { return std::exp(x); }

double NaturalLog(double x) { return std::log(x); }

double RealFromText(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  // Up to 15 digits alone (the sizes, raw sizes and counts the program writes): the whole
  // number, which a double holds exactly, as the general reading below gives it.
  if (text.size() <= 15) {
    uint64_t whole = 0;
    bool digits = true;
    for (char c : text) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      whole = whole * 10 + static_cast<uint64_t>(c - '0');
    }
    if (digits) return static_cast<double>(whole);
  }
  // Digits, point, exponent and signs only: no "inf", "nan" or hexadecimal form.
  for (char c : text) {
    const bool allowed =
        (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    if (!allowed) return 0;
  }
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return 0;
  return value;
}

}  // namespace qel
