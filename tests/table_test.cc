#include "platform/table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/table_writer.h"
#include "tests/scratch_dir.h"
#include "tests/test_helpers.h"

namespace platform {
namespace {

using testing_support::CaseName;
using testing_support::MessageOf;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> DirectoryNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A table "places" with fields WORD C(8), COUNT N(5,0), SHARE N(6,2),
// SINCE D, SHOWN L and `records` blank records.
std::unique_ptr<Table> MakePlaces(int records) {
  Layout layout = MakeLayout("places", {{"word", 'C', 8, 0, 0},
                                        {"count", 'N', 5, 0, 0},
                                        {"share", 'N', 6, 2, 0},
                                        {"since", 'D', 8, 0, 0},
                                        {"shown", 'L', 1, 0, 0}});
  std::unique_ptr<Table> table = Table::Create("places", layout);
  for (int i = 0; i < records; ++i) table->AppendBlank();
  return table;
}

enum { kWord, kCount, kShare, kSince, kShown };

// Each test works in a fresh directory of its own.
class TableTest : public ::testing::Test {
 protected:
  testing_support::ScratchDir scratch_;
};

TEST_F(TableTest, NewRecordsAreBlankAndNotDeleted) {
  std::unique_ptr<Table> table = MakePlaces(0);
  EXPECT_EQ(table->record_count(), 0u);
  EXPECT_EQ(table->AppendBlank(), 1u);
  EXPECT_EQ(table->AppendBlank(), 2u);
  EXPECT_EQ(table->RawRecord(2), std::string(29, ' '));
  EXPECT_FALSE(table->Deleted(2));
  EXPECT_EQ(table->Number(2, kCount), 0);
}

struct NumberCase {
  std::string name;
  int field;
  double value;
  bool stored;
  std::string raw;

  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }
};

class SetNumberTest : public ::testing::TestWithParam<NumberCase> {};

// The field holds "12345" (or "123.45") before each store, so that a
// refused store shows that it blanks the field.
TEST_P(SetNumberTest, RoundsRightAlignsOrBlanks) {
  const NumberCase& c = GetParam();
  std::unique_ptr<Table> table = MakePlaces(2);
  table->SetNumber(1, c.field, c.field == kCount ? 12345 : 123.45);
  EXPECT_EQ(table->SetNumber(1, c.field, c.value), c.stored);
  EXPECT_EQ(table->Raw(1, c.field), c.raw);
  // The neighbouring fields and records stay as they were.
  EXPECT_EQ(table->Raw(1, kWord), "        ");
  EXPECT_EQ(table->RawRecord(2), std::string(29, ' '));
}

INSTANTIATE_TEST_SUITE_P(
    Stores, SetNumberTest,
    ::testing::Values(
        NumberCase{"whole", kCount, 42, true, "   42"},
        NumberCase{"half_rounds_up", kCount, 0.5, true, "    1"},
        NumberCase{"negative_half_rounds_away", kCount, -2.5, true, "   -3"},
        NumberCase{"full_width", kCount, 99999, true, "99999"},
        NumberCase{"full_width_negative", kCount, -9999, true, "-9999"},
        NumberCase{"too_wide", kCount, 123456, false, "     "},
        NumberCase{"too_wide_negative", kCount, -10000, false, "     "},
        NumberCase{"rounds_to_too_wide", kCount, 99999.5, false, "     "},
        NumberCase{"decimals_added", kShare, 12, true, " 12.00"},
        NumberCase{"shortest_decimal_form_rounds_up", kShare, 2.675, true, "  2.68"},
        NumberCase{"tiny_negative_has_no_sign", kShare, -0.001, true, "  0.00"},
        NumberCase{"negative_full_width", kShare, -99.994, true, "-99.99"},
        NumberCase{"decimals_rounded_too_wide", kShare, 999.996, false, "      "},
        NumberCase{"not_a_number", kShare, std::nan(""), false, "      "},
        NumberCase{"infinity", kShare, std::numeric_limits<double>::infinity(), false,
                   "      "}),
    CaseName<NumberCase>);

struct TextCase {
  std::string name;
  std::string value;
  bool whole;
  std::string raw;

  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class SetTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SetTextTest, PadsOrCutsToTheWidth) {
  const TextCase& c = GetParam();
  std::unique_ptr<Table> table = MakePlaces(1);
  table->SetText(1, kWord, "XXXXXXXX");
  EXPECT_EQ(table->SetText(1, kWord, c.value), c.whole);
  EXPECT_EQ(table->Raw(1, kWord), c.raw);
  EXPECT_EQ(table->Raw(1, kCount), "     ");
}

INSTANTIATE_TEST_SUITE_P(
    Stores, SetTextTest,
    ::testing::Values(TextCase{"padded", "Linz", true, "Linz    "},
                      TextCase{"empty", "", true, "        "},
                      TextCase{"full_width", "Salzburg", true, "Salzburg"},
                      TextCase{"cut_text", "Wiener Neustadt", false, "Wiener N"},
                      TextCase{"cut_one_character", "Salzburgs", false, "Salzburg"},
                      TextCase{"only_blanks_cut", "Linz          ", true, "Linz    "},
                      TextCase{"blank_then_text_cut", "Salzburg  x", false, "Salzburg"},
                      TextCase{"bytes_above_127", "Gr\xFC\xDF Got", true,
                               "Gr\xFC\xDF Got"}),
    CaseName<TextCase>);

TEST_F(TableTest, StoresOfTheWrongKindAreErrorsNamingFieldAndTable) {
  std::unique_ptr<Table> table = MakePlaces(1);
  EXPECT_EQ(MessageOf([&] { table->SetText(1, kCount, "12"); }),
            "type mismatch: text stored in number field COUNT of table places");
  for (int field : {kWord, kSince, kShown}) {
    const std::string message = MessageOf([&] { table->SetNumber(1, field, 1); });
    EXPECT_EQ(message.rfind("type mismatch: number stored in field ", 0), 0u) << message;
    EXPECT_NE(message.find(table->fields()[static_cast<size_t>(field)].name),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("places"), std::string::npos) << message;
  }
  EXPECT_EQ(table->RawRecord(1), std::string(29, ' '));
  // Dates and logicals are stored as text.
  EXPECT_TRUE(table->SetText(1, kSince, "19750412"));
  EXPECT_TRUE(table->SetText(1, kShown, "T"));
  EXPECT_EQ(table->RawRecord(1), std::string(20, ' ') + "19750412T");
}

TEST_F(TableTest, OutsideTheRecordsReadsGiveBlanksAndStoresAreErrors) {
  std::unique_ptr<Table> table = MakePlaces(1);
  table->SetText(1, kWord, "Linz");
  table->SetNumber(1, kCount, 7);
  table->SetDeleted(1, true);
  for (uint32_t recno : {0u, 2u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(recno);
    EXPECT_EQ(table->Text(recno, kWord), "        ");
    EXPECT_EQ(table->Raw(recno, kShare), "      ");
    EXPECT_EQ(table->Number(recno, kCount), 0);
    EXPECT_FALSE(table->Deleted(recno));
    EXPECT_EQ(table->RawRecord(recno), std::string(29, ' '));
    EXPECT_EQ(MessageOf([&] { table->SetText(recno, kWord, "x"); }),
              "attempt to replace FIELD on EOF;area places (field WORD)");
    EXPECT_EQ(MessageOf([&] { table->SetNumber(recno, kCount, 1); }),
              "attempt to replace FIELD on EOF;area places (field COUNT)");
    EXPECT_EQ(MessageOf([&] { table->SetDeleted(recno, false); })
                  .rfind("attempt to change the deleted flag on EOF;area places", 0),
              0u);
  }
  EXPECT_EQ(table->record_count(), 1u);
  EXPECT_EQ(table->RawRecord(1), "*Linz        7" + std::string(15, ' '));
}

TEST_F(TableTest, SaveThenOpenKeepsLayoutRecordsAndFlags) {
  {
    std::unique_ptr<Table> table = MakePlaces(3);
    table->SetText(1, kWord, "Linz");
    table->SetNumber(1, kCount, 42);
    table->SetNumber(1, kShare, 2.675);
    table->SetText(1, kSince, "19750412");
    table->SetText(1, kShown, "T");
    table->SetText(2, kWord, "Graz");
    table->SetNumber(2, kCount, -7);
    table->SetDeleted(2, true);
    table->Save();
  }
  std::unique_ptr<Table> table = Table::Open("places");
  EXPECT_EQ(table->name(), "places");
  ASSERT_EQ(table->record_count(), 3u);
  ASSERT_EQ(table->field_count(), 5);
  EXPECT_EQ(table->layout().record_length, 29);
  EXPECT_EQ(table->fields()[kShare].decimals, 2);
  EXPECT_EQ(table->RawRecord(1), " Linz       42  2.6819750412T");
  EXPECT_EQ(table->RawRecord(2), "*Graz       -7" + std::string(15, ' '));
  EXPECT_EQ(table->RawRecord(3), std::string(29, ' '));
  EXPECT_EQ(table->Number(1, kShare), 2.68);
  EXPECT_TRUE(table->Deleted(2));

  // An opened table takes stores and saves again.
  table->SetDeleted(2, false);
  table->SetText(3, kWord, "Wels");
  table->AppendBlank();
  table->Save();
  std::unique_ptr<Table> again = Table::Open("places");
  EXPECT_EQ(again->record_count(), 4u);
  EXPECT_FALSE(again->Deleted(2));
  EXPECT_EQ(again->Text(3, kWord), "Wels    ");
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"places.dbf"});
}

