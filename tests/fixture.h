// Test fixture for whole-program runs of atlasrun.
//
// ProgramTest gives every test a fresh working directory under /tmp, writes
// the input tables there (with the layouts of tools/input_layouts.h, which a
// test may override), runs the atlasrun binary in it with an answer on
// standard input, and reads back the files and tables that the run left.
#ifndef ATLASRUN_TESTS_FIXTURE_H_
#define ATLASRUN_TESTS_FIXTURE_H_

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dbf_file.h"
#include "tests/program_runner.h"
#include "tests/scratch_dir.h"
#include "tests/test_helpers.h"

namespace atlas_test {

using platform::Field;
using Fields = std::vector<Field>;

using testing_support::DirectoryBytes;
using testing_support::F;
using testing_support::GeoFields;
using testing_support::ReadFile;
using testing_support::Row;
using testing_support::Temp2Fields;
using testing_support::TiFields;
using testing_support::WithoutDate;
using testing_support::WordsFields;
using testing_support::WriteTable;

// The width of `cc` in the address tables of these tests: 3, so that a
// code such as "USA" keeps its last letter.
inline constexpr int kCcWidth = 3;

// A record of the patent table "ti".
struct Patent {
  std::string patnr;
  std::string nr;
  int year = 0;
  bool deleted = false;
};

// A record of the address table "temp2"; `nr` is what the input holds
// before the run rewrites it.
struct Address {
  std::string patnr;
  std::string city;
  std::string state;
  std::string country;
  std::string cc;
  std::string nr = "";
};

// A record of the geocode table "geo".
struct GeoPlace {
  std::string word;
  std::string latit;
  std::string longit;
};

// The outcome of one run of the program.
struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  // The years of the progress lines, in the order written.
  std::vector<int> windows;
};

// Patent number k: patnr "A<k>", nr "P<k>" (so its row in the occurrence
// table is k when it is the k-th record of "ti").
inline Patent Pat(int k, int year, bool deleted = false) {
  return {"A" + std::to_string(k), "P" + std::to_string(k), year, deleted};
}

// An address of patent number k.
inline Address Addr(int k, const std::string& city, const std::string& state,
                    const std::string& country, const std::string& cc) {
  return {"A" + std::to_string(k), city, state, country, cc};
}

// The first line of every map-overlay file.
inline constexpr char kOverlayHeader[] =
    "type,latitude,longitude,name,desc,color,n,width,end_track";

// A vertex line of the network file.
inline std::string Vertex(int number, const std::string& label,
                          const std::string& size) {
  return std::to_string(number) + " \"" + label + "\" 0.0 0.0 0.0  x_fact " +
         size + " y_fact " + size;
}

// Lines each ended by LF, as in the map-overlay file.
inline std::string EndedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Lines each preceded by LF, as written through the alternate output.
inline std::string PrecededLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

inline std::string RightTrimmed(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? "" : text.substr(0, end + 1));
}

inline bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

class ProgramTest : public ::testing::Test {
 protected:
  // The run works in a directory of its own inside the scratch directory,
  // which keeps the captured output streams out of the run's sight.
  void SetUp() override {
    const std::string work = scratch_.path() + "/work";
    std::filesystem::create_directory(work);
    std::filesystem::current_path(work);
  }

 public:
  static void WritePatents(const std::vector<Patent>& patents,
                           const Fields& fields = TiFields()) {
    std::vector<Row> rows;
    std::set<size_t> deleted;
    for (size_t i = 0; i < patents.size(); ++i) {
      rows.push_back({patents[i].patnr, patents[i].nr,
                      std::to_string(patents[i].year)});
      if (patents[i].deleted) deleted.insert(i);
    }
    WriteTable("ti", fields, rows, deleted);
  }

  static void WriteAddresses(const std::vector<Address>& addresses,
                             const Fields& fields = Temp2Fields(20, kCcWidth)) {
    std::vector<Row> rows;
    for (const Address& a : addresses) {
      rows.push_back({a.patnr, a.nr, a.city, a.state, a.country, a.cc});
    }
    WriteTable("temp2", fields, rows);
  }

