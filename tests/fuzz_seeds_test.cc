// The fuzzers' seed corpora must stay valid inputs: tables the reader
// accepts and index files the loader accepts for the fuzzer's fixed table,
// or fuzzing starts from noise. A change of either format shows here first;
// then the seeds are written anew.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/index_fixture.h"
#include "platform/dbf_file.h"
#include "platform/error.h"
#include "platform/index.h"
#include "platform/table.h"
#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

fs::path CorpusDir(const char* name) {
  return fs::path(ATLASRUN_SOURCE_DIR) / "fuzz" / "corpus" / name;
}

TEST(FuzzSeedsTest, EverySeedTableIsReadWhole) {
  int seeds = 0;
  for (const auto& entry : fs::directory_iterator(CorpusDir("dbf"))) {
    SCOPED_TRACE(entry.path().string());
    const std::string bytes = Slurp(entry.path());
    EXPECT_LT(bytes.size(), 20u * 1024);
    EXPECT_NO_THROW(platform::ParseDbf(entry.path().filename().string(), bytes));
    ++seeds;
  }
  EXPECT_GE(seeds, 4);
}

// The seeds index the index fuzzer's fixed table.
TEST(FuzzSeedsTest, SeedIndexesLoadForTheFuzzersTable) {
  testing_support::ScratchDir dir;
  auto table = fuzz_support::CreateIndexFuzzTable("fz");
  const platform::BoundKey text = platform::FieldsKey("name", {"name"}).bind(*table);
  const platform::BoundKey number = platform::FieldsKey("n", {"n"}).bind(*table);
  const struct {
    const char* seed;
    const char* key_text;
    const platform::BoundKey& key;
    uint32_t record_count;
  } seeds[] = {
      {"text_key.idx", "name", text, 5},
      {"number_key.idx", "n", number, 5},
      {"text_key_3_records.idx", "name", text, 3},
      {"number_key_no_records.idx", "n", number, 0},
  };
  for (const auto& s : seeds) {
    SCOPED_TRACE(s.seed);
    fs::copy_file(CorpusDir("index") / s.seed, "seed.idx",
                  fs::copy_options::overwrite_existing);
    std::unique_ptr<platform::Index> index;
    ASSERT_NO_THROW(index = platform::Index::Load("seed", s.key_text, s.key,
                                                  s.record_count));
    EXPECT_EQ(index->size(), s.record_count);
  }
}

}  // namespace
