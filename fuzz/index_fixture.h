// The small fixed table that the index fuzzer loads its inputs for, and
// that the seed indexes in corpus/index were built over. The fuzzer and the
// test that keeps the seeds valid both make it here, so they cannot drift
// apart.
#ifndef ATLASRUN_FUZZ_INDEX_FIXTURE_H_
#define ATLASRUN_FUZZ_INDEX_FIXTURE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dbf_file.h"
#include "platform/table.h"

namespace fuzz_support {

// Creates the table "fz" (NAME C(6), N N(5), five records) as file `path`
// (without ".dbf"); the caller saves it if it needs the file.
inline std::unique_ptr<platform::Table> CreateIndexFuzzTable(const std::string& path) {
  auto table = platform::Table::Create(
      path, platform::MakeLayout("fz", {{"NAME", 'C', 6, 0, 0},
                                        {"N", 'N', 5, 0, 0}}));
  const char* names[] = {"delta", "alpha", "echo", "alpha", "bravo"};
  const double numbers[] = {4, -2, 17, 0, 4};
  for (int i = 0; i < 5; ++i) {
    const uint32_t recno = table->AppendBlank();
    table->SetText(recno, 0, names[i]);
    table->SetNumber(recno, 1, numbers[i]);
  }
  return table;
}

}  // namespace fuzz_support

#endif  // ATLASRUN_FUZZ_INDEX_FIXTURE_H_
