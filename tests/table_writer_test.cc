// The benchmark's table writer (bench/table_writer.h): tables streamed
// record by record come out as the same table built in memory would.
#include "bench/table_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/dbf_file.h"
#include "platform/table.h"
#include "tests/scratch_dir.h"
#include "tests/test_helpers.h"
#include "tools/table_files.h"

namespace bench {
namespace {

using platform::Layout;
using platform::MakeLayout;
using platform::Table;
using testing_support::DirectoryNames;
using testing_support::MessageOf;
using testing_support::ReadFile;

// Each test works in a fresh directory of its own.
class TableWriterTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory, so DirectoryNames lists only the files the test
  // made.
  testing_support::ScratchDir scratch_;
};

TEST_F(TableWriterTest, StreamsRecordsAndCountsThemInTheHeader) {
  // Records of 216 bytes, so that the file passes through several writes of
  // about 1 MiB.
  const Layout layout = MakeLayout("matrix", {{"nr", 'C', 200, 0, 0},
                                              {"a", 'N', 6, 0, 0},
                                              {"b", 'N', 9, 2, 0}});
  // 12000 records of 1 + 200 + 6 + 9 = 216 bytes come to 2,592,000 bytes.
  const int kRecords = 12000;
  Table model("matrix", layout);
  {
    TableWriter writer("matrix", layout);
    for (int i = 0; i < kRecords; ++i) {
      const std::string nr = "P" + std::to_string(i);
      // record() is the writer's current record buffer, with the flag byte at offset 0, so field
      // nr starts at offset 1.
      writer.record().replace(1, nr.size(), nr);
      // For i below 12000 this runs from -9999 to 2000, which fits the six places of field a.
      writer.SetInteger(1, i % 100000 - 9999);
      writer.SetInteger(2, i % 1000);
      writer.Append();
      // Append leaves the buffer blank for the next record.
      EXPECT_EQ(writer.record(), std::string(216, ' ')) << i;

      // The same records are built in a Table, whose FileBytes() are the expected file.
      const uint32_t recno = model.AppendBlank();
      model.SetText(recno, 0, nr);
      model.SetNumber(recno, 1, i % 100000 - 9999);
      model.SetNumber(recno, 2, i % 1000);
    }
    // No file exists before Finish; afterwards matrix.dbf is the only name in the directory.
    EXPECT_FALSE(std::filesystem::exists("matrix.dbf"));
    writer.Finish();
  }
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"matrix.dbf"});
  const std::string bytes = ReadFile("matrix.dbf");
  EXPECT_TRUE(bytes == model.FileBytes()) << "the written table differs";
  const platform::DbfFile table = tools::ReadTable("matrix");
  ASSERT_EQ(table.record_count(), static_cast<uint32_t>(kRecords));
  // Record 1 comes from i = 0: 0 - 9999.
  EXPECT_EQ(table.Number(1, 1), -9999);
  // The last record comes from i = 11999, and 11999 % 1000 = 999, written as "   999.00" in field
  // b's nine places.
  EXPECT_EQ(table.Raw(kRecords, 2), "   999.00");
}

TEST_F(TableWriterTest, WithNoRecordsWritesAnEmptyTable) {
  const Layout layout = MakeLayout("none", {{"a", 'C', 3, 0, 0}});
  {
    TableWriter writer("none", layout);
    writer.Finish();
  }
  // Finishing with no records gives the same bytes as an empty Table.
  EXPECT_EQ(ReadFile("none.dbf"), Table("none", layout).FileBytes());
}

// Without Finish, the writer leaves no new file and no other name behind. An existing table of the
// same name keeps its bytes.
TEST_F(TableWriterTest, DestroyedWithoutFinishLeavesNoFile) {
  const Layout layout = MakeLayout("places", {{"word", 'C', 8, 0, 0},
                                              {"count", 'N', 5, 0, 0},
                                              {"share", 'N', 6, 2, 0},
                                              {"since", 'D', 8, 0, 0},
                                              {"shown", 'L', 1, 0, 0}});
  {
    TableWriter writer("fresh", layout);
    writer.Append();
  }
  EXPECT_TRUE(DirectoryNames().empty());

  Table places("places", layout);
  for (int i = 0; i < 3; ++i) places.AppendBlank();
  tools::SaveTable(places);
  const std::string before = ReadFile("places.dbf");
  {
    TableWriter writer("places", layout);
    for (int i = 0; i < 5000; ++i) writer.Append();  // more than one write
  }
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"places.dbf"});
  EXPECT_EQ(ReadFile("places.dbf"), before);
}

TEST_F(TableWriterTest, RejectsTooWideIntegersNamingTableAndField) {
  // Field a has three places, so it holds 999 and -99 but not 1000 or -100. Field b is written
  // with one decimal, so 99 becomes "99.0" and fits, while 100 needs "100.0".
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
  // The flag ' ', then a "-99", then b "99.0". Field a still holds -99, so the refused stores of
  // 1000 and -100 left it as it was.
  EXPECT_EQ(writer.record(), " -9999.0");
}

// A 20-wide field holds every 64-bit integer; a store must keep all its
// digits.
TEST_F(TableWriterTest, StoresLargeIntegersExactly) {
  // The smallest int64, -9223372036854775808, is 20 characters with its sign.
  const Layout layout = MakeLayout("big", {{"n", 'N', 20, 0, 0}});
  TableWriter writer("big", layout);
  // 2^53 + 1 is the smallest positive integer a double cannot hold, so the last digit 3 shows the
  // value never passed through a double.
  writer.SetInteger(0, 9007199254740993);  // 2^53 + 1
  EXPECT_EQ(writer.record(), "     9007199254740993");
  writer.SetInteger(0, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(writer.record(), " -9223372036854775808");
}

}  // namespace
}  // namespace bench
