/*
 * Checks the in-memory table: blank records appended under 1-based numbers, numbers rounded and
 * right-aligned or else blanked, text padded or cut to the field width, stores of the wrong kind
 * or outside the records raised as errors, and the bytes the table gives for its file. Each test
 * builds its own table "places" with MakePlaces. Records are read back by parsing FileBytes()
 * through DbfFile, so what is checked is what a saved file would hold, flag byte included.
 */
#include "platform/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include "platform/dbf_file.h"
#include "platform/error.h"
#include "tests/test_helpers.h"

namespace platform {
namespace {

using testing_support::CaseName;
using testing_support::MessageOf;

// A table "places" with fields WORD C(8), COUNT N(5,0), SHARE N(6,2),
// SINCE D, SHOWN L and `records` blank records.
std::unique_ptr<Table> MakePlaces(int records) {
  // Field widths add up, with the flag byte, to a 29-byte record.
  Layout layout = MakeLayout("places", {{"word", 'C', 8, 0, 0},
                                        {"count", 'N', 5, 0, 0},
                                        {"share", 'N', 6, 2, 0},
                                        {"since", 'D', 8, 0, 0},
                                        {"shown", 'L', 1, 0, 0}});
  auto table = std::make_unique<Table>("places", layout);
  for (int i = 0; i < records; ++i) table->AppendBlank();
  return table;
}

enum { kWord, kCount, kShare, kSince, kShown };

// Record `recno` of `table` as its file holds it, flag byte included.
std::string RecordOf(const Table& table, uint32_t recno) {
  // Parses FileBytes() in memory under the name "places.dbf", with no file written.
  return std::string(DbfFile::Parse("places.dbf", table.FileBytes()).Record(recno));
}

TEST(TableTest, NewRecordsAreBlankAndNotDeleted) {
  std::unique_ptr<Table> table = MakePlaces(0);
  EXPECT_EQ(table->record_count(), 0u);
  // AppendBlank returns the new record's 1-based number.
  EXPECT_EQ(table->AppendBlank(), 1u);
  EXPECT_EQ(table->AppendBlank(), 2u);
  // The flag byte blank too: not deleted.
  EXPECT_EQ(RecordOf(*table, 2), std::string(29, ' '));
  // A blank number field reads as 0.
  EXPECT_EQ(table->Number(2, kCount), 0);
}

// `stored` is what SetNumber returns, and `raw` is the field's bytes after the store.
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
  // 12345 fills COUNT's five places and 123.45 fills SHARE's six, so a refused store can only show
  // blanks if it cleared the field.
  table->SetNumber(1, c.field, c.field == kCount ? 12345 : 123.45);
  EXPECT_EQ(table->SetNumber(1, c.field, c.value), c.stored);
  EXPECT_EQ(table->Raw(1, c.field), c.raw);
  // The neighbouring fields and records stay as they were.
  EXPECT_EQ(table->Raw(1, kWord), "        ");
  EXPECT_EQ(RecordOf(*table, 2), std::string(29, ' '));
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

// `whole` is what SetText returns: whether all of the text fit.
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
  // Filling the field first shows that a shorter store pads over the old bytes.
  table->SetText(1, kWord, "XXXXXXXX");
  EXPECT_EQ(table->SetText(1, kWord, c.value), c.whole);
  EXPECT_EQ(table->Raw(1, kWord), c.raw);
  EXPECT_EQ(table->Raw(1, kCount), "     ");
}

// Blanks cut off past the width still count as whole, while cutting any other character, even one
// after blanks, returns false. Bytes above 127 are stored unchanged, one byte per character.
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

// COUNT receives no text, and WORD, SINCE and SHOWN receive no number. The record stays blank
// afterwards, so a refused store changes nothing.
TEST(TableTest, StoresOfTheWrongKindAreErrorsNamingFieldAndTable) {
  std::unique_ptr<Table> table = MakePlaces(1);
  EXPECT_EQ(MessageOf([&] { table->SetText(1, kCount, "12"); }),
            "type mismatch: text stored in number field COUNT of table places");
  for (int field : {kWord, kSince, kShown}) {
    const std::string message = MessageOf([&] { table->SetNumber(1, field, 1); });
    EXPECT_EQ(message.rfind("type mismatch: number stored in field ", 0), 0u) << message;
    EXPECT_NE(message.find(table->field(field).name),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("places"), std::string::npos) << message;
  }
  EXPECT_EQ(RecordOf(*table, 1), std::string(29, ' '));
  // Dates and logicals are stored as text.
  EXPECT_TRUE(table->SetText(1, kSince, "19750412"));
  EXPECT_TRUE(table->SetText(1, kShown, "T"));
  // The 20 blanks are the flag, WORD, COUNT and SHARE (1 + 8 + 5 + 6).
  EXPECT_EQ(RecordOf(*table, 1), std::string(20, ' ') + "19750412T");
}

// Record numbers outside 1..record_count read as blanks of the field's width, or as 0, while
// stores throw. The unchanged count shows that a store never appends a record.
TEST(TableTest, OutsideTheRecordsReadsGiveBlanksAndStoresAreErrors) {
  std::unique_ptr<Table> table = MakePlaces(1);
  table->SetText(1, kWord, "Linz");
  table->SetNumber(1, kCount, 7);
  for (uint32_t recno : {0u, 2u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(recno);
    EXPECT_EQ(table->Text(recno, kWord), "        ");
    EXPECT_EQ(table->Raw(recno, kShare), "      ");
    EXPECT_EQ(table->Number(recno, kCount), 0);
    for (int field = kWord; field <= kShown; ++field) {
      const size_t width = static_cast<size_t>(table->field(field).length);
      EXPECT_EQ(table->Raw(recno, field), std::string(width, ' ')) << field;
    }
    EXPECT_EQ(MessageOf([&] { table->SetText(recno, kWord, "x"); }),
              "attempt to replace FIELD on EOF;area places (field WORD)");
    EXPECT_EQ(MessageOf([&] { table->SetNumber(recno, kCount, 1); }),
              "attempt to replace FIELD on EOF;area places (field COUNT)");
  }
  EXPECT_EQ(table->record_count(), 1u);
  // WORD "Linz    " followed by COUNT "    7" leaves 8 blanks between the two, then 15 blanks for
  // the rest.
  EXPECT_EQ(RecordOf(*table, 1), " Linz        7" + std::string(15, ' '));
}

// The file is DbfHeader(layout, count), then each record in turn, then the end mark 0x1A. Record 1
// is " Linz" plus 24 blanks. Record 2 is 14 blanks (flag, WORD, COUNT), then " -1.50", then 9
// blanks (SINCE, SHOWN).
TEST(TableTest, FileBytesAreHeaderRecordsAndEndMark) {
  std::unique_ptr<Table> table = MakePlaces(2);
  table->SetText(1, kWord, "Linz");
  table->SetNumber(2, kShare, -1.5);
  EXPECT_EQ(table->FileBytes(), DbfHeader(table->layout(), 2) + " Linz" + std::string(24, ' ') +
                                    std::string(14, ' ') + " -1.50" + std::string(9, ' ') +
                                    "\x1A");
  // A table with no records is its header followed by the end mark.
  EXPECT_EQ(MakePlaces(0)->FileBytes(), DbfHeader(table->layout(), 0) + "\x1A");
}

}  // namespace
}  // namespace platform
