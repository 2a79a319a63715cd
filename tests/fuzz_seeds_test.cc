// The DBF fuzzer's seeds must stay inputs the reader takes, or fuzzing
// starts from noise: the sample tables and the plain dBASE III files are
// read whole; any other seed is either read or refused with an Error that
// names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dbf_file.h"
#include "platform/error.h"
#include "tests/test_helpers.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(ATLASRUN_SOURCE_DIR) / "fuzz" / "corpus" / "dbf";

// The seeds the reader must take: the sample tables of the program and the
// files written by dBASE III.
bool MustParse(const std::string& file_name) {
  return file_name.rfind("sample_", 0) == 0 ||
         file_name.find("_db3.dbf") != std::string::npos;
}

TEST(FuzzSeedsTest, EverySeedIsReadOrRefusedNamingIt) {
  int seeds = 0;
  int must_parse = 0;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    const std::string path = entry.path().string();
    const std::string file_name = entry.path().filename().string();
    SCOPED_TRACE(file_name);
    ++seeds;
    if (MustParse(file_name)) ++must_parse;
    try {
      const DbfFile file = DbfFile::Parse(path, testing_support::ReadFile(path));
      EXPECT_FALSE(file.fields().empty());
      for (uint32_t recno = 1; recno <= file.record_count(); ++recno) {
        EXPECT_LE(file.RecordOffset(recno) + file.RecordLength(), file.bytes().size());
      }
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
      EXPECT_FALSE(MustParse(file_name)) << message;
    }
  }
  EXPECT_GE(seeds, 4);
  EXPECT_GE(must_parse, 4);
}

// The samples hold records; a seed that reads as an empty table tests little.
TEST(FuzzSeedsTest, SampleTablesHoldRecords) {
  for (const char* name : {"sample_geo.dbf", "sample_temp2.dbf", "sample_ti.dbf"}) {
    SCOPED_TRACE(name);
    const DbfFile file = DbfFile::Read((kCorpus / name).string());
    EXPECT_GT(file.record_count(), 0u);
  }
}

}  // namespace
}  // namespace platform
