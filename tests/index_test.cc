#include "platform/index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/table.h"
#include "tests/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh temporary directory.
class IndexTest : public ::testing::Test {
 protected:
  testing_support::ScratchDir scratch_;

  // A key that reads the text keys held in `keys_` (record n is keys_[n-1]).
  BoundKey TextKey(int width) {
    return BoundKey{[this](uint32_t recno) { return keys_[recno - 1]; }, width,
                    false};
  }
  std::unique_ptr<Index> BuildFrom(std::vector<std::string> keys, int width) {
    keys_ = std::move(keys);
    return Index::Build("ix", "key", TextKey(width),
                        static_cast<uint32_t>(keys_.size()));
  }
  static std::vector<uint32_t> Order(const Index& index) {
    std::vector<uint32_t> order;
    for (size_t i = 0; i < index.size(); ++i) order.push_back(index.RecnoAt(i));
    return order;
  }

  std::vector<std::string> keys_;
};

TEST_F(IndexTest, NumberKeysOrderAsTheirValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::vector<double> ascending = {-inf, -1e300, -2.5, -1,  -0.5, -tiny,
                                         0,    tiny,   0.5,  1,   2.5,  1e300,
                                         inf};
  for (size_t i = 1; i < ascending.size(); ++i) {
    EXPECT_LT(NumberKey(ascending[i - 1]), NumberKey(ascending[i]))
        << ascending[i - 1] << " vs " << ascending[i];
  }
  EXPECT_EQ(NumberKey(-0.0), NumberKey(0.0));
  EXPECT_EQ(NumberKey(3).size(), 8u);
}

TEST_F(IndexTest, BuildOrdersUnsignedBytesThenRecordNumber) {
  // "\xe9" (a byte above 127) sorts after "z"; equal keys keep record order.
  auto index = BuildFrom({"b", "\xe9", "a", "z", "b", "a"}, 1);
  EXPECT_EQ(Order(*index), (std::vector<uint32_t>{3, 6, 1, 5, 4, 2}));
  for (uint32_t recno = 1; recno <= 6; ++recno) {
    EXPECT_EQ(index->RecnoAt(index->PositionOf(recno)), recno);
  }
}

TEST_F(IndexTest, KeysAreFittedToTheWidth) {
  auto index = BuildFrom({"abcdef", "ab"}, 4);
  EXPECT_EQ(index->KeyOf(1), "abcd");
  EXPECT_EQ(index->KeyOf(2), "ab  ");
}

TEST_F(IndexTest, PrefixSearch) {
  // Width 11: "Boston, US" is padded to "Boston, US " and sorts first.
  auto index = BuildFrom({"Boston, USA", "Berlin, DE", "Boston, US",
                          "Bonn, DE", "Boston, USA"},
                         11);
  struct Case {
    std::string prefix;
    uint32_t first_recno;  // 0: nothing begins with it
  };
  const std::vector<Case> cases = {
      {"Bo", 4},              // first key beginning with the text
      {"Boston", 3},          // "Boston, US " before "Boston, USA"
      {"Boston, US", 3},
      {"Boston, USA", 1},     // equal keys: lowest record first
      {"Boston, USA and more", 1},  // compared on the key width only
      {"Berlin, DE ", 2},
      {"Bp", 0},
      {"A", 0},
      {"", 2},                // every key begins with the empty text
  };
  for (const Case& c : cases) {
    size_t position = index->LowerBound(c.prefix);
    bool matches = index->Matches(position, c.prefix);
    if (c.first_recno == 0) {
      EXPECT_FALSE(matches) << c.prefix;
    } else {
      ASSERT_TRUE(matches) << c.prefix;
      EXPECT_EQ(index->RecnoAt(position), c.first_recno) << c.prefix;
    }
  }
  EXPECT_FALSE(index->Matches(index->size(), ""));
}

// Keys over a small alphabet, so that many tie on their first 8 bytes or
// whole; the alphabet holds the bytes 0 and 255 and the blank.
std::string RandomKey(std::mt19937& random, int width) {
  const std::string_view alphabet("ab\xff \0", 5);
  std::string key(static_cast<size_t>(width), ' ');
  for (char& c : key) c = alphabet[random() % alphabet.size()];
  if (random() % 3 == 0) {
    key.replace(0, std::min<size_t>(key.size(), 8), 8, 'a');
    key.resize(static_cast<size_t>(width));
  }
  return key;
}

// The positions of `keys` in key order, equal keys by record number.
std::vector<uint32_t> ModelOrder(const std::vector<std::string>& keys) {
  std::vector<uint32_t> order(keys.size());
  for (uint32_t r = 1; r <= keys.size(); ++r) order[r - 1] = r;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::memcmp(keys[a - 1].data(), keys[b - 1].data(),
                       keys[a - 1].size()) < 0;
  });
  return order;
}

