/*
 * Checks the text and number helpers of platform/value.h. These cover fixed-width formatting and
 * its refusing variant, the ten-wide computed text, and the guards in division and logarithm. They
 * also cover reading and recognising number text, blank-only trims, replacement, and the prefix
 * comparison. Table-driven tests print each case's inputs beside any failure.
 */
#include "platform/value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/error.h"

namespace platform {
namespace {

// One expected rendering: `value` right-aligned in `width` characters with `decimals` places, e.g.
// 12 in width 6 with 2 decimals gives " 12.00".
struct FormatCase {
  double value;
  int width;
  int decimals;
  const char* text;
};

TEST(ValueTest, FormatNumberRoundsHalfAwayOnTheShortestDecimalForm) {
  // 2.675 and 1.005 sit just below the half in binary yet round up, so rounding works on the
  // shortest decimal form; -0.004 and -0.4 round to zero and lose their sign.
  const FormatCase cases[] = {
      {0.455, 4, 2, "0.46"},      {2.675, 4, 2, "2.68"},
      {1.005, 4, 2, "1.01"},      {0.5, 1, 0, "1"},
      {1.5, 1, 0, "2"},           {2.5, 1, 0, "3"},
      {-2.5, 2, 0, "-3"},         {-0.5, 2, 0, "-1"},
      {-0.004, 4, 2, "0.00"},     {-0.0, 1, 0, "0"},
      {-0.4, 1, 0, "0"},          {0.0, 4, 2, "0.00"},
      {9.995, 5, 2, "10.00"},     {99.5, 3, 0, "100"},
      {0.05, 3, 1, "0.1"},        {1e-7, 4, 2, "0.00"},
      {12, 6, 2, " 12.00"},       {-1.25, 6, 1, "  -1.3"},
      {123456.7, 6, 0, "123457"}, {1e20, 21, 0, "100000000000000000000"},
      {0.125, 5, 2, " 0.13"},     {7, 10, 0, "         7"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatNumber(c.value, c.width, c.decimals), c.text)
        << c.value << " width " << c.width << " decimals " << c.decimals;
  }
}

// FormatNumber lets a number wider than `width` overflow whole, while FormatNumberToFit returns no
// value instead.
TEST(ValueTest, FormatNumberGivesTooWideNumbersWholeButFitRefusesThem) {
  EXPECT_EQ(FormatNumber(123456.7, 5, 0), "123457");
  EXPECT_EQ(FormatNumber(-12.5, 3, 1), "-12.5");
  EXPECT_FALSE(FormatNumberToFit(123456.7, 5, 0).has_value());
  // Rounding carries 99.996 to six characters, one more than the width of 5.
  EXPECT_FALSE(FormatNumberToFit(99.996, 5, 2).has_value());  // 100.00
  EXPECT_EQ(FormatNumberToFit(123456.7, 6, 0), "123457");
  // Fits because the sign is dropped once the value rounds to zero.
  EXPECT_EQ(FormatNumberToFit(-0.004, 4, 2), "0.00");
  EXPECT_FALSE(FormatNumberToFit(std::nan(""), 10, 0).has_value());
}

// ComputedText pads to ten characters and gives longer numbers whole, as the 11-digit case shows.
TEST(ValueTest, ComputedTextOfLogarithmsAndQuotients) {
  const struct {
    double value;
    const char* trimmed;
  } cases[] = {
      {std::log(2.0), "0.69"},  {std::log(3.0), "1.10"},
      {std::log(11.0), "2.40"}, {std::log(101.0), "4.62"},
      {std::log(13.0), "2.56"}, {2.0 / 3.0, "0.67"},
  };
  for (const auto& c : cases) {
    std::string text = ComputedText(c.value, 2);
    EXPECT_EQ(text.size(), 10u) << text;
    // Trimmed only so the cases state digits instead of padding.
    EXPECT_EQ(std::string(TrimLeft(text)), c.trimmed);
  }
  EXPECT_EQ(ComputedText(42, 0), "        42");
  EXPECT_EQ(ComputedText(12345678901.0, 0), "12345678901");
}

TEST(ValueTest, DivisionIsUnroundedAndRefusesZero) {
  EXPECT_DOUBLE_EQ(Divide(1, 3), 1.0 / 3.0);
  // ADD_FAILURE catches the case where Divide returns instead of throwing.
  try {
    Divide(1, 0);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "attempted division by zero");
  }
}

// NaturalLog gives 0 for zero, negatives and NaN instead of failing.
TEST(ValueTest, NaturalLogIsZeroOutsideItsDomain) {
  EXPECT_EQ(NaturalLog(0), 0);
  EXPECT_EQ(NaturalLog(-5), 0);
  EXPECT_EQ(NaturalLog(std::nan("")), 0);
  EXPECT_DOUBLE_EQ(NaturalLog(std::exp(2.0)), 2.0);
}

// TextToNumber reads blanks, a sign, digits and at most one point, with no exponent, so "1e5"
// gives 1; text with no digit gives 0.
TEST(ValueTest, TextToNumberReadsTheLeadingNumber) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"", 0},          {"   ", 0},      {"x1", 0},      {"12ab", 12},
      {" -3.5", -3.5},  {"+7", 7},       {"  1975", 1975}, {"0.25 ", 0.25},
      {".5", 0.5},      {"-.5", -0.5},   {"-", 0},       {".", 0},
      {"1.2.3", 1.2},   {"1e5", 1},      {"  12  34", 12}, {"007", 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextToNumber(c.text), c.value) << "'" << c.text << "'";
  }
}