TEST_F(TableTest, FileBytesAreWhatSaveWrites) {
  std::unique_ptr<Table> table = MakePlaces(2);
  table->SetText(1, kWord, "Linz");
  table->SetNumber(2, kShare, -1.5);
  table->Save();
  const std::string bytes = table->FileBytes();
  EXPECT_EQ(Slurp("places.dbf"), bytes);
  EXPECT_EQ(bytes, DbfHeader(table->layout(), 2) + " Linz" + std::string(24, ' ') +
                       std::string(14, ' ') + " -1.50" + std::string(9, ' ') + "\x1A");
  // An empty table too.
  MakePlaces(0)->Save();
  EXPECT_EQ(Slurp("places.dbf"), MakePlaces(0)->FileBytes());
}

TEST_F(TableTest, OpenIgnoresLetterCaseOnlyWhenTheExactNameIsMissing) {
  MakePlaces(1)->Save();
  std::filesystem::rename("places.dbf", "PLACES.DBF");
  EXPECT_EQ(Table::Open("places")->record_count(), 1u);
  EXPECT_EQ(Table::Open("Places")->record_count(), 1u);
  MakePlaces(3)->Save();  // now "places.dbf" exists beside "PLACES.DBF"
  EXPECT_EQ(Table::Open("places")->record_count(), 3u);
}

