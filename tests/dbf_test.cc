/*
 * Checks how DBF tables are read, written and laid out. Test images are built byte by byte
 * (BuildDbf with Put16 and Put32) or from DbfHeader of a layout. Each image is then loaded twice,
 * parsed in memory and read from a file, and both loads must give the same fields, counts and
 * records, or the same error message naming the path. Further tests cover four things:
 * RewriteTable writing edited bytes and today's date while keeping bytes after the records; its
 * refusal when the file changed since it was read; MakeLayout upper-casing, cutting and placing
 * fields; and MakeLayout's limits. ScratchDir gives each test its own directory for these files.
 */
#include "platform/dbf_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "tests/scratch_dir.h"
#include "tests/test_helpers.h"

namespace platform {
namespace {

using testing_support::CaseName;
using testing_support::MessageOf;
using testing_support::ReadFile;

using namespace std::string_literals;

// A field as another program may have written its descriptor.
struct RawField {
  std::string name;  // up to 11 bytes, written as given
  char type;
  int length;
  // Defaults to 0, so the three-value initializers used below, such as {"A", 'C', 3}, describe
  // fields without decimals.
  int decimals = 0;
};

// Little-endian, low byte first: 97 is written as 0x61 0x00. Bits above 16 are dropped, so only
// values up to 0xFFFF survive.
void Put16(std::string& bytes, size_t at, size_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Little-endian over four bytes: 0x01020304 is written as 04 03 02 01, the order the header test
// below expects.
void Put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// A DBF file built byte by byte: header, descriptors, the 0x0D terminator,
// `nul_area` NUL bytes after it (counted in the header length), the records
// and the end mark. Lengths and count are those the fields and `count` give.
std::string BuildDbf(const std::vector<RawField>& fields, uint32_t count,
                     const std::string& records, size_t nul_area = 0,
                     bool end_mark = true) {
  // A 32-byte file header, 32 bytes per descriptor, one terminator byte, then the NUL area. For
  // kTwoFields that is 32 + 64 + 1 = 97; with a nul_area of 263 it is 360, the length the reject
  // message below quotes.
  const size_t header_length = 32 + 32 * fields.size() + 1 + nul_area;
  // Starts at 1 for the deletion flag that begins each record; for kTwoFields 1 + 3 + 4 = 8.
  size_t record_length = 1;
  for (const RawField& f : fields) record_length += static_cast<size_t>(f.length);
  // Zero-filled, so the date bytes, names shorter than 11 bytes and the NUL area all stay NUL
  // unless set below.
  std::string bytes(header_length, '\0');
  // Version byte 0x03; some cases overwrite it with 0x30 after building.
  bytes[0] = 0x03;
  Put32(bytes, 4, count);
  Put16(bytes, 8, header_length);
  Put16(bytes, 10, record_length);
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t at = 32 + 32 * i;
    // The name bytes go in as given, with no NUL added. An 11-byte name fills the slot right up to
    // the type byte at offset 11.
    bytes.replace(at, fields[i].name.size(), fields[i].name);
    bytes[at + 11] = fields[i].type;
    // Width and decimals each take one byte, so values above 255 would wrap.
    bytes[at + 16] = static_cast<char>(fields[i].length);
    bytes[at + 17] = static_cast<char>(fields[i].decimals);
  }
  // The terminator sits just after the last descriptor, so any NUL area follows it and still
  // counts in the header length.
  bytes[32 + 32 * fields.size()] = 0x0D;
  // The header count comes from `count`, not from `records`, so reject cases can make the two
  // disagree.
  return bytes + records + (end_mark ? "\x1A" : "");
}

// Today's date as the header holds it: years since 1900, month, day.
std::string TodayBytes() {
  // Local time, the same clock the header date is expected to follow; the year is kept modulo 256
  // to fit one byte.
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  return {static_cast<char>(today.tm_year % 256),
          static_cast<char>(today.tm_mon + 1), static_cast<char>(today.tm_mday)};
}

Layout SampleLayout() {
  // Lower-case types 'c' and 'n' check that MakeLayout upper-cases them. The record is 1 + 12 + 6
  // + 8 + 8 + 1 + 10 = 46 bytes.
  return MakeLayout("sample", {{"name", 'c', 12, 0, 0},
                               {"count", 'N', 6, 0, 0},
                               {"share", 'n', 8, 3, 0},
                               {"born", 'D', 8, 0, 0},
                               {"alive", 'L', 1, 0, 0},
                               {"ratio", 'F', 10, 4, 0}});
}

TEST(DbfFileTest, WrittenLayoutReadsBackWithItsFieldsAndRecords) {
  testing_support::ScratchDir scratch;
  const Layout layout = SampleLayout();
  ASSERT_EQ(layout.record_length, 1 + 12 + 6 + 8 + 8 + 1 + 10);
  // Three 46-byte records. The second starts with '*' and so is deleted. The third holds blanks,
  // "abc" and "x1" in numeric fields, all of which must read as 0.
  const std::string records = " Linz            42   0.12519750412T    3.1416"s +
                              "*Graz             7  -1.500        F   -0.0001"s +
                              " Wels                  abc         ?        x1";
  ASSERT_EQ(records.size(), 3u * static_cast<size_t>(layout.record_length));
  WriteWholeFile("sample.dbf", {DbfHeader(layout, 3), records, "\x1A"});

  const DbfFile file = DbfFile::Read("sample.dbf");
  EXPECT_EQ(file.path(), "sample.dbf");
  EXPECT_EQ(file.bytes()[0], 0x03);
  // Bytes 1 to 3 carry the date DbfHeader stamped when the layout was written.
  EXPECT_EQ(file.bytes().substr(1, 3), TodayBytes());
  // Six descriptors end at byte 32 + 192 = 224, where the terminator sits; the header length is
  // thus 225.
  EXPECT_EQ(file.bytes()[32 + 6 * 32], 0x0D);
  ASSERT_EQ(file.record_count(), 3u);
  // The header and the records, not the end mark.
  EXPECT_EQ(file.bytes().size(), file.RecordOffset(3) + file.RecordLength());
  EXPECT_EQ(file.RecordLength(), static_cast<size_t>(layout.record_length));
  // Records follow the header directly, so record 1 begins at the header length, 225.
  EXPECT_EQ(file.RecordOffset(1), 32u + 6 * 32 + 1);

  ASSERT_EQ(file.fields().size(), 6u);
  const char* names[] = {"NAME", "COUNT", "SHARE", "BORN", "ALIVE", "RATIO"};
  const char types[] = {'C', 'N', 'N', 'D', 'L', 'F'};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(names[i]);
    const Field& read = file.fields()[i];
    // Names read back upper-cased, as MakeLayout stored them.
    EXPECT_EQ(read.name, names[i]);
    EXPECT_EQ(read.type, types[i]);
    EXPECT_EQ(read.length, layout.fields[i].length);
    EXPECT_EQ(read.decimals, layout.fields[i].decimals);
    EXPECT_EQ(read.offset, layout.fields[i].offset);
  }
  EXPECT_EQ(file.layout().record_length, layout.record_length);