// Build, PositionOf and LowerBound against a model, for widths below, at
// and above the 8 bytes compared first, and prefixes of every length.
TEST_F(IndexTest, SearchesMatchAModelForEveryWidth) {
  std::mt19937 random(11);
  for (int width : {1, 5, 8, 9, 17, 30}) {
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) {  // a quarter repeat an earlier key
      keys.push_back(i > 0 && random() % 4 == 0 ? keys[random() % keys.size()]
                                                : RandomKey(random, width));
    }
    auto index = BuildFrom(keys, width);
    const std::vector<uint32_t> order = ModelOrder(keys);
    ASSERT_EQ(Order(*index), order) << "width " << width;
    for (size_t position = 0; position < order.size(); ++position) {
      ASSERT_EQ(index->PositionOf(order[position]), position);
    }
    for (int trial = 0; trial < 200; ++trial) {
      const size_t length = random() % static_cast<size_t>(width + 3);
      std::string prefix = RandomKey(random, width + 2).substr(0, length);
      if (trial % 2 == 0) {  // a prefix of a present key
        prefix = keys[random() % keys.size()].substr(0, length);
      }
      const std::string cut = prefix.substr(0, static_cast<size_t>(width));
      size_t expected = 0;
      while (expected < order.size() &&
             keys[order[expected] - 1].substr(0, cut.size()) < cut) {
        ++expected;
      }
      ASSERT_EQ(index->LowerBound(prefix), expected)
          << "width " << width << " prefix of " << prefix.size();
      EXPECT_EQ(index->Matches(expected, prefix),
                expected < order.size() &&
                    keys[order[expected] - 1].substr(0, cut.size()) == cut);
    }
  }
}

// Insert and Update against a model that sorts (key, recno) pairs afresh.
TEST_F(IndexTest, InsertAndUpdateKeepOrderLikeAFreshSort) {
  for (int width : {2, 11}) {
    std::mt19937 random(7);
    auto random_key = [&random, width] { return RandomKey(random, width); };
    std::vector<std::string> model;
    for (int i = 0; i < 20; ++i) model.push_back(random_key());
    auto index = BuildFrom(model, width);
    for (int step = 0; step < 400; ++step) {
      if (random() % 3 == 0) {
        model.push_back(random_key());
        index->Insert(static_cast<uint32_t>(model.size()), model.back());
      } else {
        uint32_t recno = static_cast<uint32_t>(random() % model.size()) + 1;
        model[recno - 1] = random_key();
        index->Update(recno, model[recno - 1]);
      }
      ASSERT_EQ(Order(*index), ModelOrder(model))
          << "width " << width << " step " << step;
    }
  }
}

TEST_F(IndexTest, SaveAndLoadRoundTrip) {
  auto built = BuildFrom({"c", "a", "b", "a"}, 1);
  built->Save();
  ASSERT_TRUE(fs::exists("ix.idx"));
  auto loaded = Index::Load("ix", "key", TextKey(1), 4);
  EXPECT_EQ(Order(*loaded), Order(*built));
  EXPECT_EQ(loaded->key_text(), "key");
  EXPECT_EQ(loaded->file(), "ix");
  EXPECT_EQ(loaded->key_width(), 1);
  EXPECT_FALSE(loaded->numeric());

  keys_ = {};
  auto empty = Index::Build("none", "key", TextKey(1), 0);
  empty->Save();
  EXPECT_EQ(Index::Load("none", "key", TextKey(1), 0)->size(), 0u);
}

// Save leaves a file that holds the same index as it is, and Load takes a
// known index only when the file holds exactly it.
TEST_F(IndexTest, SaveSkipsAnUnchangedFileAndLoadUsesAKnownIndexOnlyIfEqual) {
  auto stat_of = [](const char* path) {
    struct stat info {};
    EXPECT_EQ(stat(path, &info), 0);
    return std::make_pair(info.st_ino, info.st_mtim.tv_nsec);
  };
  auto built = BuildFrom({"c", "a", "b", "a"}, 1);
  built->Save();
  const auto first = stat_of("ix.idx");
  BuildFrom({"c", "a", "b", "a"}, 1)->Save();
  EXPECT_EQ(stat_of("ix.idx"), first);

  auto loaded = Index::Load("ix", "key", TextKey(1), 4, built.get());
  EXPECT_EQ(Order(*loaded), Order(*Index::Load("ix", "key", TextKey(1), 4)));
  EXPECT_EQ(loaded->KeyOf(1), "c");

  // Another order on disk: the file is read and checked, not the known one
  // taken.
  auto other = BuildFrom({"a", "b", "c", "a"}, 1);
  other->Save();
  EXPECT_NE(stat_of("ix.idx"), first);
  EXPECT_EQ(Order(*Index::Load("ix", "key", TextKey(1), 4, built.get())),
            (std::vector<uint32_t>{1, 4, 2, 3}));
  keys_ = {"c", "a", "b", "a"};
  EXPECT_THROW(Index::Load("ix", "key", TextKey(1), 4, built.get()), Error);
}

