// The copy of a window's scratch text into its map-overlay file
// (OverlayFileBytes), held against a plain reader that copies as the file
// functions do: the first 10 bytes into a blank buffer without their line
// breaks, then blocks of 512 without the byte 26.
#include "app/overlay.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/literal_walk.h"
#include "tests/test_helpers.h"

namespace {

using testing_support::CaseName;

// Each random test runs 500 seeds.
constexpr uint32_t kRounds = 500;
// The second random test starts its text with a line feed and then this line.
constexpr char kHeader[] = "type,latitude,longitude,name,desc,color,n,width,end_track";

// Only spaces are trimmed, never line breaks or other bytes.
std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Every `pair` taken out, one pass from left to right.
std::string Remove(const std::string& text, std::string_view pair) {
  std::string out;
  // Matches are not looked for again after a removal, so a pair formed by the join stays. For
  // example, Remove("\r\r\n\n", "\r\n") keeps the first "\r", skips "\r\n" and keeps "\n", giving
  // "\r\n".
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, pair.size(), pair) == 0) {
      i += pair.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The head's trailing blanks are trimmed, whether they are padding or text. A full block is kept
// whole, trailing blanks included, and the first short read ends the copy trimmed. When the text
// past the head fills whole blocks, the last read gets 0 bytes and adds nothing.
std::string BlockCopy(const std::string& scratch) {
  size_t at = 0;
  // Reads up to `size` bytes into a buffer of `size` blanks.
  const auto read = [&](size_t size, std::string& buffer) {
    buffer.assign(size, ' ');
    // at never exceeds scratch.size(), so the difference cannot wrap.
    const size_t got = std::min(size, scratch.size() - at);
    buffer.replace(0, got, scratch, at, got);
    at += got;
    return got;
  };
  std::string buffer, out;
  read(10, buffer);
  // "\r\n" goes before "\n", so no carriage return of a pair is left behind. A lone "\r" stays, as
  // the LoneCarriageReturnStays case shows.
  out += WithoutTrailingBlanks(Remove(Remove(buffer, "\r\n"), "\n"));
  for (;;) {
    const size_t got = read(512, buffer);
    buffer = Remove(buffer, "\x1a");
    // In BlanksEndTheLastFullBlock, 510 "b" and 2 blanks fill a 512-byte block, which is kept with
    // its blanks. The next read gets 0 bytes.
    if (got < 512) {
      out += WithoutTrailingBlanks(buffer);
      return out;
    }
    out += buffer;
  }
}

struct CopyCase {
  const char* name;
  friend void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }
  std::string scratch;
  std::string overlay;
};

class OverlayCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(OverlayCopyTest, CopiesHeadAndBlocks) {
  EXPECT_EQ(app::OverlayFileBytes(GetParam().scratch), GetParam().overlay);
  EXPECT_EQ(BlockCopy(GetParam().scratch), GetParam().overlay);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OverlayCopyTest,
    ::testing::Values(
        CopyCase{"Empty", "", ""},
        CopyCase{"ShortTextLosesTrailingBlanks", "ab  ", "ab"},
        CopyCase{"LineBreaksLeaveTheHeadOnly", "\r\nab\ncd\r\nef\r\n", "abcdef\r\n"},
        CopyCase{"LoneCarriageReturnStays", "a\rb\n", "a\rb"},
        CopyCase{"PairSplitByTheHeadEnd", "123456789\r\nX", "123456789\r\nX"},
        CopyCase{"EndOfFileByteStaysInTheHead", "ab\x1a\x1a" "cdefghij\x1ak",
                 "ab\x1a\x1a" "cdefghijk"},
        CopyCase{"BlankEndsAFullBlock", std::string(10, 'h') + std::string(511, 'b') + " " + "z",
                 std::string(10, 'h') + std::string(511, 'b') + " z"},
        CopyCase{"BlanksEndTheLastFullBlock", std::string(10, 'h') + std::string(510, 'b') + "  ",
                 std::string(10, 'h') + std::string(510, 'b') + "  "}),
    CaseName<CopyCase>);

// Out of 100 rolls: 12 give a blank, 6 a line feed, 4 a carriage return, 4 the byte 26, and 74 one
// of the twelve listed characters.
char RandomByte(literal::Dice& dice) {
  const int roll = dice.Below(100);
  if (roll < 12) return ' ';
  if (roll < 18) return '\n';
  if (roll < 22) return '\r';
  if (roll < 26) return '\x1a';
  return "abcXYZ019,;-"[dice.Below(12)];
}

TEST(OverlayCopyRandomTest, EqualsTheBlockCopy) {
  for (uint32_t seed = 1; seed <= kRounds; ++seed) {
    literal::Dice dice(seed);
    // In 15 of 100 seeds around is 0; otherwise it is 10 + 512k with k from 0 to 3, an end of the
    // head or of a block. The size lies within 12 of around and never below 0.
    const int around = dice.Chance(15) ? 0 : 10 + 512 * dice.Below(4);
    const auto size = static_cast<size_t>(std::max(0, around - 12 + dice.Below(25)));
    std::string scratch;
    for (size_t i = 0; i < size; ++i) scratch += RandomByte(dice);
    // Blanks just before and after the ends of blocks, line breaks and end
    // marks in the head.
    for (size_t end = 10; end <= scratch.size(); end += 512) {
      for (size_t i = end > 3 ? end - 3 : 0; i < std::min(end + 2, scratch.size()); ++i) {
        if (dice.Chance(40)) scratch[i] = ' ';
      }
    }
    for (const char* bytes : {"\r\n", "\n", "\x1a"}) {
      const std::string_view b(bytes);
      // Each sequence is written over bytes starting below 9, inside the head, without changing
      // the text's length.
      if (scratch.size() >= 10 && dice.Chance(40)) scratch.replace(dice.Below(9), b.size(), b);
    }
    EXPECT_EQ(app::OverlayFileBytes(scratch), BlockCopy(scratch))
        << "seed " << seed << ", scratch of " << scratch.size() << " bytes";
  }
}

// The head holds the leading line feed and nine header bytes, none blank, and the text ends in a
// line feed. So no trimming applies, and only the first line feed and the bytes 26 are taken out.
TEST(OverlayCopyRandomTest, LeavesTheTextWithoutItsFirstLineFeedAndEndMarks) {
  for (uint32_t seed = 1; seed <= kRounds; ++seed) {
    literal::Dice dice(seed);
    std::string scratch = std::string("\n") + kHeader;
    const size_t size = static_cast<size_t>(dice.Below(1600));
    while (scratch.size() < size) scratch += RandomByte(dice);
    scratch += '\n';
    std::string expected = scratch.substr(1);
    expected.erase(std::remove(expected.begin(), expected.end(), '\x1a'), expected.end());
    EXPECT_EQ(app::OverlayFileBytes(scratch), expected)
        << "seed " << seed << ", scratch of " << scratch.size() << " bytes";
  }
}

}  // namespace