  for (uint32_t recno = 1; recno <= 3; ++recno) {
    EXPECT_EQ(file.Record(recno),
              records.substr((recno - 1) * file.RecordLength(), file.RecordLength()));
  }
  EXPECT_FALSE(file.Deleted(1));
  EXPECT_TRUE(file.Deleted(2));
  EXPECT_FALSE(file.Deleted(3));
  EXPECT_EQ(file.Raw(1, 0), "Linz        ");
  // Field 3 of record 2 is the date field, which holds eight blanks there.
  EXPECT_EQ(file.Raw(2, 3), "        ");
  EXPECT_EQ(file.Number(1, 1), 42);
  // Field 2 of record 1 holds "   0.125" in its width of 8.
  EXPECT_EQ(file.Number(1, 2), 0.125);
  EXPECT_EQ(file.Number(2, 2), -1.5);
  EXPECT_EQ(file.Number(2, 5), -0.0001);
  EXPECT_EQ(file.Number(3, 1), 0);  // blanks
  EXPECT_EQ(file.Number(3, 2), 0);  // "abc"
  EXPECT_EQ(file.Number(3, 5), 0);  // "x1"
}

TEST(DbfFileTest, HeaderHoldsCountAndLengthsLittleEndian) {
  const Layout layout = SampleLayout();
  // The count 0x01020304 has four distinct bytes, so a wrong byte order would show.
  const std::string header = DbfHeader(layout, 0x01020304);
  ASSERT_EQ(header.size(), 32u + 6 * 32 + 1);
  EXPECT_EQ(header.substr(4, 4), "\x04\x03\x02\x01"s);
  // 0xE1 is 225: 32 + 6 * 32 + 1.
  EXPECT_EQ(header.substr(8, 2), "\xE1\x00"s);  // 225
  EXPECT_EQ(header.substr(10, 2), "\x2E\x00"s);  // 46
  EXPECT_EQ(header.back(), 0x0D);
  // A name of 10 characters fills its bytes; the 11th stays NUL.
  const Layout ten = MakeLayout("t", {{"abcdefghij", 'C', 1, 0, 0}});
  // The name occupies bytes 32 to 42 and the type byte follows at 43. Twelve bytes from 32
  // therefore show ten letters, the NUL 11th byte and the type 'C'.
  EXPECT_EQ(DbfHeader(ten, 0).substr(32, 12), "ABCDEFGHIJ\0C"s);
}

TEST(DbfFileTest, WidestLayoutReadsBack) {
  std::vector<Field> fields;
  // kMaxFields N(1) fields. The header is 32 + 2046 * 32 + 1 = 65505 bytes, which still fits the
  // 16-bit header length.
  for (int i = 0; i < kMaxFields; ++i) {
    fields.push_back({"F" + std::to_string(i), 'N', 1, 0, 0});
  }
  const Layout layout = MakeLayout("t", fields);
  std::string record(static_cast<size_t>(layout.record_length), '7');
  record[0] = ' ';
  const DbfFile file = DbfFile::Parse("many.dbf", DbfHeader(layout, 1) + record + "\x1A");
  ASSERT_EQ(file.fields().size(), static_cast<size_t>(kMaxFields));
  EXPECT_EQ(file.fields().back().name, "F2045");
  // Field i sits at offset 1 + i, so the last one, F2045, is at 2046, which equals kMaxFields.
  EXPECT_EQ(file.fields().back().offset, kMaxFields);
  EXPECT_EQ(file.Record(1), record);
}

// Every layout that MakeLayout accepts must fit the header's 16-bit record
// length, or the table written from it cannot be read back.
TEST(DbfFileTest, EveryAcceptedLayoutReadsBack) {
  std::vector<Field> fields;
  // 65787 exceeds 65535. So MakeLayout must either reject this layout, naming the table, or
  // produce one whose header parses without error.
  for (int i = 0; i < 259; ++i) {  // 1 + 259 * 254 = 65787 bytes a record
    fields.push_back({"C" + std::to_string(i), 'C', 254, 0, 0});
  }
  Layout layout;
  try {
    layout = MakeLayout("wide", fields);
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("wide"), std::string::npos) << e.what();
    return;
  }
  const std::string bytes = DbfHeader(layout, 0) + "\x1A";
  // MessageOf gives "no error" when the call throws nothing.
  EXPECT_EQ(MessageOf([&] { DbfFile::Parse("wide.dbf", bytes); }), "no error");
}