// Blanks may surround the number but nothing else may follow; a lone sign or point has no digit
// and is refused, and the sign must touch the digits.
TEST(ValueTest, NumberTextIsASignDigitsAndAtMostOnePoint) {
  const struct {
    const char* text;
    bool number;
  } cases[] = {
      {"  1975", true}, {"-3.5 ", true}, {"+7", true},     {".5", true},    {"5.", true},
      {"-.5", true},    {"007", true},   {"", false},      {"   ", false}, {"-", false},
      {".", false},     {"+.", false},   {"--3", false},   {"n/a", false},  {"****", false},
      {"1.2.3", false}, {"1e5", false},  {"12 34", false}, {"12ab", false}, {"- 3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNumberText(c.text), c.number) << "'" << c.text << "'";
  }
}

// Only blanks and asterisks count as empty, "" included; any other character makes a value.
TEST(ValueTest, EmptyNumbersAreBlanksOrAsterisks) {
  for (const char* empty : {"", "    ", "**********", "  ***"}) {
    EXPECT_TRUE(IsEmptyNumber(empty)) << "'" << empty << "'";
  }
  for (const char* value : {"0", " *1", "*.*", "n/a"}) {
    EXPECT_FALSE(IsEmptyNumber(value)) << "'" << value << "'";
  }
}

TEST(ValueTest, TrimsRemoveOnlyBlanks) {
  EXPECT_EQ(TrimRight("  ab  "), "  ab");
  EXPECT_EQ(TrimLeft("  ab  "), "ab  ");
  EXPECT_EQ(TrimBoth("  ab  "), "ab");
  EXPECT_EQ(TrimBoth("    "), "");
  // Tab and newline are not blanks and stay.
  EXPECT_EQ(TrimBoth("\tab\n"), "\tab\n");
}

// Matches do not overlap and scanning resumes after the inserted text, so "aaa" gives "ba" and a
// replacement holding the pattern does not repeat; an empty pattern changes nothing.
TEST(ValueTest, ReplaceAllWorksLeftToRight) {
  EXPECT_EQ(ReplaceAll("a,b,,c", ",", ";"), "a;b;;c");
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAll("abab", "ab", "abab"), "abababab");
  EXPECT_EQ(ReplaceAll("x", "y", "z"), "x");
}

// Only the first right-length bytes of the left operand count: "USA" equals "US", a shorter left
// is less, an empty right equals anything, and bytes compare unsigned, so "\x80" is above a blank.
TEST(ValueTest, CompareInexactUsesTheLengthOfTheRightOperand) {
  const struct {
    const char* left;
    const char* right;
    int sign;
  } cases[] = {
      {"US", "US", 0},   {"USA", "US", 0},   {"U", "US", -1},
      {"", "US", -1},    {"x", "", 0},       {"", "", 0},
      {"\x80", " ", 1},  {"\xff", "a", 1},   {"AB", "AC", -1},
      {"B", "AZZ", 1},   {"US ", "US", 0},   {"US", "US ", -1},
  };
  for (const auto& c : cases) {
    int result = CompareInexact(c.left, c.right);
    // Reduces the result to -1, 0 or 1, as only its sign is specified.
    EXPECT_EQ((result > 0) - (result < 0), c.sign)
        << "'" << c.left << "' vs '" << c.right << "'";
  }
}

}  // namespace
}  // namespace platform
