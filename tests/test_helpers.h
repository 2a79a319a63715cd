// Small helpers that many tests share: names for the cases of
// parameterized tests, the message of a failing action, fields and the
// layouts of the input tables, tables written from rows of values, and
// files read whole (tables with their date of last update blanked, where
// tables of different days are compared).
#ifndef ATLASRUN_TESTS_TEST_HELPERS_H_
#define ATLASRUN_TESTS_TEST_HELPERS_H_

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dbf_file.h"
#include "platform/error.h"
#include "platform/table.h"
#include "tools/input_layouts.h"
#include "tools/table_files.h"

namespace testing_support {

// Names the cases of a parameterized test after their `name`.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& case_info) {
  return case_info.param.name;
}

// The message of the Error that `action` throws, or "no error".
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::Error& e) {
    return e.what();
  }
  return "no error";
}

inline platform::Field F(const char* name, char type, int length, int decimals = 0) {
  platform::Field field;
  field.name = name;
  field.type = type;
  field.length = length;
  field.decimals = decimals;
  return field;
}

using tools::GeoFields;
using tools::Temp2Fields;
using tools::TiFields;
using tools::WordsFields;

// One record of a table: a value per field, as text ("" leaves it blank).
using Row = std::vector<std::string>;

// Writes table `name` with `fields` and `rows` into the current directory,
// numbers stored as the values their texts read; the rows whose positions
// (0-based) are in `deleted` carry the deleted flag.
inline void WriteTable(const std::string& name, const std::vector<platform::Field>& fields,
                       const std::vector<Row>& rows, const std::set<size_t>& deleted = {}) {
  platform::Table table(name, platform::MakeLayout(name, fields));
  std::vector<uint32_t> deleted_records;
  for (size_t r = 0; r < rows.size(); ++r) {
    const uint32_t recno = table.AppendBlank();
    for (size_t f = 0; f < rows[r].size() && f < fields.size(); ++f) {
      const std::string& value = rows[r][f];
      if (value.empty()) continue;
      const int field = static_cast<int>(f);
      if (table.fields()[f].IsNumeric()) {
        table.SetNumber(recno, field, std::stod(value));
      } else {
        table.SetText(recno, field, value);
      }
    }
    if (deleted.count(r) != 0) deleted_records.push_back(recno);
  }
  tools::SaveTable(table, deleted_records);
}

// The bytes of file `path`; "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Writes `bytes` as the whole of file `path`.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The bytes of a table file with the date of last update in its header
// (bytes 1 to 3) blanked.
inline std::string WithoutDate(std::string bytes) {
  if (bytes.size() >= 4) bytes.replace(1, 3, "   ");
  return bytes;
}

// The bytes of every file in directory `dir`, by name.
inline std::map<std::string, std::string> DirectoryBytes(const std::string& dir = ".") {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

// The names in directory `dir`, sorted.
inline std::vector<std::string> DirectoryNames(const std::string& dir = ".") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support

#endif  // ATLASRUN_TESTS_TEST_HELPERS_H_