TEST_F(TableTest, OpenOfAMissingOrBrokenTableNamesTheFile) {
  EXPECT_EQ(MessageOf([] { Table::Open("nothere"); }),
            "cannot read nothere.dbf: No such file or directory");
  std::ofstream("broken.dbf", std::ios::binary) << "not a table";
  EXPECT_EQ(MessageOf([] { Table::Open("broken"); }),
            "broken.dbf: shorter than a table header (11 bytes)");
}

TEST_F(TableTest, RequireFieldNamesTableAndField) {
  std::unique_ptr<Table> table = MakePlaces(0);
  EXPECT_EQ(table->RequireField("Share"), kShare);
  EXPECT_EQ(table->FieldIndex("city"), -1);
  EXPECT_EQ(MessageOf([&] { table->RequireField("city"); }), "table places: no field city");
}

TEST_F(TableTest, WriterStreamsRecordsAndCountsThemInTheHeader) {
  // Records of 216 bytes, so that the file passes through several writes of
  // about 1 MiB.
  const Layout layout = MakeLayout("matrix", {{"nr", 'C', 200, 0, 0},
                                              {"a", 'N', 6, 0, 0},
                                              {"b", 'N', 9, 2, 0}});
  const int kRecords = 12000;
  Table model("matrix", layout);
  {
    TableWriter writer("matrix", layout);
    for (int i = 0; i < kRecords; ++i) {
      const std::string nr = "P" + std::to_string(i);
      writer.record().replace(1, nr.size(), nr);
      writer.SetInteger(1, i % 100000 - 9999);
      writer.SetInteger(2, i % 1000);
      writer.Append();
      EXPECT_EQ(writer.record(), std::string(216, ' ')) << i;

      const uint32_t recno = model.AppendBlank();
      model.SetText(recno, 0, nr);
      model.SetNumber(recno, 1, i % 100000 - 9999);
      model.SetNumber(recno, 2, i % 1000);
    }
    EXPECT_FALSE(std::filesystem::exists("matrix.dbf"));
    writer.Finish();
  }
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"matrix.dbf"});
  const std::string bytes = Slurp("matrix.dbf");
  EXPECT_TRUE(bytes == model.FileBytes()) << "the written table differs";
  std::unique_ptr<Table> table = Table::Open("matrix");
  ASSERT_EQ(table->record_count(), static_cast<uint32_t>(kRecords));
  EXPECT_EQ(table->Number(1, 1), -9999);
  EXPECT_EQ(table->Raw(kRecords, 2), "   999.00");
}

