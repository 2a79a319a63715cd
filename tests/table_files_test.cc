// Tables saved and read back by name (tools/table_files.h), as the data
// generators, dbf_roundtrip and the tests make and read them.
#include "tools/table_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dbf_file.h"
#include "platform/table.h"
#include "tests/scratch_dir.h"
#include "tests/test_helpers.h"

namespace tools {
namespace {

using platform::DbfFile;
using platform::Table;
using testing_support::DirectoryNames;
using testing_support::MessageOf;
using testing_support::ReadFile;

// A table "places" with fields WORD C(8), COUNT N(5,0), SHARE N(6,2),
// SINCE D, SHOWN L and `records` blank records.
Table MakePlaces(int records) {
  // Widths 8 + 5 + 6 + 8 + 1 = 28, plus the one flag byte, give the record length of 29 that the
  // tests expect.
  Table table("places", platform::MakeLayout("places", {{"word", 'C', 8, 0, 0},
                                                        {"count", 'N', 5, 0, 0},
                                                        {"share", 'N', 6, 2, 0},
                                                        {"since", 'D', 8, 0, 0},
                                                        {"shown", 'L', 1, 0, 0}}));
  for (int i = 0; i < records; ++i) table.AppendBlank();
  return table;
}

// Indexes of the five fields in the order MakePlaces declares them.
enum { kWord, kCount, kShare, kSince, kShown };

// Each test works in a fresh directory of its own.
class TableFilesTest : public ::testing::Test {
 protected:
  // Built before each test and removed after it, so every saved file lands in a directory of its
  // own and DirectoryNames sees only that test's files.
  testing_support::ScratchDir scratch_;
};

TEST_F(TableFilesTest, SaveThenReadKeepsLayoutRecordsAndFlags) {
  Table table = MakePlaces(3);
  table.SetText(1, kWord, "Linz");
  table.SetNumber(1, kCount, 42);
  // SHARE is N(6,2), so 2.675 is stored as "  2.68" and reads back as 2.68.
  table.SetNumber(1, kShare, 2.675);
  table.SetText(1, kSince, "19750412");
  table.SetText(1, kShown, "T");
  table.SetText(2, kWord, "Graz");
  table.SetNumber(2, kCount, -7);
  // The list holds 1-based record numbers to mark deleted: record 2 gets the flag byte '*'.
  SaveTable(table, {2});

  const DbfFile file = ReadTable("places");
  EXPECT_EQ(file.path(), "places.dbf");
  ASSERT_EQ(file.record_count(), 3u);
  ASSERT_EQ(file.fields().size(), 5u);
  EXPECT_EQ(file.layout().record_length, 29);
  EXPECT_EQ(file.fields()[kShare].decimals, 2);
  // Flag ' ', then WORD "Linz    ", COUNT "   42", SHARE "  2.68", SINCE "19750412" and SHOWN "T":
  // 1 + 8 + 5 + 6 + 8 + 1 = 29 bytes.
  EXPECT_EQ(file.Record(1), " Linz       42  2.6819750412T");
  // COUNT -7 is right-aligned as "   -7", and 15 blanks follow for SHARE, SINCE and SHOWN (6 + 8 +
  // 1).
  EXPECT_EQ(file.Record(2), "*Graz       -7" + std::string(15, ' '));
  EXPECT_EQ(file.Record(3), std::string(29, ' '));
  EXPECT_EQ(file.Number(1, kShare), 2.68);
  EXPECT_TRUE(file.Deleted(2));

  // Saved again, the table replaces its file: record 2 no longer deleted.
  table.SetText(3, kWord, "Wels");
  table.AppendBlank();
  // This save passes no deleted list, so record 2 comes back undeleted, and the file of the same
  // name is overwritten rather than joined by a second one.
  SaveTable(table);
  const DbfFile again = ReadTable("places");
  EXPECT_EQ(again.record_count(), 4u);
  EXPECT_FALSE(again.Deleted(2));
  EXPECT_EQ(again.Raw(3, kWord), "Wels    ");
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"places.dbf"});
}

TEST_F(TableFilesTest, SaveWritesTheFileBytes) {
  Table table = MakePlaces(2);
  table.SetText(1, kWord, "Linz");
  table.SetNumber(2, kShare, -1.5);
  SaveTable(table);
  // The file holds exactly the table's FileBytes(), header included.
  EXPECT_EQ(ReadFile("places.dbf"), table.FileBytes());
  // An empty table too.
  SaveTable(MakePlaces(0));
  EXPECT_EQ(ReadFile("places.dbf"), MakePlaces(0).FileBytes());
}

TEST_F(TableFilesTest, SaveRefusesToDeleteRecordsOutsideTheTable) {
  SaveTable(MakePlaces(1));
  const std::string before = ReadFile("places.dbf");
  // The valid record 1 comes first in each list, yet the save is still refused, and the unchanged
  // file checked after the loop shows that no refused save writes anything.
  for (uint32_t recno : {0u, 2u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(recno);
    EXPECT_EQ(MessageOf([&] { SaveTable(MakePlaces(1), {1, recno}); })
                  .rfind("attempt to change the deleted flag on EOF;area places", 0),
              0u);
  }
  EXPECT_EQ(ReadFile("places.dbf"), before);
}

TEST_F(TableFilesTest, ReadIgnoresLetterCaseOnlyWhenTheExactNameIsMissing) {
  SaveTable(MakePlaces(1));
  // With only "PLACES.DBF" present, both spellings find it. Once an exact "places.dbf" exists, the
  // exact name wins: it has 3 records where the other has 1.
  std::filesystem::rename("places.dbf", "PLACES.DBF");
  EXPECT_EQ(ReadTable("places").record_count(), 1u);
  EXPECT_EQ(ReadTable("Places").record_count(), 1u);
  SaveTable(MakePlaces(3));  // now "places.dbf" exists beside "PLACES.DBF"
  EXPECT_EQ(ReadTable("places").record_count(), 3u);
}

TEST_F(TableFilesTest, ReadOfAMissingOrBrokenTableNamesTheFile) {
  EXPECT_EQ(MessageOf([] { ReadTable("nothere"); }),
            "cannot read nothere.dbf: No such file or directory");
  std::ofstream("broken.dbf", std::ios::binary) << "not a table";
  // "not a table" is 11 bytes, the size the message reports.
  EXPECT_EQ(MessageOf([] { ReadTable("broken"); }),
            "broken.dbf: shorter than a table header (11 bytes)");
}

TEST_F(TableFilesTest, RequireFieldNamesTableAndField) {
  const Table table = MakePlaces(0);
  // RequireField matches "Share" to SHARE regardless of case. For a missing field, FieldIndex
  // gives -1 while RequireField throws. A table is named "table places" in the message, a read
  // file "places.dbf".
  EXPECT_EQ(RequireField(table, "Share"), kShare);
  EXPECT_EQ(table.FieldIndex("city"), -1);
  EXPECT_EQ(MessageOf([&] { RequireField(table, "city"); }), "table places: no field city");

  SaveTable(table);
  const DbfFile file = ReadTable("places");
  EXPECT_EQ(RequireField(file, "Share"), kShare);
  EXPECT_EQ(MessageOf([&] { RequireField(file, "city"); }), "places.dbf: no field city");
}

}  // namespace
}  // namespace tools