struct AcceptCase {
  std::string name;
  // A function rather than bytes, so each run builds the image afresh.
  std::function<std::string()> bytes;
  std::vector<std::string> field_names;
  std::string types;
  uint32_t record_count;
  std::string records;  // the bytes of the records, one after the other

  friend void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }
};

class DbfAcceptTest : public ::testing::TestWithParam<AcceptCase> {};

// The bytes parsed in memory, and read from a file.
std::vector<std::pair<std::string, std::function<DbfFile()>>> BothWays(
    const std::string& path, const std::string& bytes) {
  // Creates the parent directory, so reject cases can write "dir/broken.dbf".
  const std::filesystem::path directory = std::filesystem::path(path).parent_path();
  if (!directory.empty()) std::filesystem::create_directories(directory);
  WriteWholeFile(path, {bytes});
  // The parse lambda copies path and bytes, so the returned functions stay usable after this call.
  // Both loaders see the same bytes, so the two ways must agree.
  return {{"parsed", [path, bytes] { return DbfFile::Parse(path, bytes); }},
          {"read", [path] { return DbfFile::Read(path); }}};
}

TEST_P(DbfAcceptTest, Reads) {
  const AcceptCase& c = GetParam();
  testing_support::ScratchDir scratch;
  for (const auto& [way, load] : BothWays("ok.dbf", c.bytes())) {
    SCOPED_TRACE(way);
    const DbfFile file = load();
    std::vector<std::string> names;
    std::string types;
    for (const Field& field : file.fields()) {
      names.push_back(field.name);
      types.push_back(field.type);
    }
    EXPECT_EQ(names, c.field_names);
    EXPECT_EQ(types, c.types);
    ASSERT_EQ(file.record_count(), c.record_count);
    std::string records;
    for (uint32_t recno = 1; recno <= file.record_count(); ++recno) {
      records += file.Record(recno);
    }
    EXPECT_EQ(records, c.records);
  }
}

// A C(3) and N N(4), with decimals 0 by RawField's default.
const std::vector<RawField> kTwoFields = {{"A", 'C', 3}, {"N", 'N', 4}};
// Two 8-byte records; the second is flagged deleted.
const std::string kTwoRecords = " abc   1*def  -2";

