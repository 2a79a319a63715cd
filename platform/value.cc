/*
 * Turns doubles into field text and back. NumberText takes an exact integer path for whole numbers
 * below 2^53. Other values go through RoundDecimal, which rounds the digits of the shortest
 * decimal form by hand. FormatNumber pads that text, and FormatNumberToFit refuses text wider than
 * the field. The remaining functions parse and test number text, and trim, replace, case-fold and
 * compare byte strings.
 */
#include "platform/value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "platform/error.h"

namespace platform {
namespace {

// A number rounded to a count of decimals, as decimal digits: the value is
// `digits` * 10^-decimals, with `digits` holding at least decimals + 1
// digits and no superfluous leading zero.
struct RoundedDecimal {
  bool negative = false;
  std::string digits;
};

// Rounds the shortest decimal form of `value` (the digits a person reads)
// half away from zero, so 2.675 becomes 2.68 although the double lies below.
RoundedDecimal RoundDecimal(double value, int decimals) {
  char buffer[64];
  // Scientific form keeps the digits apart from the exponent: 2.675 gives "2.675e+00", so the
  // mantissa becomes "2675" and the exponent 0.
  std::to_chars_result result = std::to_chars(
      buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
  std::string_view text(buffer, result.ptr - buffer);

  RoundedDecimal rounded;
  rounded.negative = text.front() == '-';
  if (rounded.negative) text.remove_prefix(1);
  size_t exponent_mark = text.find('e');
  std::string mantissa;
  for (char c : text.substr(0, exponent_mark)) {
    if (c != '.') mantissa.push_back(c);
  }
  int exponent = std::atoi(std::string(text.substr(exponent_mark + 1)).c_str());

  // The value is 0.<mantissa> * 10^(exponent + 1); keep the digits down to
  // the last decimal and round on the first digit dropped.
  long keep = static_cast<long>(exponent) + 1 + decimals;
  std::string kept;
  bool round_up = false;
  // For 2.675 at 2 decimals, keep is 0+1+2 = 3: kept is "267", and the dropped '5' rounds it up to
  // "268". A negative keep means the value is below a tenth of the last decimal place, so it
  // rounds to zero. Keep 0 still rounds on the first digit, so 0.006 (6e-03) becomes "1".
  if (keep >= 0) {
    size_t count = static_cast<size_t>(keep);
    kept = mantissa.substr(0, count);
    if (kept.size() < count) kept.append(count - kept.size(), '0');
    round_up = count < mantissa.size() && mantissa[count] >= '5';
  }
  if (round_up) {
    // A carry runs left through the nines and, past the first digit, puts a 1 in front: "999"
    // becomes "1000".
    size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[i - 1];
    }
  }

  // Pads on the left to decimals + 1 digits so an integer digit exists: "1" at 2 decimals becomes
  // "001", read as 0.01.
  size_t minimum = static_cast<size_t>(decimals) + 1;
  if (kept.size() < minimum) kept.insert(0, minimum - kept.size(), '0');
  size_t leading_zeros = 0;
  while (kept.size() - leading_zeros > minimum && kept[leading_zeros] == '0') {
    ++leading_zeros;
  }
  kept.erase(0, leading_zeros);
  // A value that rounded to all zeros loses its sign, so -0.001 at 2 decimals reads 0.00.
  if (kept.find_first_not_of('0') == std::string::npos) rounded.negative = false;
  rounded.digits = std::move(kept);
  return rounded;
}

int ClampDecimals(int decimals) { return decimals < 0 ? 0 : decimals; }

// The text of a whole number below 2^53, which needs no rounding: the
// common case of counts and years, kept off the decimal-string path.
bool WholeNumberText(double value, int decimals, std::string& text) {
  // The negated test also sends NaN and infinities on. Below 2^53 every whole double converts to
  // int64_t exactly.
  if (!(std::fabs(value) < 9007199254740992.0) || value != std::trunc(value)) {
    return false;
  }
  const auto whole = static_cast<int64_t>(value);
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), whole);
  text.assign(buffer, result.ptr);
  if (decimals > 0) {
    text.push_back('.');
    text.append(static_cast<size_t>(decimals), '0');
  }
  return true;
}

// The rounded number as text: sign, integer digits, point and decimals.
std::string NumberText(double value, int decimals) {
  decimals = ClampDecimals(decimals);
  if (std::string text; WholeNumberText(value, decimals, text)) return text;
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  RoundedDecimal rounded = RoundDecimal(value, decimals);
  std::string text = rounded.negative ? "-" : "";
  // RoundDecimal keeps at least decimals + 1 digits, so this is at least 1.
  size_t integer_digits = rounded.digits.size() - static_cast<size_t>(decimals);
  text.append(rounded.digits, 0, integer_digits);
  if (decimals > 0) {
    text.push_back('.');
    text.append(rounded.digits, integer_digits, std::string::npos);
  }
  return text;
}

}  // namespace

