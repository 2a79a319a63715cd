#include "platform/index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::string_literals;

// The key of number `value`.
std::string NumberKey(double value) {
  std::string key(8, '\0');
  PutNumberKey(value, key.data());
  return key;
}

// Keys given one per record, all `width` bytes wide.
Index BuildFrom(const std::vector<std::string>& keys, size_t width,
                bool numeric = false) {
  std::string bytes;
  for (const std::string& key : keys) {
    EXPECT_EQ(key.size(), width) << "a key of the wrong width";
    bytes += key;
  }
  return Index::Build(bytes, width, numeric);
}

// The record numbers of `keys` in key order: unsigned bytes, then record
// number.
std::vector<uint32_t> ModelOrder(const std::vector<std::string>& keys) {
  std::vector<uint32_t> order(keys.size());
  for (uint32_t r = 1; r <= keys.size(); ++r) order[r - 1] = r;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::memcmp(keys[a - 1].data(), keys[b - 1].data(), keys[a - 1].size()) < 0;
  });
  return order;
}

// What a seek finds, by a scan of the records in key order: the first whose
// key begins with `text` cut to the key width, or 0.
uint32_t ModelSeek(const std::vector<std::string>& keys, size_t width,
                   const std::string& text) {
  const std::string cut = text.substr(0, std::min(text.size(), width));
  for (uint32_t recno : ModelOrder(keys)) {
    if (keys[recno - 1].compare(0, cut.size(), cut) == 0) return recno;
  }
  return 0;
}

TEST(IndexTest, OrdersUnsignedBytesThenRecordNumber) {
  // Bytes above 127 sort after "z", NUL before the blank; equal keys stand
  // in record order.
  const std::vector<std::string> keys = {"b", "\xE9", "a", "z", "b", "a", " ", "\0"s,
                                         "\x80"};
  const Index index = BuildFrom(keys, 1);
  EXPECT_EQ(index.order(), (std::vector<uint32_t>{8, 7, 3, 6, 1, 5, 4, 9, 2}));
  ASSERT_EQ(index.size(), keys.size());
  EXPECT_EQ(index.key_width(), 1u);
  for (size_t position = 0; position < index.size(); ++position) {
    EXPECT_EQ(index.RecnoAt(position), index.order()[position]);
    EXPECT_EQ(index.KeyAt(position), keys[index.RecnoAt(position) - 1]);
  }
  EXPECT_EQ(index.KeyOf(2), "\xE9");
}

TEST(IndexTest, KeysThatTieOnTheirFirstEightBytesOrderByTheRest) {
  const std::vector<std::string> keys = {
      "abcdefgh\xFFzz", "abcdefgh  b", "abcdefgh  a", "abcdefgh\xFFzz",
      "abcdefgh  b",    "abcdefgg\xFF\xFF\xFF", "abcdefgh\x01zz"};
  EXPECT_EQ(BuildFrom(keys, 11).order(), ModelOrder(keys));
  EXPECT_EQ(BuildFrom(keys, 11).order(),
            (std::vector<uint32_t>{6, 7, 3, 2, 5, 1, 4}));
}

TEST(IndexTest, NumberKeysOrderAsTheirValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::vector<double> ascending = {-inf, -1e300, -123456789.5, -2.5, -1,
                                         -0.5, -tiny,  0,            tiny, 0.5,
                                         1,    2.5,    1e15,         1e300, inf};
  for (size_t i = 1; i < ascending.size(); ++i) {
    EXPECT_LT(NumberKey(ascending[i - 1]), NumberKey(ascending[i]))
        << ascending[i - 1] << " vs " << ascending[i];
  }
  EXPECT_EQ(NumberKey(-0.0), NumberKey(0.0));
  // A key is 8 bytes: the bytes after them stay.
  char out[10];
  std::memset(out, 'x', sizeof out);
  PutNumberKey(-2.5, out);
  EXPECT_EQ(std::string(out, 8), NumberKey(-2.5));
  EXPECT_EQ(std::string(out + 8, 2), "xx");

  // An index of number keys, shuffled.
  const std::vector<double> values = {2.5, -1, 0, 1e15, -0.0, -123456789.5, 1};
  std::vector<std::string> keys;
  for (double value : values) keys.push_back(NumberKey(value));
  const Index index = BuildFrom(keys, 8, true);
  // -0 and 0 are one key, so they stand in record order.
  EXPECT_EQ(index.order(), (std::vector<uint32_t>{6, 2, 3, 5, 7, 1, 4}));
  EXPECT_EQ(index.Seek(NumberKey(0)), 3u);
  EXPECT_EQ(index.Seek(NumberKey(-0.0)), 3u);
  EXPECT_EQ(index.Seek(NumberKey(2.5)), 1u);
  EXPECT_EQ(index.Seek(NumberKey(3)), 0u);
}