TEST_F(TableTest, WriterWithNoRecordsWritesAnEmptyTable) {
  const Layout layout = MakeLayout("none", {{"a", 'C', 3, 0, 0}});
  {
    TableWriter writer("none", layout);
    writer.Finish();
  }
  EXPECT_EQ(Slurp("none.dbf"), Table("none", layout).FileBytes());
}

TEST_F(TableTest, WriterDestroyedWithoutFinishLeavesNoFile) {
  const Layout layout = MakePlaces(0)->layout();
  {
    TableWriter writer("fresh", layout);
    writer.Append();
  }
  EXPECT_TRUE(DirectoryNames().empty());

  MakePlaces(3)->Save();
  const std::string before = Slurp("places.dbf");
  {
    TableWriter writer("places", layout);
    for (int i = 0; i < 5000; ++i) writer.Append();  // more than one write
  }
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"places.dbf"});
  EXPECT_EQ(Slurp("places.dbf"), before);
}

TEST_F(TableTest, WriterRejectsTooWideIntegersNamingTableAndField) {
  const Layout layout = MakeLayout("m", {{"a", 'N', 3, 0, 0}, {"b", 'N', 4, 1, 0}});
  TableWriter writer("m", layout);
  writer.SetInteger(0, 999);
  writer.SetInteger(0, -99);
  EXPECT_EQ(MessageOf([&] { writer.SetInteger(0, 1000); }),
            "number field overflow: table m, field A, value 1000");
  EXPECT_EQ(MessageOf([&] { writer.SetInteger(0, -100); }),
            "number field overflow: table m, field A, value -100");
  EXPECT_EQ(MessageOf([&] { writer.SetInteger(1, 100); }),  // "100.0" needs 5
            "number field overflow: table m, field B, value 100");
  writer.SetInteger(1, 99);
  EXPECT_EQ(writer.record(), " -9999.0");
}

// A 20-wide field holds every 64-bit integer; a store must keep all its
// digits.
TEST_F(TableTest, WriterStoresLargeIntegersExactly) {
  const Layout layout = MakeLayout("big", {{"n", 'N', 20, 0, 0}});
  TableWriter writer("big", layout);
  writer.SetInteger(0, 9007199254740993);  // 2^53 + 1
  EXPECT_EQ(writer.record(), "     9007199254740993");
  writer.SetInteger(0, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(writer.record(), " -9223372036854775808");
}

}  // namespace
}  // namespace platform