INSTANTIATE_TEST_SUITE_P(
    Variants, DbfAcceptTest,
    ::testing::Values(
        AcceptCase{"plain", [] { return BuildDbf(kTwoFields, 2, kTwoRecords); },
                   {"A", "N"}, "CN", 2, kTwoRecords},
        AcceptCase{"back_link_area",
                   [] { return BuildDbf(kTwoFields, 2, kTwoRecords, 263); },
                   {"A", "N"}, "CN", 2, kTwoRecords},
        AcceptCase{"visual_foxpro_back_link_to_its_database",
                   [] {
                     // Version 0x30, with a path written at byte 97, the first byte after the
                     // terminator. Together with the reject case below, this shows that non-NUL
                     // bytes in that area are accepted only under this version byte.
                     std::string b = BuildDbf(kTwoFields, 2, kTwoRecords, 263);
                     b[0] = '\x30';
                     b.replace(97, 11, "..\\data.dbc");
                     return b;
                   },
                   {"A", "N"}, "CN", 2, kTwoRecords},
        AcceptCase{"bytes_after_end_mark",
                   [] { return BuildDbf(kTwoFields, 2, kTwoRecords) + "junk\x1A"; },
                   {"A", "N"}, "CN", 2, kTwoRecords},
        AcceptCase{"no_end_mark",
                   [] { return BuildDbf(kTwoFields, 2, kTwoRecords, 0, false); },
                   {"A", "N"}, "CN", 2, kTwoRecords},
        AcceptCase{"no_records_no_end_mark",
                   [] { return BuildDbf(kTwoFields, 0, "", 0, false); },
                   {"A", "N"}, "CN", 0, ""},
        AcceptCase{"lower_case_names_and_types",
                   [] {
                     // Lower-case names and types in the file come back upper-cased.
                     return BuildDbf({{"city", 'c', 2}, {"Lat", 'n', 3}}, 1, " ab  1");
                   },
                   {"CITY", "LAT"}, "CN", 1, " ab  1"},
        AcceptCase{"names_end_at_a_nul",
                   [] { return BuildDbf({{"ab\0zz"s, 'C', 2}}, 1, " xy"); },
                   {"AB"}, "C", 1, " xy"},
        AcceptCase{"name_filling_eleven_bytes",
                   [] { return BuildDbf({{"abcdefghijk", 'C', 2}}, 0, ""); },
                   {"ABCDEFGHIJ"}, "C", 0, ""},
        AcceptCase{"carried_types",
                   [] {
                     return BuildDbf({{"MEMO", 'M', 10}, {"ID", 'I', 4}, {"T", 'T', 8}},
                                     1, " 0000000012\x01\x00\x00\x00" "ABCDEFGH"s);
                   },
                   {"MEMO", "ID", "T"}, "MIT", 1,
                   " 0000000012\x01\x00\x00\x00" "ABCDEFGH"s}),
    CaseName<AcceptCase>);

struct RejectCase {
  std::string name;
  std::function<std::string()> bytes;
  std::string defect;  // the whole message after "<path>: "

  friend void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }
};

class DbfRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(DbfRejectTest, IsAnErrorNamingFileAndDefect) {
  const RejectCase& c = GetParam();
  testing_support::ScratchDir scratch;
  for (const auto& [way, load] : BothWays("dir/broken.dbf", c.bytes())) {
    SCOPED_TRACE(way);
    // The init-capture copies the structured binding `load` by reference, because a lambda cannot
    // capture a structured binding directly before C++20.
    EXPECT_EQ(MessageOf([&load = load] { load(); }), "dir/broken.dbf: " + c.defect);
  }
}

// Two fields A C(3), N N(4): the header is 97 bytes, a record 8.
std::string Good(uint32_t records = 2) {
  std::string body;
  // Each record is the flag, "abc", three blanks and one digit: 8 bytes. Record n thus begins at
  // 97 + 8 * (n - 1).
  for (uint32_t i = 0; i < records; ++i) body += " abc   " + std::to_string(i % 10);
  return BuildDbf(kTwoFields, records, body);
}

