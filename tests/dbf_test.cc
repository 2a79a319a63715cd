#include "platform/dbf_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/error.h"
#include "tests/scratch_dir.h"

namespace platform {
namespace {

using namespace std::string_literals;

// Each test works in a fresh directory of its own.
class DbfFileTest : public ::testing::Test {
 protected:
  testing_support::ScratchDir scratch_;

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

struct RawField {
  std::string name;
  char type;
  int length;
  int decimals = 0;
};

void Put16(std::string& bytes, size_t at, size_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// A DBF file built byte by byte, as another program may have written it:
// header and record lengths may exceed what the fields need.
std::string BuildDbf(const std::vector<RawField>& fields, uint32_t count,
                     const std::string& records, size_t extra_header = 0,
                     size_t extra_record = 0, char version = 0x03) {
  size_t header_length = 32 + 32 * fields.size() + 1 + extra_header;
  size_t record_length = 1 + extra_record;
  for (const RawField& f : fields) record_length += static_cast<size_t>(f.length);
  std::string bytes(header_length, '\0');
  bytes[0] = version;
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  Put16(bytes, 8, header_length);
  Put16(bytes, 10, record_length);
  for (size_t i = 0; i < fields.size(); ++i) {
    size_t at = 32 + 32 * i;
    bytes.replace(at, fields[i].name.size(), fields[i].name);
    bytes[at + 11] = fields[i].type;
    bytes[at + 16] = static_cast<char>(fields[i].length);
    bytes[at + 17] = static_cast<char>(fields[i].decimals);
  }
  bytes[32 + 32 * fields.size()] = 0x0D;
  return bytes + records + "\x1A";
}

Layout SampleLayout() {
  return MakeLayout("sample", {{"name", 'c', 12, 0, 0},
                               {"count", 'N', 6, 0, 0},
                               {"share", 'n', 8, 3, 0},
                               {"born", 'D', 8, 0, 0},
                               {"alive", 'L', 1, 0, 0},
                               {"ratio", 'F', 10, 4, 0}});
}

TEST_F(DbfFileTest, WriteThenReadKeepsLayoutAndRecords) {
  Layout layout = SampleLayout();
  ASSERT_EQ(layout.record_length, 1 + 12 + 6 + 8 + 8 + 1 + 10);
  std::string records = std::string(" Linz            42   0.125") +
                        "19750412T    3.1416" + "*Graz             7  -1.500" +
                        "        F   -0.0001";
  ASSERT_EQ(records.size(), 2u * static_cast<size_t>(layout.record_length));
  WriteDbf("sample.dbf", layout, 2, records);

  std::string bytes = Slurp("sample.dbf");
  EXPECT_EQ(bytes[0], 0x03);
  EXPECT_EQ(bytes.size(), 32u + 6 * 32 + 1 + records.size() + 1);
  EXPECT_EQ(bytes[32 + 6 * 32], 0x0D);
  EXPECT_EQ(bytes.back(), 0x1A);
  EXPECT_FALSE(std::filesystem::exists("sample.dbf.tmp-" + std::to_string(getpid())));

  DbfImage image = ReadDbf("sample.dbf");
  EXPECT_EQ(image.version, 0x03);
  EXPECT_EQ(image.record_count, 2u);
  EXPECT_EQ(image.records, records);
  ASSERT_EQ(image.layout.fields.size(), 6u);
  const char* names[] = {"NAME", "COUNT", "SHARE", "BORN", "ALIVE", "RATIO"};
  const char types[] = {'C', 'N', 'N', 'D', 'L', 'F'};
  for (size_t i = 0; i < 6; ++i) {
    const Field& read = image.layout.fields[i];
    const Field& made = layout.fields[i];
    EXPECT_EQ(read.name, names[i]);
    EXPECT_EQ(read.type, types[i]);
    EXPECT_EQ(read.length, made.length);
    EXPECT_EQ(read.decimals, made.decimals);
    EXPECT_EQ(read.offset, made.offset);
  }
}

TEST_F(DbfFileTest, ReadsLongerHeadersAndRecordsThanTheFieldsNeed) {
  // A 263-byte back-link area after the terminator, and 5 bytes per record
  // past the last field, as some writers leave them.
  std::string records = " abc12*xyz34";
  records.insert(6, "PPPPP");
  records += "QQQQQ";
  std::string bytes =
      BuildDbf({{"a", 'C', 3}, {"n", 'N', 2}}, 2, records, 263, 5, '\x30');
  DbfImage image = ParseDbf("wide.dbf", bytes);
  EXPECT_EQ(image.version, 0x30);
  EXPECT_EQ(image.layout.record_length, 11);
  EXPECT_EQ(image.layout.fields[1].offset, 4);
  EXPECT_EQ(image.records, records);
}

TEST_F(DbfFileTest, DescriptorsMayEndAtTheHeaderLength) {
  std::string bytes = BuildDbf({{"a", 'C', 2}}, 1, " hi");
  bytes.erase(64, 1);  // no terminator; the header length says 64
  Put16(bytes, 8, 64);
  DbfImage image = ParseDbf("bare.dbf", bytes);
  ASSERT_EQ(image.layout.fields.size(), 1u);
  EXPECT_EQ(image.records, " hi");
}

TEST_F(DbfFileTest, FieldNamesEndAtNulAndTypesLettersAreCarried) {
  std::string bytes = BuildDbf({{"ab", 'C', 2}, {"memo", 'M', 10}}, 0, "");
  bytes.replace(32 + 3, 3, "zz\0", 3);  // bytes after the NUL are ignored
  DbfImage image = ParseDbf("names.dbf", bytes);
  EXPECT_EQ(image.layout.fields[0].name, "AB");
  EXPECT_EQ(image.layout.fields[1].type, 'M');
}

TEST_F(DbfFileTest, MalformedFilesAreErrorsNamingTheFile) {
  std::string good = BuildDbf({{"a", 'C', 3}, {"n", 'N', 4}}, 2, " abc   1 def   2");
  auto with = [&](auto change) {
    std::string bytes = good;
    change(bytes);
    return bytes;
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"10 bytes", good.substr(0, 10)},
      {"header length past the end", with([](std::string& b) { Put16(b, 8, 5000); })},
      {"header length below 33", with([](std::string& b) { Put16(b, 8, 32); })},
      {"more records than the file holds",
       with([](std::string& b) { b[4] = 3; })},
      {"huge record count", with([](std::string& b) { b[7] = '\x7F'; })},
      {"truncated records", good.substr(0, good.size() - 6)},
      {"field of width 0", with([](std::string& b) { b[32 + 16] = 0; })},
      {"field past the record length", with([](std::string& b) { Put16(b, 10, 5); })},
      {"record length 0", with([](std::string& b) { Put16(b, 10, 0); })},
      {"terminator missing",
       with([](std::string& b) { b[32 + 64] = 'x'; })},
      {"type not a letter", with([](std::string& b) { b[32 + 11] = '7'; })},
      {"no fields", BuildDbf({}, 0, "")},
      {"empty field name", with([](std::string& b) { b[32] = '\0'; })},
      {"binary garbage",
       "\xF5\x01\x02\x03\xFF\xFF\xFF\xFF\x40\x00\x02\x00garbage garbage garbage!"s},
  };
  for (const auto& c : cases) {
    try {
      ParseDbf("broken.dbf", c.bytes);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("broken.dbf"), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

TEST_F(DbfFileTest, TruncatedFileOnDiskSaysSo) {
  std::string bytes = BuildDbf({{"a", 'C', 3}}, 5, " abc def");
  Spit("short.dbf", bytes);
  try {
    ReadDbf("short.dbf");
    FAIL() << "no error";
  } catch (const Error& e) {
    std::string message = e.what();
    EXPECT_NE(message.find("short.dbf"), std::string::npos) << message;
    EXPECT_NE(message.find("truncated"), std::string::npos) << message;
  }
  EXPECT_THROW(ReadDbf("missing.dbf"), Error);
}

TEST_F(DbfFileTest, MakeLayoutNormalisesNamesAndTypes) {
  Layout layout = MakeLayout("t", {{" longfieldname12 ", 'c', 5, 0, 0},
                                   {"Num", 'n', 7, 2, 0}});
  EXPECT_EQ(layout.fields[0].name, "LONGFIELDN");
  EXPECT_EQ(layout.fields[0].type, 'C');
  EXPECT_EQ(layout.fields[1].name, "NUM");
  EXPECT_EQ(layout.fields[1].type, 'N');
  EXPECT_EQ(layout.fields[1].offset, 6);
  EXPECT_EQ(layout.record_length, 13);
}

TEST_F(DbfFileTest, MakeLayoutDuplicateNameMessage) {
  try {
    MakeLayout("words", {{"a", 'C', 1, 0, 0}, {"A", 'N', 3, 0, 0}});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Field# 2: field 'A' already available (table words)");
  }
  // Names that agree on their first 10 characters are the same name.
  try {
    MakeLayout("t", {{"x", 'C', 1, 0, 0},
                     {"abcdefghij1", 'C', 1, 0, 0},
                     {"ABCDEFGHIJ2", 'C', 1, 0, 0}});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Field# 3: field 'ABCDEFGHIJ' already available (table t)");
  }
}

TEST_F(DbfFileTest, MakeLayoutRejectsBadFieldsNamingTheTable) {
  const struct {
    const char* what;
    Field field;
  } cases[] = {
      {"width 0", {"a", 'C', 0, 0, 0}},
      {"char too wide", {"a", 'C', 255, 0, 0}},
      {"number too wide", {"a", 'N', 21, 0, 0}},
      {"decimals not below width", {"a", 'N', 3, 3, 0}},
      {"unknown type", {"a", 'X', 3, 0, 0}},
      {"type not a letter", {"a", '1', 3, 0, 0}},
      {"date width", {"a", 'D', 6, 0, 0}},
      {"decimals on text", {"a", 'C', 6, 2, 0}},
      {"empty name", {"  ", 'C', 6, 0, 0}},
  };
  for (const auto& c : cases) {
    try {
      MakeLayout("tbl", {c.field});
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("tbl"), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

std::vector<Field> ManyFields(int count) {
  std::vector<Field> fields;
  for (int i = 0; i < count; ++i) {
    fields.push_back({"F" + std::to_string(i), 'N', 1, 0, 0});
  }
  return fields;
}

TEST_F(DbfFileTest, AtMost2046Fields) {
  EXPECT_THROW(MakeLayout("t", ManyFields(kMaxFields + 1)), Error);
  Layout layout = MakeLayout("t", ManyFields(kMaxFields));
  std::string records(static_cast<size_t>(layout.record_length), '7');
  records[0] = ' ';
  WriteDbf("many.dbf", layout, 1, records);
  DbfImage image = ReadDbf("many.dbf");
  ASSERT_EQ(image.layout.fields.size(), static_cast<size_t>(kMaxFields));
  EXPECT_EQ(image.layout.fields.back().name, "F2045");
  EXPECT_EQ(image.records, records);
}

TEST_F(DbfFileTest, FailedWriteIsAnErrorAndLeavesNoTemporaryFile) {
  Layout layout = MakeLayout("t", {{"a", 'C', 1, 0, 0}});
  try {
    WriteDbf("no_such_dir/t.dbf", layout, 1, " y");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("no_such_dir/t.dbf"), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

}  // namespace
}  // namespace platform
