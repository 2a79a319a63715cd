#include "platform/index.h"

#include <unistd.h>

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

namespace platform {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh temporary directory.
class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = fs::current_path();
    char tmpl[] = "/tmp/index_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }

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
  fs::path old_dir_;
  fs::path dir_;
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

// Insert and Update against a model that sorts (key, recno) pairs afresh.
TEST_F(IndexTest, InsertAndUpdateKeepOrderLikeAFreshSort) {
  std::mt19937 random(7);
  auto random_key = [&random] {
    std::string key(2, ' ');
    for (char& c : key) c = static_cast<char>("ab\xff "[random() % 4]);
    return key;
  };
  std::vector<std::string> model;
  for (int i = 0; i < 20; ++i) model.push_back(random_key());
  auto index = BuildFrom(model, 2);
  for (int step = 0; step < 400; ++step) {
    if (random() % 3 == 0) {
      model.push_back(random_key());
      index->Insert(static_cast<uint32_t>(model.size()), model.back());
    } else {
      uint32_t recno = static_cast<uint32_t>(random() % model.size()) + 1;
      model[recno - 1] = random_key();
      index->Update(recno, model[recno - 1]);
    }
    std::vector<uint32_t> expected(model.size());
    for (uint32_t r = 1; r <= model.size(); ++r) expected[r - 1] = r;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](uint32_t a, uint32_t b) {
                       return std::memcmp(model[a - 1].data(),
                                          model[b - 1].data(), 2) < 0;
                     });
    ASSERT_EQ(Order(*index), expected) << "step " << step;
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

  BoundKey text = FieldsKey("city +cc", {"city", "CC"}).bind(*table);
  EXPECT_EQ(text.width, 6);
  EXPECT_FALSE(text.numeric);
  EXPECT_EQ(text.of(1), "ab  X ");

  BoundKey number = FieldsKey("n", {"n"}).bind(*table);
  EXPECT_TRUE(number.numeric);
  EXPECT_EQ(number.width, 8);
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