// Takes the bytes by value, so each case changes its own copy of Good().
std::string Changed(std::string bytes, const std::function<void(std::string&)>& change) {
  change(bytes);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Defects, DbfRejectTest,
    ::testing::Values(
        RejectCase{"empty", [] { return ""s; }, "shorter than a table header (0 bytes)"},
        RejectCase{"shorter_than_a_header", [] { return Good().substr(0, 31); },
                   "shorter than a table header (31 bytes)"},
        RejectCase{"no_terminator",
                   [] { return Changed(Good(), [](std::string& b) { b[96] = ' '; }); },
                   "no 0x0D byte ends the field descriptors"},
        RejectCase{"header_length_one_byte_short",
                   [] { return Changed(Good(), [](std::string& b) { Put16(b, 8, 96); }); },
                   "the header length 96 ends inside the field descriptors, which "
                   "end at byte 97"},
        RejectCase{"header_length_one_byte_long",
                   [] { return Changed(Good(), [](std::string& b) { Put16(b, 8, 98); }); },
                   "the header length 98 does not match the field descriptors, which "
                   "end at byte 97"},
        RejectCase{"header_length_past_the_end",
                   [] { return Changed(Good(), [](std::string& b) { Put16(b, 8, 5000); }); },
                   "the header length 5000 does not match the field descriptors, "
                   "which end at byte 97"},
        RejectCase{"bytes_other_than_nul_after_the_terminator",
                   [] {
                     // Byte 200 lies in the 263-byte NUL area (97 to 359) of a 0x03 file. A
                     // non-NUL byte there makes the header length 360 disagree with descriptors
                     // ending at 97.
                     return Changed(BuildDbf(kTwoFields, 2, kTwoRecords, 263),
                                    [](std::string& b) { b[200] = 'x'; });
                   },
                   "the header length 360 does not match the field descriptors, "
                   "which end at byte 97"},
        RejectCase{"record_length_one_byte_short",
                   [] { return Changed(Good(), [](std::string& b) { Put16(b, 10, 7); }); },
                   "the record length 7 does not match the fields, which need 8"},
        RejectCase{"record_length_one_byte_long",
                   [] { return Changed(Good(), [](std::string& b) { Put16(b, 10, 9); }); },
                   "the record length 9 does not match the fields, which need 8"},
        RejectCase{"counts_fewer_records_than_held",
                   [] { return Changed(Good(4), [](std::string& b) { Put32(b, 4, 2); }); },
                   "the header counts 2 records but the file holds 4"},
        RejectCase{"counts_no_records_but_holds_some",
                   [] { return Changed(Good(4), [](std::string& b) { Put32(b, 4, 0); }); },
                   "the header counts 0 records but the file holds 4"},
        RejectCase{"counts_more_records_than_held",
                   [] { return Changed(Good(4), [](std::string& b) { Put32(b, 4, 5); }); },
                   "the header counts 5 records but the file holds 4"},
        RejectCase{"huge_record_count",
                   [] {
                     // The count appears in the message as the unsigned 4294967295 beside the 4
                     // records actually held.
                     return Changed(Good(4), [](std::string& b) { Put32(b, 4, 0xFFFFFFFF); });
                   },
                   "the header counts 4294967295 records but the file holds 4"},
        RejectCase{"last_record_cut_short", [] { return Good(2).substr(0, 97 + 8 + 5); },
                   "the header counts 2 records but the file holds 1"},
        RejectCase{"records_missing_after_a_back_link_that_ends_in_0x1A",
                   [] {
                     // No records and no end mark. The last NUL of the back-link area is then set
                     // to 0x1A, so that byte belongs to the header and is not an end mark, leaving
                     // 0 records against the 2 counted.
                     std::string b = BuildDbf(kTwoFields, 2, "", 263, false);
                     b[0] = '\x30';
                     b.back() = '\x1A';
                     return b;
                   },
                   "the header counts 2 records but the file holds 0"},
        RejectCase{"stray_bytes_before_the_end_mark",
                   [] {
                     std::string b = Good(2);
                     // Three bytes inserted just before the end mark; the message counts them.
                     return b.insert(b.size() - 1, "xyz");
                   },
                   "3 bytes follow its 2 records where the end mark 0x1A belongs"},
        RejectCase{"stray_bytes_without_end_mark",
                   [] {
                     std::string b = Good(2);
                     // The end mark itself becomes 'x', so a single byte follows the records.
                     b.back() = 'x';
                     return b;
                   },
                   "1 bytes follow its 2 records where the end mark 0x1A belongs"},
        RejectCase{"record_flag_neither_blank_nor_star",
                   [] { return Changed(Good(3), [](std::string& b) { b[97 + 8] = 'A'; }); },
                   "record 2 begins with 0x41 'A' where its deletion flag (' ' or "
                   "'*') belongs"},
        RejectCase{"record_flag_nul",
                   [] { return Changed(Good(1), [](std::string& b) { b[97] = '\0'; }); },
                   "record 1 begins with 0x00 where its deletion flag (' ' or '*') "
                   "belongs"},
        RejectCase{"width_0",
                   [] { return Changed(Good(), [](std::string& b) { b[64 + 16] = 0; }); },
                   "field N has width 0"},
        RejectCase{"unknown_type",
                   [] { return Changed(Good(), [](std::string& b) { b[32 + 11] = 'x'; }); },
                   "field A has the unknown type 'X'"},
        RejectCase{"type_not_a_letter",
                   [] { return Changed(Good(), [](std::string& b) { b[32 + 11] = '7'; }); },
                   "field A has no type letter"},
        RejectCase{"unprintable_name",
                   [] { return Changed(Good(), [](std::string& b) { b[65] = '\x01'; }); },
                   "field# 2 has a name of unprintable bytes"},
        RejectCase{"name_with_byte_above_127",
                   [] { return Changed(Good(), [](std::string& b) { b[32] = '\xC4'; }); },
                   "field# 1 has a name of unprintable bytes"},
        RejectCase{"empty_name",
                   [] { return Changed(Good(), [](std::string& b) { b[32] = '\0'; }); },
                   "field# 1 has no name"},
        RejectCase{"blank_name",
                   [] { return Changed(Good(), [](std::string& b) { b[64] = ' '; }); },
                   "field# 2 has no name"},
        RejectCase{"no_fields", [] { return BuildDbf({}, 0, ""); }, "no fields"}),
    CaseName<RejectCase>);