std::string FormatNumber(double value, int width, int decimals) {
  std::string text = NumberText(value, decimals);
  // A width of 0 or less adds no padding; a text longer than the width stays whole.
  if (width > 0 && text.size() < static_cast<size_t>(width)) {
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  }
  return text;
}

std::optional<std::string> FormatNumberToFit(double value, int width,
                                             int decimals) {
  // NaN and infinities never fit a field; a negative width refuses every value.
  if (!std::isfinite(value)) return std::nullopt;
  std::string text = FormatNumber(value, width, decimals);
  if (width < 0 || text.size() > static_cast<size_t>(width)) {
    return std::nullopt;
  }
  return text;
}

uint64_t LargestWholeNumber(int width, int decimals) {
  // Decimals take their digits plus the point: width 6 with 2 decimals leaves 3 digits, giving
  // 999.
  const int digits = width - (decimals > 0 ? decimals + 1 : 0);
  if (digits <= 0) return 0;
  uint64_t largest = 1;
  // Multiplication stops before it could overflow, so 19 or more digits all give 10^19 - 1.
  for (int i = 0; i < digits && largest < UINT64_MAX / 10; ++i) largest *= 10;
  return largest - 1;
}

std::string ComputedText(double value, int decimals) {
  return FormatNumber(value, 10, decimals);
}

double TextToNumber(std::string_view text) {
  text = TrimLeft(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  size_t end = 0;
  bool has_digit = false;
  uint64_t whole = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    whole = whole * 10 + static_cast<uint64_t>(text[end] - '0');
    ++end;
    has_digit = true;
  }
  const bool fraction = end < text.size() && text[end] == '.';
  // This fast path takes digits only, with no point and at most 15 of them: "12ab" stops at 'a'
  // with end 2 and returns 12. Longer runs go on to from_chars.
  if (has_digit && !fraction && end <= 15) {
    // Up to 15 digits, a whole number is exact in a double.
    const double value = static_cast<double>(whole);
    return negative ? -value : value;
  }
  // The point and its digits are taken, so "5." and ".5" both read. An exponent is not: "1e5"
  // reads 1.
  if (fraction) {
    ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      ++end;
      has_digit = true;
    }
  }
  if (!has_digit) return 0;
  double value = 0;
  std::from_chars(text.data(), text.data() + end, value);
  return negative ? -value : value;
}

bool IsEmptyNumber(std::string_view text) {
  // All-blank text trims to empty and counts too: "  ", "**" and " ** " are empty, " 1*" is not.
  return TrimBoth(text).find_first_not_of('*') == std::string_view::npos;
}

bool IsNumberText(std::string_view text) {
  text = TrimBoth(text);
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  bool digit = false, point = false;
  // A second point, an inner blank or a late sign fails: "1." and ".5" pass, "." and "1 2" fail.
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

double Divide(double dividend, double divisor) {
  if (divisor == 0) throw Error("attempted division by zero");
  return dividend / divisor;
}

double NaturalLog(double value) {
  if (!(value > 0)) return 0;
  return std::log(value);
}

std::string_view TrimRight(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view()
                                       : text.substr(0, end + 1);
}

std::string_view TrimLeft(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  return begin == std::string_view::npos ? std::string_view()
                                         : text.substr(begin);
}

std::string_view TrimBoth(std::string_view text) {
  return TrimLeft(TrimRight(text));
}

std::string ReplaceAll(std::string_view text, std::string_view from,
                       std::string_view to) {
  // An empty `from` would match at every position, so the text comes back unchanged.
  if (from.empty()) return std::string(text);
  std::string result;
  size_t start = 0;
  for (size_t found = text.find(from); found != std::string_view::npos;
       found = text.find(from, start)) {
    result.append(text, start, found - start);
    result.append(to);
    // The search resumes after the match, so matches never overlap: "aaa" with "aa" replaced by
    // "b" gives "ba".
    start = found + from.size();
  }
  result.append(text, start, std::string_view::npos);
  return result;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

int CompareInexact(std::string_view left, std::string_view right) {
  // Only the length of `right` is walked: "ABC" against "AB" is 0, "A" against "AB" is -1, and
  // byte 0xE9 sorts above 'z'.
  for (size_t i = 0; i < right.size(); ++i) {
    if (i >= left.size()) return -1;
    unsigned char l = static_cast<unsigned char>(left[i]);
    unsigned char r = static_cast<unsigned char>(right[i]);
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

}  // namespace platform