TEST_F(IndexTest, LoadRejectsBadOrStaleFiles) {
  BuildFrom({"c", "a", "b"}, 1)->Save();
  std::ifstream in("ix.idx", std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  const size_t list = good.size() - 12;  // three record numbers at the end

  struct Case {
    const char* what;
    std::function<void(std::string&)> corrupt;
    std::string load_key_text = "key";
    uint32_t load_count = 3;
    std::vector<std::string> keys_now = {"c", "a", "b"};
  };
  const std::vector<Case> cases = {
      {"empty file", [](std::string& b) { b.clear(); }},
      {"bad magic", [](std::string& b) { b[0] = 'X'; }},
      {"truncated list", [](std::string& b) { b.pop_back(); }},
      {"trailing bytes", [](std::string& b) { b.push_back('\0'); }},
      {"huge key text length",
       [](std::string& b) { b[10] = b[11] = b[12] = b[13] = '\xff'; }},
      {"record out of range", [list](std::string& b) { b[list] = 9; }},
      {"record listed twice", [list](std::string& b) { b[list] = b[list + 4]; }},
      {"other key text", [](std::string&) {}, "other"},
      {"other record count", [](std::string&) {}, "key", 4,
       {"c", "a", "b", "d"}},
      {"keys changed since", [](std::string&) {}, "key", 3, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.corrupt(bytes);
    std::ofstream("ix.idx", std::ios::binary | std::ios::trunc) << bytes;
    keys_ = c.keys_now;
    try {
      Index::Load("ix", c.load_key_text, TextKey(1), c.load_count);
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("ix.idx"), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
  EXPECT_THROW(Index::Load("missing", "key", TextKey(1), 3), Error);

  // A numeric key of the same byte width is another kind of key.
  BuildFrom({"12345678"}, 8)->Save();
  BoundKey number{[](uint32_t) { return NumberKey(1); }, 8, true};
  EXPECT_THROW(Index::Load("ix", "key", number, 1), Error);
}

TEST_F(IndexTest, FieldsKeyOnATable) {
  Layout layout = MakeLayout("places", {Field{"CITY", 'C', 4, 0, 0},
                                   Field{"CC", 'C', 2, 0, 0},
                                   Field{"N", 'N', 5, 1, 0}});
  auto table = Table::Create("places", layout);
  const double numbers[] = {2.5, -1, 0};
  for (double n : numbers) {
    uint32_t recno = table->AppendBlank();
    table->SetText(recno, 0, "ab");
    table->SetText(recno, 1, "X");
    table->SetNumber(recno, 2, n);
  }

  // Write puts the key `of` gives, without allocating.
  auto written = [](const BoundKey& key, uint32_t recno) {
    std::string out(static_cast<size_t>(key.width), '?');
    key.Write(recno, out.data());
    return out;
  };
  BoundKey text = FieldsKey("city +cc", {"city", "CC"}).bind(*table);
  EXPECT_EQ(text.width, 6);
  EXPECT_FALSE(text.numeric);
  EXPECT_EQ(text.of(1), "ab  X ");
  EXPECT_EQ(written(text, 1), "ab  X ");

  BoundKey number = FieldsKey("n", {"n"}).bind(*table);
  EXPECT_TRUE(number.numeric);
  EXPECT_EQ(number.width, 8);
  for (uint32_t recno = 1; recno <= 3; ++recno) {
    EXPECT_EQ(written(number, recno), NumberKey(numbers[recno - 1]));
  }
  // Without `write`, the key `of` gives is fitted to the width.
  auto fixed = [](const char* key) {
    return BoundKey{[key](uint32_t) { return std::string(key); }, 4, false};
  };
  EXPECT_EQ(written(fixed("abcdefg"), 1), "abcd");
  EXPECT_EQ(written(fixed("ab"), 1), "ab  ");
  auto index = Index::Build("n", "n", number, 3);
  EXPECT_EQ(Order(*index), (std::vector<uint32_t>{2, 3, 1}));

  // A number field among others is taken as its text.
  BoundKey mixed = FieldsKey("cc +n", {"cc", "n"}).bind(*table);
  EXPECT_FALSE(mixed.numeric);
  EXPECT_EQ(mixed.of(1), "X   2.5");

  try {
    FieldsKey("city +state", {"city", "state"}).bind(*table);
    ADD_FAILURE() << "missing field accepted";
  } catch (const Error& e) {
    std::string message = e.what();
    std::transform(message.begin(), message.end(), message.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(message.find("places"), std::string::npos) << message;
    EXPECT_NE(message.find("state"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace platform