TEST(DbfFileTest, ReadOfAMissingFileNamesIt) {
  testing_support::ScratchDir scratch;
  // The message gives the path and the system's error text.
  EXPECT_EQ(MessageOf([] { DbfFile::Read("missing.dbf"); }),
            "cannot read missing.dbf: No such file or directory");
}

TEST(DbfFileTest, ReadKeepsTheHeaderAndRecordsOfAFileWithGigabytesAfterThem) {
  testing_support::ScratchDir scratch;
  const std::string bytes = BuildDbf(kTwoFields, 2, kTwoRecords);
  WriteWholeFile("t.dbf", {bytes});
  // Extends the file to 4 GiB as a hole. Read must keep only header and records, while file().size
  // reports the full length.
  ASSERT_EQ(truncate("t.dbf", off_t{4} << 30), 0);  // a hole, read as zeros
  const DbfFile file = DbfFile::Read("t.dbf");
  EXPECT_EQ(file.record_count(), 2u);
  // The end mark is dropped, hence one byte less than the image written.
  EXPECT_EQ(file.bytes(), bytes.substr(0, bytes.size() - 1));
  EXPECT_EQ(file.file().size, uint64_t{4} << 30);
}

// A table read, with bytes of another program after its end mark: more
// than one piece of the copy that keeps them.
class RewriteTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cycling through 251 values means a piece of the tail copied to the wrong place would show as
    // a mismatch.
    for (size_t i = 0; i < tail_.size(); ++i) tail_[i] = static_cast<char>(i % 251);
    original_ = BuildDbf(kTwoFields, 2, kTwoRecords) + tail_;
    // Byte 1 is the year byte of the date, so today's date written by a rewrite differs from it.
    original_[1] = 1;  // a date of last update other than today
    WriteWholeFile("t.dbf", {original_});
  }

  testing_support::ScratchDir scratch_;
  // 5 << 19 + 17 = 2621457 bytes of tail.
  std::string tail_ = std::string((size_t{5} << 19) + 17, '\0');
  std::string original_;
};

TEST_F(RewriteTableTest, WritesTheChangedBytesTheDateAndTheBytesAfterTheRecords) {
  DbfFile file = DbfFile::Read("t.dbf");
  std::string bytes = file.bytes();
  // Clears the '*' of record 2, undeleting it.
  bytes[file.RecordOffset(2)] = ' ';
  // Overwrites field A of record 1 with "xyz".
  bytes.replace(file.RecordOffset(1) + 1, 3, "xyz");
  const TableLayout written = RewriteTable(file, bytes);

  std::string expected = original_;
  // The rewrite stamps today's date and keeps every other byte, including the tail after the end
  // mark.
  expected.replace(1, 3, TodayBytes());
  expected[file.RecordOffset(2)] = ' ';
  expected.replace(file.RecordOffset(1) + 1, 3, "xyz");
  // EXPECT_TRUE with == avoids printing megabytes of bytes on failure.
  EXPECT_TRUE(ReadFile("t.dbf") == expected);
  // The returned layout carries the identity of the file just written, so later readers accept it.
  EXPECT_EQ(written.file(), InputFile("t.dbf").identity());
  EXPECT_EQ(written.path(), "t.dbf");
  EXPECT_EQ(written.record_count(), 2u);

  // The records of the new file, read back by number.
  const DbfRecordReader reader(written);
  // Records(first, count) returns `count` consecutive records from `first`.
  EXPECT_EQ(reader.Records(1, 2), " xyz   1 def  -2");
  EXPECT_EQ(reader.Records(2, 1), " def  -2");
}