  static void WriteWords(const Fields& fields = WordsFields()) {
    WriteTable("words", fields, {});
  }

  static void WriteGeo(const std::vector<GeoPlace>& places,
                       const Fields& fields = GeoFields()) {
    std::vector<Row> rows;
    for (const GeoPlace& p : places) rows.push_back({p.word, p.latit, p.longit});
    WriteTable("geo", fields, rows);
  }

  // Writes all four inputs with the default layouts.
  static void WriteInputs(const std::vector<Patent>& patents,
                          const std::vector<Address>& addresses,
                          const std::vector<GeoPlace>& places = {}) {
    WritePatents(patents);
    WriteAddresses(addresses);
    WriteWords();
    WriteGeo(places);
  }

  // Runs atlasrun in the working directory with `answer` as the whole of
  // its standard input; `adjust` may change how the program is started.
  RunResult Run(const std::string& answer,
                const std::function<void(testing_support::ProgramStart&)>& adjust = nullptr) {
    testing_support::ProgramStart start;
    start.input = answer;
    start.out_path = scratch_.path() + "/stdout";
    start.err_path = scratch_.path() + "/stderr";
    if (adjust) adjust(start);
    RunResult result;
    result.exit_code = testing_support::WaitForProgram(
        testing_support::StartProgram(ATLASRUN_BINARY, start));
    result.out = ReadFile(start.out_path);
    result.err = ReadFile(start.err_path);
    static const std::regex progress("\nCurrently processing at year: (\\d+)");
    for (std::sregex_iterator it(result.out.begin(), result.out.end(), progress), end;
         it != end; ++it) {
      result.windows.push_back(std::stoi((*it)[1].str()));
    }
    return result;
  }

  // Runs with `answer` and expects a clean run.
  RunResult RunOk(const std::string& answer) {
    RunResult result = Run(answer);
    EXPECT_EQ(result.exit_code, 0) << "stderr: " << result.err;
    return result;
  }

  // Table `name` as the run left it.
  static platform::DbfFile OpenTable(const std::string& name) {
    return tools::ReadTable(name);
  }

  // Field `field` of record `recno`: numbers as values, texts without their
  // trailing blanks.
  static double Number(const platform::DbfFile& table, uint32_t recno,
                       const std::string& field) {
    return table.Number(recno, tools::RequireField(table, field));
  }
  static std::string Text(const platform::DbfFile& table, uint32_t recno,
                          const std::string& field) {
    return RightTrimmed(table.Raw(recno, tools::RequireField(table, field)));
  }
  static std::string Raw(const platform::DbfFile& table, uint32_t recno,
                         const std::string& field) {
    return std::string(table.Raw(recno, tools::RequireField(table, field)));
  }

  // The values of number field `field` over all records.
  static std::vector<double> Column(const std::string& table_name,
                                    const std::string& field) {
    const platform::DbfFile table = OpenTable(table_name);
    std::vector<double> values;
    for (uint32_t r = 1; r <= table.record_count(); ++r) {
      values.push_back(Number(table, r, field));
    }
    return values;
  }

  // Every record of a table of number fields, as rows of values.
  static std::vector<std::vector<double>> NumberRows(const std::string& name) {
    const platform::DbfFile table = OpenTable(name);
    std::vector<std::vector<double>> rows;
    for (uint32_t r = 1; r <= table.record_count(); ++r) {
      std::vector<double> row;
      for (size_t f = 0; f < table.fields().size(); ++f) {
        row.push_back(table.Number(r, static_cast<int>(f)));
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Names of the files in the working directory that match `pattern`.
  static std::set<std::string> FilesMatching(const std::string& pattern) {
    std::set<std::string> names;
    const std::regex matcher(pattern);
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      std::string name = entry.path().filename().string();
      if (std::regex_match(name, matcher)) names.insert(name);
    }
    return names;
  }

 private:
  testing_support::ScratchDir scratch_;
};

}  // namespace atlas_test

#endif  // ATLASRUN_TESTS_FIXTURE_H_
