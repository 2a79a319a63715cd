// The run rewrites two of the user's tables: `nr` of the addresses and the
// deleted flags of the patents. Everything else in those files stays as the
// user's software wrote it, and the files keep their mode and their place
// behind a symbolic link; a table the run may not write stops it before
// anything changes.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fixture.h"

namespace atlas_test {
namespace {

namespace fs = std::filesystem;

size_t HeaderLength(const std::string& bytes) {
  return static_cast<uint8_t>(bytes[8]) | static_cast<size_t>(static_cast<uint8_t>(bytes[9])) << 8;
}

// Makes a written table look as other DBF software writes it: field names
// in lower case, a code page byte, reserved bytes in use, and bytes after
// the end mark.
void ForeignHeader(const std::string& path) {
  std::string bytes = ReadFile(path);
  const size_t header_length = HeaderLength(bytes);
  bytes[29] = '\x57';  // the code page
  bytes[14] = '\x01';  // a reserved byte of the header
  for (size_t at = 32; at + 1 < header_length; at += 32) {
    for (size_t i = at; i < at + 11 && bytes[i] != '\0'; ++i) {
      bytes[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(bytes[i])));
    }
    bytes[at + 20] = '\x01';  // a reserved byte of the descriptor
  }
  bytes += "trailing bytes of the writer";
  testing_support::WriteFile(path, bytes);
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class InputRewriteTest : public ProgramTest {
 protected:
  // Two patents, the first flagged deleted; three addresses whose `nr` the
  // run changes.
  static void WriteSample() {
    WriteInputs({Pat(1, 1990, /*deleted=*/true), Pat(2, 1991)},
                {{"A1", "Graz", "", "AT", "AT", "OLD"},
                 {"A2", "Linz", "", "AT", "AT", ""},
                 {"A2", "Wien", "", "AT", "AT", "P2"}},
                {{"Graz, AT", "47.071", "15.439"}});
  }
};

TEST_F(InputRewriteTest, OnlyTheBytesMeantToChangeChange) {
  WriteSample();
  ForeignHeader("temp2.dbf");
  ForeignHeader("ti.dbf");
  const std::string temp2 = ReadFile("temp2.dbf");
  const std::string ti = ReadFile("ti.dbf");
  RunOk("1");

  // The addresses: only the `nr` field of each record.
  std::string expected = temp2;
  const size_t header = HeaderLength(temp2);
  const size_t record = 1 + 10 + 8 + 30 + 2 + 20 + 3;
  const char* nr[] = {"P1      ", "P2      ", "P2      "};
  for (size_t r = 0; r < 3; ++r) expected.replace(header + r * record + 11, 8, nr[r]);
  EXPECT_EQ(WithoutDate(ReadFile("temp2.dbf")), WithoutDate(expected));

  // The patents: only the deleted flag of the first record.
  expected = ti;
  expected[HeaderLength(ti)] = ' ';
  EXPECT_EQ(WithoutDate(ReadFile("ti.dbf")), WithoutDate(expected));
}

TEST_F(InputRewriteTest, TablesThatNeedNoChangeAreNotWritten) {
  WriteSample();
  RunOk("1");
  const std::string temp2 = ReadFile("temp2.dbf");
  const std::string ti = ReadFile("ti.dbf");
  // Read-only now, but nothing in them is to change.
  ASSERT_EQ(chmod("temp2.dbf", 0444), 0);
  ASSERT_EQ(chmod("ti.dbf", 0444), 0);
  RunOk("1");
  EXPECT_EQ(ReadFile("temp2.dbf"), temp2);
  EXPECT_EQ(ReadFile("ti.dbf"), ti);
}

TEST_F(InputRewriteTest, ModeAndSymbolicLinkAreKept) {
  WriteSample();
  ASSERT_EQ(chmod("temp2.dbf", 0600), 0);
  ASSERT_EQ(chmod("ti.dbf", 0640), 0);
  fs::create_directory("data");
  fs::rename("temp2.dbf", "data/temp2.dbf");
  fs::create_symlink("data/temp2.dbf", "temp2.dbf");
  RunOk("1");

  EXPECT_TRUE(fs::is_symlink("temp2.dbf"));
  EXPECT_EQ(fs::read_symlink("temp2.dbf"), "data/temp2.dbf");
  const platform::DbfFile addresses = OpenTable("temp2");
  for (uint32_t r = 1; r <= 3; ++r) {
    EXPECT_EQ(Text(addresses, r, "NR"), r == 1 ? "P1" : "P2") << r;
  }
  EXPECT_EQ(ModeOf("data/temp2.dbf"), 0600u);
  EXPECT_EQ(ModeOf("ti.dbf"), 0640u);
  EXPECT_FALSE(OpenTable("ti").Deleted(1));
}

TEST_F(InputRewriteTest, ScratchTablesGoButNoInputTable) {
  // "temp*.dbf" and "wftem*.*" are the scratch files of a run; an input
  // table that is such a file behind a link stays.
  WriteSample();
  fs::rename("temp2.dbf", "temp_master.dbf");
  fs::create_symlink("temp_master.dbf", "temp2.dbf");
  fs::rename("geo.dbf", "tempgeo.dbf");
  fs::create_symlink("tempgeo.dbf", "geo.dbf");
  std::ofstream("temp9.dbf") << "an earlier scratch table";
  std::ofstream("wftem1") << "an earlier scratch file";
  RunOk("1");
  EXPECT_TRUE(fs::exists("temp_master.dbf"));
  EXPECT_TRUE(fs::exists("tempgeo.dbf"));
  EXPECT_TRUE(fs::is_symlink("temp2.dbf"));
  EXPECT_FALSE(fs::exists("temp9.dbf"));
  EXPECT_FALSE(fs::exists("wftem1"));
  EXPECT_EQ(OpenTable("temp2").record_count(), 3u);
}

struct ReadOnlyCase {
  const char* name;
  const char* table;
  const char* message;
  friend void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }
};

class InputRewriteReadOnlyTest : public InputRewriteTest,
                                 public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(InputRewriteReadOnlyTest, ReadOnlyTableToChangeStopsTheRunBeforeAnyChange) {
  WriteSample();
  ASSERT_EQ(chmod(GetParam().table, 0444), 0);
  const std::map<std::string, std::string> before = DirectoryBytes();
  RunResult run = Run("1");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_EQ(run.err, std::string("atlasrun: error: ") + GetParam().message + "\n");
  EXPECT_EQ(DirectoryBytes(), before);
  EXPECT_EQ(ModeOf(GetParam().table), 0444u);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, InputRewriteReadOnlyTest,
    ::testing::Values(
        ReadOnlyCase{"Addresses", "temp2.dbf",
                     "temp2.dbf: cannot be rewritten (read-only); atlasrun must "
                     "change its field NR"},
        ReadOnlyCase{"Patents", "ti.dbf",
                     "ti.dbf: cannot be rewritten (read-only); atlasrun must change "
                     "its deleted flags"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace atlas_test