TEST(IndexTest, SeekFindsTheFirstKeyBeginningWithTheText) {
  // Width 11: "Boston, US " sorts before "Boston, USA".
  const std::vector<std::string> keys = {"Boston, USA", "Berlin, DE ", "Boston, US ",
                                         "Bonn, DE   ", "Boston, USA"};
  const Index index = BuildFrom(keys, 11);
  const struct {
    const char* text;
    uint32_t recno;
  } cases[] = {
      {"Bo", 4},
      {"Boston", 3},
      {"Boston, US", 3},
      {"Boston, USA", 1},             // equal keys: the lowest record
      {"Boston, USA and more", 1},    // compared on the key width
      {"Boston, US  and more", 3},
      {"Berlin, DE ", 2},
      {"Bp", 0},
      {"A", 0},
      {"Boston, USB", 0},
      {"", 2},                        // every key begins with the empty text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index.Seek(c.text), c.recno) << '"' << c.text << '"';
  }
  EXPECT_FALSE(index.Matches(index.size(), ""));
  EXPECT_EQ(index.LowerBound("Bp"), index.size());
}

TEST(IndexTest, EmptyIndexFindsNothing) {
  const Index built = Index::Build("", 5);
  EXPECT_EQ(built.size(), 0u);
  EXPECT_EQ(built.Seek("a"), 0u);
  EXPECT_EQ(built.Seek(""), 0u);
  EXPECT_EQ(built.LowerBound("a"), 0u);
  EXPECT_FALSE(built.Matches(0, ""));
  EXPECT_EQ(Index().Seek("a"), 0u);
}

// Keys over a small alphabet, so that many tie on their first 8 bytes or
// whole; it holds NUL, the blank, and bytes above 127.
std::string RandomKey(std::mt19937& random, size_t width) {
  static const std::string alphabet("ab \0\x7F\x80\xFF", 7);
  std::string key(width, ' ');
  for (char& c : key) c = alphabet[random() % alphabet.size()];
  if (random() % 3 == 0) {  // a common head
    std::fill_n(key.begin(), std::min<size_t>(width, 8), 'a');
  }
  return key;
}

// Build, LowerBound, Matches and Seek against the linear-scan model, for
// widths below, at and above the 8 bytes compared first, with texts shorter
// than 8 bytes, as long as the key, and longer than it.
TEST(IndexTest, AgreesWithALinearScanOnRandomKeys) {
  std::mt19937 random(20240611);
  for (size_t width : {1u, 3u, 7u, 8u, 9u, 12u, 16u, 17u, 30u}) {
    SCOPED_TRACE("width " + std::to_string(width));
    std::vector<std::string> keys;
    for (int i = 0; i < 250; ++i) {  // a quarter repeat an earlier key
      keys.push_back(i > 0 && random() % 4 == 0 ? keys[random() % keys.size()]
                                                : RandomKey(random, width));
    }
    const Index index = BuildFrom(keys, width);
    const std::vector<uint32_t> order = ModelOrder(keys);
    ASSERT_EQ(index.order(), order);

    std::vector<size_t> lengths = {0, 1, width, width + 1, width + 5};
    if (width > 8) lengths.insert(lengths.end(), {7, 8, 9, width - 1});
    for (int trial = 0; trial < 300; ++trial) {
      const size_t length = trial < 100 ? lengths[static_cast<size_t>(trial) % lengths.size()]
                                        : random() % (width + 4);
      std::string text = RandomKey(random, width + 5).substr(0, length);
      if (trial % 2 == 0) {  // most often the start of a present key
        text = keys[random() % keys.size()];
        text += RandomKey(random, 5);
        text.resize(length);
      }
      const std::string cut = text.substr(0, std::min(length, width));
      size_t lower = 0;
      while (lower < order.size() &&
             keys[order[lower] - 1].compare(0, cut.size(), cut) < 0) {
        ++lower;
      }
      ASSERT_EQ(index.LowerBound(text), lower) << "text of " << length << " bytes";
      ASSERT_EQ(index.Matches(lower, text),
                lower < order.size() && keys[order[lower] - 1].compare(0, cut.size(), cut) == 0)
          << "text of " << length << " bytes";
      ASSERT_EQ(index.Seek(text), ModelSeek(keys, width, text))
          << "text of " << length << " bytes";
    }
  }
}

void PutU32(std::string& bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

TEST(IndexTest, FileBytesHoldKeyTextWidthKindAndRecordsInKeyOrder) {
  std::string expected = "ATLASIDX1\n";
  PutU32(expected, 8);
  expected += "city +cc";
  PutU32(expected, 6);
  expected += '\0';
  PutU32(expected, 3);
  PutU32(expected, 0x01020304);
  PutU32(expected, 1);
  PutU32(expected, 70000);
  EXPECT_EQ(IndexFileBytes("city +cc", 6, false, {0x01020304, 1, 70000}), expected);

  const Index index = BuildFrom({NumberKey(5), NumberKey(-5), NumberKey(0)}, 8, true);
  std::string numeric = "ATLASIDX1\n";
  PutU32(numeric, 1);
  numeric += "n";
  PutU32(numeric, 8);
  numeric += '\1';
  PutU32(numeric, 3);
  PutU32(numeric, 2);
  PutU32(numeric, 3);
  PutU32(numeric, 1);
  EXPECT_EQ(index.FileBytes("n"), numeric);

  std::string empty = "ATLASIDX1\n";
  PutU32(empty, 0);
  PutU32(empty, 4);
  empty += '\0';
  PutU32(empty, 0);
  EXPECT_EQ(Index::Build("", 4).FileBytes(""), empty);
}

}  // namespace
}  // namespace platform
