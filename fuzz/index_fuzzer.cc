// Fuzzes the reading of index files: the input is written as an index file
// of a small fixed table and loaded once with a text key and once with a
// number key.
//
// The seed corpus in corpus/index holds files the runtime wrote for this
// table: Index::Build and Save with the keys below.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/index_fixture.h"
#include "platform/error.h"
#include "platform/index.h"
#include "platform/table.h"

namespace {

using platform::BoundKey;
using platform::Table;

// The fixed table, written once into a scratch directory that is removed at
// exit. Its files are named by full path, so the fuzzer's own relative paths
// keep working.
struct FixedTable {
  FixedTable() {
    if (mkdtemp(dir) == nullptr) std::abort();
    name = std::string(dir) + "/fz";
    table = fuzz_support::CreateIndexFuzzTable(name);
    table->Save();
    text_key = platform::FieldsKey("name", {"name"}).bind(*table);
    number_key = platform::FieldsKey("n", {"n"}).bind(*table);
  }

  ~FixedTable() {
    std::remove((name + ".dbf").c_str());
    std::remove((name + ".idx").c_str());
    rmdir(dir);
  }

  char dir[32] = "/tmp/index-fuzzer-XXXXXX";
  std::string name;
  std::unique_ptr<Table> table;
  BoundKey text_key;
  BoundKey number_key;
};

// Loads the index file of table `name` with `key`: either an index that
// lists every record once in key order, or an Error.
void LoadAndCheck(const std::string& name, const std::string& key_text,
                  const BoundKey& key, uint32_t count) {
  try {
    const std::unique_ptr<platform::Index> index =
        platform::Index::Load(name, key_text, key, count);
    if (index->size() != count) std::abort();
    std::vector<bool> seen(count + 1, false);
    for (size_t i = 0; i < index->size(); ++i) {
      const uint32_t recno = index->RecnoAt(i);
      if (recno < 1 || recno > count || seen[recno]) std::abort();
      seen[recno] = true;
      if (i > 0 && index->KeyAt(i) < index->KeyAt(i - 1)) std::abort();
      if (index->PositionOf(recno) != i) std::abort();
    }
  } catch (const platform::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FixedTable fixed;
  std::FILE* file = std::fopen((fixed.name + ".idx").c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();
  const uint32_t count = fixed.table->record_count();
  LoadAndCheck(fixed.name, "name", fixed.text_key, count);
  LoadAndCheck(fixed.name, "n", fixed.number_key, count);
  return 0;
}