TEST_F(RewriteTableTest, LeavesATableThatChangedSinceItWasReadAlone) {
  const DbfFile file = DbfFile::Read("t.dbf");
  // Another program writes the table anew, as it was.
  WriteWholeFile("t.dbf", {original_});
  EXPECT_EQ(MessageOf([&] { RewriteTable(file, file.bytes()); }),
            "t.dbf changed while atlasrun was running");
  EXPECT_EQ(MessageOf([&] { DbfRecordReader reader(file); }),
            "t.dbf changed while atlasrun was running");
  // The file stays as the other program left it, and no other file, such as a temporary copy,
  // remains in the directory.
  EXPECT_TRUE(ReadFile("t.dbf") == original_);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(RewriteTableTest, ReleasedTableKeepsItsLayoutAndGivesUpItsBytes) {
  DbfFile file = DbfFile::Read("t.dbf");
  const std::string bytes_read = file.bytes();
  // Release takes an rvalue and hands over the layout together with the bytes read.
  const auto [layout, bytes] = std::move(file).Release();
  EXPECT_EQ(bytes, bytes_read);
  EXPECT_EQ(layout.path(), "t.dbf");
  EXPECT_EQ(layout.fields().size(), 2u);
  EXPECT_EQ(layout.record_count(), 2u);
  EXPECT_EQ(layout.file(), InputFile("t.dbf").identity());
  EXPECT_EQ(DbfRecordReader(layout).Records(1, 2), kTwoRecords);
}

TEST(DbfFileTest, EditsOfTheBytesAreSeenAndSurviveAParse) {
  DbfFile file = DbfFile::Parse("t.dbf", BuildDbf(kTwoFields, 2, kTwoRecords));
  const size_t second = file.RecordOffset(2);
  // Edits through mutable_bytes are seen by Raw and Deleted at once, with no new parse.
  file.mutable_bytes()[second] = ' ';
  file.mutable_bytes().replace(second + 1, 3, "xyz");
  file.mutable_bytes()[file.RecordOffset(1)] = '*';
  EXPECT_EQ(file.Raw(2, 0), "xyz");
  EXPECT_TRUE(file.Deleted(1));

  const DbfFile again = DbfFile::Parse("t.dbf", file.bytes());
  EXPECT_TRUE(again.Deleted(1));
  EXPECT_FALSE(again.Deleted(2));
  EXPECT_EQ(again.Raw(2, 0), "xyz");
  EXPECT_EQ(again.Number(2, 1), -2);
}

TEST(DbfFileTest, FieldIndexIgnoresCaseBlanksAndCharactersPastTen) {
  const Layout layout = MakeLayout("t", {{"fwordcount", 'N', 5, 0, 0},
                                         {"word", 'C', 5, 0, 0}});
  // The lookup ignores case and surrounding blanks, compares at most 10 characters, and gives -1
  // when no field matches.
  EXPECT_EQ(layout.FieldIndex("WORD"), 1);
  EXPECT_EQ(layout.FieldIndex("Word"), 1);
  EXPECT_EQ(layout.FieldIndex(" word "), 1);
  EXPECT_EQ(layout.FieldIndex("fWordCount"), 0);
  // Cut to 10 characters, "fwordcountXYZ" becomes FWORDCOUNT.
  EXPECT_EQ(layout.FieldIndex("fwordcountXYZ"), 0);
  EXPECT_EQ(layout.FieldIndex("wor"), -1);
  // "words" misses "word": after cutting, names must match in full, not by prefix.
  EXPECT_EQ(layout.FieldIndex("words"), -1);
  EXPECT_EQ(layout.FieldIndex(""), -1);
  const DbfFile file = DbfFile::Parse("t.dbf", DbfHeader(layout, 0));
  EXPECT_EQ(file.FieldIndex("word"), 1);
}

TEST(MakeLayoutTest, UpperCasesAndCutsNamesAndSetsOffsets) {
  // Blanks are trimmed, the name upper-cased and cut to 10 characters. Offsets run 1, 1 + 5 = 6
  // and 6 + 7 = 13, and the record length is 13 + 8 = 21.
  const Layout layout = MakeLayout("t", {{" longfieldname12 ", 'c', 5, 0, 0},
                                         {"Num", 'n', 7, 2, 0},
                                         {"day", 'd', 8, 0, 0}});
  ASSERT_EQ(layout.fields.size(), 3u);
  EXPECT_EQ(layout.fields[0].name, "LONGFIELDN");
  EXPECT_EQ(layout.fields[0].type, 'C');
  EXPECT_EQ(layout.fields[0].offset, 1);
  EXPECT_EQ(layout.fields[1].name, "NUM");
  EXPECT_EQ(layout.fields[1].type, 'N');
  EXPECT_EQ(layout.fields[1].offset, 6);
  EXPECT_EQ(layout.fields[2].type, 'D');
  EXPECT_EQ(layout.fields[2].offset, 13);
  EXPECT_EQ(layout.record_length, 21);
}

TEST(MakeLayoutTest, NameGivenTwiceIsNamedByPositionAndName) {
  EXPECT_EQ(MessageOf([] {
              // "a" and "A" collide once upper-cased. The error names the second field by position
              // and by name.
              MakeLayout("words", {{"a", 'C', 1, 0, 0}, {"A", 'N', 3, 0, 0}});
            }),
            "Field# 2: field 'A' already available (table words)");
  // Names that agree on their first 10 characters are one name.
  EXPECT_EQ(MessageOf([] {
              // The second and third names agree on their first 10 characters, so field 3 repeats
              // field 2.
              MakeLayout("t", {{"x", 'C', 1, 0, 0},
                               {"abcdefghij1", 'C', 1, 0, 0},
                               {"ABCDEFGHIJ2", 'C', 1, 0, 0}});
            }),
            "Field# 3: field 'ABCDEFGHIJ' already available (table t)");
}

struct LimitCase {
  std::string name;
  Field field;
  bool accepted;

  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

class MakeLayoutLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MakeLayoutLimitTest, AcceptsOrRejectsNamingTheTable) {
  const LimitCase& c = GetParam();
  const std::string message = MessageOf([&] { MakeLayout("tbl", {c.field}); });
  if (c.accepted) {
    EXPECT_EQ(message, "no error");
  } else {
    // rfind at 0 tests only whether the message begins with the table and field position.
    EXPECT_EQ(message.rfind("table tbl: field# 1", 0), 0u) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, MakeLayoutLimitTest,
    ::testing::Values(
        LimitCase{"char_1", {"a", 'C', 1, 0, 0}, true},
        LimitCase{"char_254", {"a", 'C', 254, 0, 0}, true},
        LimitCase{"char_255", {"a", 'C', 255, 0, 0}, false},
        LimitCase{"char_width_0", {"a", 'C', 0, 0, 0}, false},
        LimitCase{"char_negative_width", {"a", 'C', -3, 0, 0}, false},
        LimitCase{"char_with_decimals", {"a", 'C', 6, 2, 0}, false},
        LimitCase{"number_20", {"a", 'N', 20, 0, 0}, true},
        LimitCase{"number_21", {"a", 'N', 21, 0, 0}, false},
        LimitCase{"float_20", {"a", 'F', 20, 5, 0}, true},
        LimitCase{"float_21", {"a", 'F', 21, 0, 0}, false},
        LimitCase{"decimals_one_below_width", {"a", 'N', 5, 4, 0}, true},
        LimitCase{"decimals_equal_to_width", {"a", 'N', 5, 5, 0}, false},
        LimitCase{"decimals_above_width", {"a", 'N', 3, 7, 0}, false},
        LimitCase{"negative_decimals", {"a", 'N', 5, -1, 0}, false},
        LimitCase{"number_width_0", {"a", 'N', 0, 0, 0}, false},
        LimitCase{"date_8", {"a", 'D', 8, 0, 0}, true},
        LimitCase{"date_6", {"a", 'D', 6, 0, 0}, false},
        LimitCase{"logical_1", {"a", 'L', 1, 0, 0}, true},
        LimitCase{"logical_2", {"a", 'L', 2, 0, 0}, false},
        LimitCase{"memo_10", {"a", 'M', 10, 0, 0}, true},
        LimitCase{"memo_4", {"a", 'M', 4, 0, 0}, false},
        LimitCase{"lower_case_type", {"a", 'l', 1, 0, 0}, true},
        LimitCase{"unknown_type", {"a", 'X', 3, 0, 0}, false},
        LimitCase{"carried_type_not_made", {"a", 'I', 4, 0, 0}, false},
        LimitCase{"type_not_a_letter", {"a", '1', 3, 0, 0}, false},
        LimitCase{"empty_name", {"  ", 'C', 6, 0, 0}, false}),
    CaseName<LimitCase>);

TEST(MakeLayoutTest, AtMost2046Fields) {
  std::vector<Field> fields;
  // kMaxFields + 1 fields, one more than allowed, which the message gives as 2047 against 2046.
  for (int i = 0; i <= kMaxFields; ++i) {
    fields.push_back({"F" + std::to_string(i), 'N', 1, 0, 0});
  }
  EXPECT_EQ(MessageOf([&] { MakeLayout("t", fields); }),
            "table t: 2047 fields, at most 2046 allowed");
  // Dropping one field leaves exactly kMaxFields, the largest count accepted.
  fields.pop_back();
  EXPECT_EQ(MakeLayout("t", fields).fields.size(), static_cast<size_t>(kMaxFields));
}

}  // namespace
}  // namespace platform
