// Values of table fields: numbers as text and the text functions.
//
// Numbers are doubles. Rounding is half away from zero on the shortest
// decimal form of the double, i.e. on the number as a person reads it (2.675
// rounds to 2.68). Texts compare as unsigned bytes over the length of the
// right operand, so that a longer text equals a shorter one it begins with.
#ifndef ATLASRUN_PLATFORM_VALUE_H_
#define ATLASRUN_PLATFORM_VALUE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// `value` rounded to `decimals` and right-aligned in `width` characters.
// A result that needs more room than `width` is returned whole, never as
// asterisks. A value that rounds to zero never carries a minus sign.
std::string FormatNumber(double value, int width, int decimals);

// Like FormatNumber, but returns nothing when the text does not fit `width`
// (the number field overflow of a store).
std::optional<std::string> FormatNumberToFit(double value, int width,
                                             int decimals);

// The largest whole number that a number field `width` wide with
// `decimals` decimals can hold (0 when not even 0 fits).
uint64_t LargestWholeNumber(int width, int decimals);

// The text of a computed number (one held in no field): 10 wide, with
// `decimals` places (0 for integers, 2 for quotients and logarithms).
std::string ComputedText(double value, int decimals);

// The number a text begins with, after leading blanks; 0 when it does not
// begin with a number ("12ab" gives 12, "x1" gives 0, " -3.5" gives -3.5).
double TextToNumber(std::string_view text);

// Whether the bytes of a number field hold no value: blanks, or asterisks
// with or without blanks around them, as other programs (GDAL among them)
// write an empty number.
bool IsEmptyNumber(std::string_view text);

// Whether `text` is a number as a number field holds one: after blanks an
// optional sign, then digits with at most one decimal point (at least one
// digit), then nothing but blanks. Blank text is no number.
bool IsNumberText(std::string_view text);

// `dividend` / `divisor`, unrounded; a divisor of 0 is the Error
// "attempted division by zero".
double Divide(double dividend, double divisor);

// Natural logarithm; 0 for 0 and for negative numbers.
double NaturalLog(double value);

// Trimming removes blanks (code 32) only.
std::string_view TrimRight(std::string_view text);
std::string_view TrimLeft(std::string_view text);
std::string_view TrimBoth(std::string_view text);

// Every occurrence of `from` replaced by `to`, left to right.
std::string ReplaceAll(std::string_view text, std::string_view from,
                       std::string_view to);

// Comparison with the exact setting off: compares unsigned bytes over the
// length of `right`. Returns <0, 0 or >0. A longer `left` that agrees over
// that length is equal; a shorter one that agrees is less; every text equals
// an empty `right`.
int CompareInexact(std::string_view left, std::string_view right);

// `c` or `text` with its ASCII letters in upper or lower case.
char UpperAscii(char c);
char LowerAscii(char c);
std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_VALUE_H_
