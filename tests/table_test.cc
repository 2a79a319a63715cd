#include "platform/table.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/error.h"
#include "platform/table_writer.h"
#include "tests/scratch_dir.h"

namespace platform {
namespace {

// Each test works in a fresh directory of its own.
class TableTest : public ::testing::Test {
 protected:
  testing_support::ScratchDir scratch_;

  // A table "places" with fields WORD C(8), COUNT N(5,0), SHARE N(6,2),
  // SINCE D, SHOWN L and the given number of blank records.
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

  // Standard error captured around `action`.
  static std::string StderrOf(const std::function<void()>& action) {
    ::testing::internal::CaptureStderr();
    action();
    return ::testing::internal::GetCapturedStderr();
  }

  static std::string MessageOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Error& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(TableTest, StoredValuesSurviveSaveAndOpen) {
  {
    std::unique_ptr<Table> table = MakePlaces(2);
    table->SetText(1, 0, "Linz");
    table->SetNumber(1, 1, 42);
    table->SetNumber(1, 2, 2.675);
    table->SetText(1, 3, "19750412");
    table->SetText(1, 4, "T");
    table->SetText(2, 0, "Graz");
    table->SetNumber(2, 1, -7);
    table->SetDeleted(2, true);
    EXPECT_TRUE(table->dirty());
    table->Save();
    EXPECT_FALSE(table->dirty());
  }
  std::unique_ptr<Table> table = Table::Open("places");
  ASSERT_EQ(table->record_count(), 2u);
  EXPECT_EQ(table->Text(1, 0), "Linz    ");
  EXPECT_EQ(table->Raw(1, 1), "   42");
  EXPECT_EQ(table->Raw(1, 2), "  2.68");
  EXPECT_EQ(table->Number(1, 2), 2.68);
  EXPECT_EQ(table->Text(1, 3), "19750412");
  EXPECT_EQ(table->Text(1, 4), "T");
  EXPECT_FALSE(table->Deleted(1));
  EXPECT_TRUE(table->Deleted(2));
  EXPECT_EQ(table->Number(2, 1), -7);
  EXPECT_EQ(table->Number(2, 2), 0);  // blank reads 0
  EXPECT_EQ(table->RawRecord(2), std::string("*Graz       -7      ") + std::string(9, ' '));

  table->SetDeleted(2, false);
  table->Save();
  EXPECT_FALSE(Table::Open("places")->Deleted(2));
}

TEST_F(TableTest, OpenIgnoresLetterCaseOfTheFileName) {
  MakePlaces(1)->Save();
  std::filesystem::rename("places.dbf", "PLACES.DBF");
  std::unique_ptr<Table> table = Table::Open("places");
  EXPECT_EQ(table->record_count(), 1u);
  table->SetText(1, 0, "x");
  table->Save();
  EXPECT_FALSE(std::filesystem::exists("places.dbf"));
  EXPECT_EQ(Table::Open("Places")->Text(1, 0), "x       ");
}

TEST_F(TableTest, MissingTableIsAnErrorNamingIt) {
  EXPECT_NE(MessageOf([] { Table::Open("nothere"); }).find("nothere.dbf"),
            std::string::npos);
}

TEST_F(TableTest, CreateWritesTheEmptyFileAtOnce) {
  MakePlaces(0);
  std::unique_ptr<Table> table = Table::Open("places");
  EXPECT_EQ(table->record_count(), 0u);
  EXPECT_EQ(table->field_count(), 5);
}

TEST_F(TableTest, SaveWritesOnlyWhenChanged) {
  MakePlaces(1)->Save();
  std::unique_ptr<Table> table = Table::Open("places");
  std::filesystem::remove("places.dbf");
  table->Save();
  EXPECT_FALSE(std::filesystem::exists("places.dbf"));
  table->SetNumber(1, 1, 1);
  table->Save();
  EXPECT_TRUE(std::filesystem::exists("places.dbf"));
}

TEST_F(TableTest, NumberOverflowLeavesTheFieldBlankAndThrows) {
  std::unique_ptr<Table> table = MakePlaces(1);
  table->SetNumber(1, 1, 123);
  EXPECT_EQ(MessageOf([&] { table->SetNumber(1, 1, 123456); }),
            "number field overflow: table places, field COUNT, value 123456");
  EXPECT_EQ(table->Raw(1, 1), "     ");
  EXPECT_TRUE(table->dirty());
  // 999.996 rounds to 1000.00, one character more than the width.
  EXPECT_THROW(table->SetNumber(1, 2, 999.996), Error);
  table->SetNumber(1, 2, -99.994);
  EXPECT_EQ(table->Raw(1, 2), "-99.99");
  table->SetNumber(1, 2, -0.001);
  EXPECT_EQ(table->Raw(1, 2), "  0.00");
  table->SetNumber(1, 1, 0.5);
  EXPECT_EQ(table->Raw(1, 1), "    1");
}

TEST_F(TableTest, LongTextIsCutWithAWarningUnlessOnlyBlanksAreLost) {
  std::unique_ptr<Table> table = MakePlaces(1);
  std::string warning = StderrOf([&] { table->SetText(1, 0, "Wiener Neustadt"); });
  EXPECT_EQ(table->Text(1, 0), "Wiener N");
  EXPECT_EQ(warning,
            "atlasrun: warning: character field overflow: table places, field "
            "WORD, value 'Wiener Neustadt' cut to 8 characters\n");
  EXPECT_EQ(StderrOf([&] { table->SetText(1, 0, "Linz        "); }), "");
  EXPECT_EQ(table->Text(1, 0), "Linz    ");
}

TEST_F(TableTest, StoresOfTheWrongKindAreErrors) {
  std::unique_ptr<Table> table = MakePlaces(1);
  EXPECT_NE(MessageOf([&] { table->SetText(1, 1, "12"); }).find("type mismatch"),
            std::string::npos);
  EXPECT_NE(MessageOf([&] { table->SetNumber(1, 0, 12); }).find("type mismatch"),
            std::string::npos);
}

TEST_F(TableTest, EndOfFileReadsBlankAndRefusesStores) {
  std::unique_ptr<Table> table = MakePlaces(1);
  table->SetText(1, 0, "Linz");
  for (uint32_t recno : {0u, 2u, 1000u}) {
    EXPECT_EQ(table->Text(recno, 0), "        ");
    EXPECT_EQ(table->Raw(recno, 2), "      ");
    EXPECT_EQ(table->Number(recno, 1), 0);
    EXPECT_FALSE(table->Deleted(recno));
    EXPECT_EQ(MessageOf([&] { table->SetText(recno, 0, "x"); }),
              "attempt to replace FIELD on EOF;area places (field WORD)");
    EXPECT_EQ(MessageOf([&] { table->SetNumber(recno, 1, 1); }),
              "attempt to replace FIELD on EOF;area places (field COUNT)");
    EXPECT_THROW(table->SetBlank(recno, 0), Error);
    EXPECT_THROW(table->SetDeleted(recno, true), Error);
  }
}

TEST_F(TableTest, FieldsAreFoundByNameIgnoringCaseOnTenCharacters) {
  Layout layout = MakeLayout("t", {{"fwordcount", 'N', 5, 0, 0},
                                   {"word", 'C', 5, 0, 0}});
  std::unique_ptr<Table> table = Table::Create("t", layout);
  EXPECT_EQ(table->FieldIndex("WORD"), 1);
  EXPECT_EQ(table->FieldIndex("Word"), 1);
  EXPECT_EQ(table->FieldIndex("fwordcountXYZ"), 0);
  EXPECT_EQ(table->FieldIndex("wor"), -1);
  EXPECT_EQ(table->FieldIndex("words"), -1);
  EXPECT_EQ(table->RequireField("word"), 1);
  EXPECT_EQ(MessageOf([&] { table->RequireField("city"); }), "table t: no field city");
  EXPECT_EQ(table->FieldName(1), "FWORDCOUNT");
  EXPECT_EQ(table->FieldName(2), "WORD");
  EXPECT_EQ(table->FieldName(0), "");
  EXPECT_EQ(table->FieldName(3), "");
}

// A file whose descriptor fills all 11 name bytes: the name is known by its
// first 10 characters, like every other name.
TEST_F(TableTest, ElevenByteNameOfAForeignFileMatchesOnTenCharacters) {
  WriteDbf("t.dbf", MakeLayout("t", {{"abcdefghij", 'C', 3, 0, 0}}), 0, {});
  {
    std::fstream file("t.dbf", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(32 + 10);
    file.put('K');
  }
  std::unique_ptr<Table> table = Table::Open("t");
  EXPECT_EQ(table->FieldName(1), "ABCDEFGHIJ");
  EXPECT_EQ(table->FieldIndex("abcdefghij"), 0);
  EXPECT_EQ(table->FieldIndex("ABCDEFGHIJK"), 0);
  EXPECT_EQ(table->FieldIndex("abcdefghijZ"), 0);
}

// A file rewritten in place by another program, of the same size and with
// its modification time put back, is read anew, not served from memory.
TEST_F(TableTest, FileRewrittenInPlaceWithItsOldTimeIsReadAnew) {
  std::unique_ptr<Table> table = MakePlaces(1);
  table->SetText(1, 0, "old");
  table->Save();
  ASSERT_EQ(Table::Open("places")->Text(1, 0), "old     ");
  struct stat before;
  ASSERT_EQ(stat("places.dbf", &before), 0);
  const std::string header = DbfHeader(table->layout(), 1);
  {
    std::fstream file("places.dbf",
                      std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(header.size()) + 1);
    file.write("new", 3);
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, "places.dbf", times, 0), 0);
  EXPECT_EQ(Table::Open("places")->Text(1, 0), "new     ");
}

TEST_F(TableTest, AppendRawKeepsTheBytesAndChecksTheLength) {
  std::unique_ptr<Table> table = MakePlaces(0);
  std::string record = std::string("*Wien       12  0.50") + "20000101F";
  EXPECT_EQ(table->AppendRaw(record), 1u);
  EXPECT_EQ(table->RawRecord(1), record);
  EXPECT_TRUE(table->Deleted(1));
  EXPECT_EQ(table->Number(1, 2), 0.5);
  EXPECT_THROW(table->AppendRaw("short"), Error);
}

TEST_F(TableTest, ExtraRecordBytesOfAForeignFileAreKept) {
  // A record two bytes longer than its one field.
  std::string bytes(65, '\0');
  bytes[0] = 0x03;
  bytes[4] = 1;
  bytes[8] = 65;
  bytes[10] = 5;
  bytes.replace(32, 1, "A");
  bytes[32 + 11] = 'C';
  bytes[32 + 16] = 2;
  bytes[64] = 0x0D;
  bytes += " abXY\x1A";
  std::ofstream("foreign.dbf", std::ios::binary) << bytes;
  std::unique_ptr<Table> table = Table::Open("foreign");
  EXPECT_EQ(table->Text(1, 0), "ab");
  table->SetText(1, 0, "cd");
  table->Save();
  EXPECT_EQ(Table::Open("foreign")->RawRecord(1), " cdXY");
}

TEST_F(TableTest, WriterStreamsRecordsIntoATable) {
  Layout layout = MakeLayout("matrix", {{"nr", 'C', 4, 0, 0},
                                        {"a", 'N', 4, 0, 0},
                                        {"b", 'N', 6, 2, 0}});
  {
    TableWriter writer("matrix", layout);
    EXPECT_FALSE(std::filesystem::exists("matrix.dbf"));
    for (int i = 0; i < 50000; ++i) {
      std::string nr = "P" + std::to_string(i % 1000);
      nr.resize(4, ' ');
      writer.record().replace(1, 4, nr);
      writer.SetInteger(1, i % 10000 - 999);
      writer.SetInteger(2, i % 100);
      writer.Append();
    }
    writer.Finish();
  }
  std::unique_ptr<Table> table = Table::Open("matrix");
  ASSERT_EQ(table->record_count(), 50000u);
  EXPECT_EQ(table->RawRecord(1), " P0  -999  0.00");
  EXPECT_EQ(table->RawRecord(50000), " P9999000 99.00");
  EXPECT_EQ(table->Number(12345, 1), 2344 - 999);
  EXPECT_FALSE(std::filesystem::exists("matrix.dbf.tmp-" + std::to_string(getpid())));
}

TEST_F(TableTest, WriterRejectsTooWideIntegersNamingTableAndField) {
  Layout layout = MakeLayout("m", {{"a", 'N', 3, 0, 0}, {"b", 'N', 4, 1, 0}});
  TableWriter writer("m", layout);
  writer.SetInteger(0, 999);
  writer.SetInteger(0, -99);
  EXPECT_EQ(MessageOf([&] { writer.SetInteger(0, 1000); }),
            "number field overflow: table m, field A, value 1000");
  EXPECT_THROW(writer.SetInteger(0, -100), Error);
  EXPECT_THROW(writer.SetInteger(1, 100), Error);  // "100.0" needs 5
  writer.SetInteger(1, 99);
  EXPECT_EQ(writer.record(), " -9999.0");
}

TEST_F(TableTest, WriterWithoutFinishLeavesNothingBehind) {
  MakePlaces(3)->Save();
  {
    TableWriter writer("places", Table::Open("places")->layout());
    writer.Append();
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"places.dbf"});
  EXPECT_EQ(Table::Open("places")->record_count(), 3u);
}

TEST_F(TableTest, WriterHandlesTheWidestLayout) {
  std::vector<Field> fields;
  for (int i = 0; i < kMaxFields; ++i) {
    fields.push_back({"C" + std::to_string(i), 'N', 3, 0, 0});
  }
  Layout layout = MakeLayout("wide", fields);
  {
    TableWriter writer("wide", layout);
    for (int row = 0; row < 3; ++row) {
      for (int i = 0; i < kMaxFields; ++i) writer.SetInteger(i, (i + row) % 1000);
      writer.Append();
    }
    writer.Finish();
  }
  std::unique_ptr<Table> table = Table::Open("wide");
  ASSERT_EQ(table->field_count(), kMaxFields);
  EXPECT_EQ(table->FieldName(kMaxFields), "C2045");
  EXPECT_EQ(table->Number(3, kMaxFields - 1), 47);  // (2045 + 2) % 1000
  EXPECT_EQ(table->Number(1, table->RequireField("c999")), 999);
}

}  // namespace
}  // namespace platform
