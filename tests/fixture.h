// Test fixture for whole-program runs of atlasrun.
//
// ProgramTest gives every test a fresh working directory under /tmp, writes
// the input tables there through the table runtime (with the default
// layouts of the patent, address, place-template and geocode tables, which
// a test may override), runs the atlasrun binary in it with an answer on
// standard input, and reads back the files and tables that the run left.
#ifndef ATLASRUN_TESTS_FIXTURE_H_
#define ATLASRUN_TESTS_FIXTURE_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dbf_file.h"
#include "platform/table.h"

namespace atlas_test {

using platform::Field;
using Fields = std::vector<Field>;
// One record of a table: a value per field, as text ("" leaves it blank).
using Row = std::vector<std::string>;

inline Field F(const char* name, char type, int length, int decimals = 0) {
  Field field;
  field.name = name;
  field.type = type;
  field.length = length;
  field.decimals = decimals;
  return field;
}

inline Fields TiFields() {
  return {F("PATNR", 'C', 10, 0), F("NR", 'C', 8, 0), F("FYEAR", 'N', 4, 0)};
}

inline Fields Temp2Fields(int country_width = 20, int cc_width = 3) {
  return {F("PATNR", 'C', 10, 0), F("NR", 'C', 8, 0),
          F("CITY", 'C', 30, 0),  F("STATE", 'C', 2, 0),
          F("COUNTRY", 'C', country_width, 0), F("CC", 'C', cc_width, 0)};
}

inline Fields WordsFields(int word_width = 40, int fwordcount_decimals = 2) {
  return {F("WORD", 'C', word_width, 0),
          F("WORDCOUNT", 'N', 8, 0),
          F("FWORDCOUNT", 'N', 10, fwordcount_decimals),
          F("PATCOUNT", 'N', 8, 0),
          F("VARNAME", 'C', 10, 0)};
}

inline Fields GeoFields(int coordinate_width = 10, int coordinate_decimals = 3,
                        int percentile_decimals = 2) {
  return {F("WORD", 'C', 40, 0),
          F("LATIT", 'N', coordinate_width, coordinate_decimals),
          F("LONGIT", 'N', coordinate_width, coordinate_decimals),
          F("WORDCOUNT", 'N', 10, 2),
          F("PATCOUNT", 'N', 8, 0),
          F("IWORDC", 'N', 8, 0),
          F("PERCENTILE", 'N', 6, percentile_decimals),
          F("IPERC", 'N', 6, 2)};
}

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

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/atlasrun-program-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    work_ = root_ + "/work";
    std::filesystem::create_directory(work_);
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
  }

  void TearDown() override {
    std::filesystem::current_path(previous_dir_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 public:
  // Writes table `name` with `fields` and `rows`; the rows whose positions
  // (0-based) are in `deleted` carry the deleted flag.
  static void WriteTable(const std::string& name, const Fields& fields,
                         const std::vector<Row>& rows,
                         const std::set<size_t>& deleted = {}) {
    auto table = platform::Table::Create(name, platform::MakeLayout(name, fields));
    for (size_t r = 0; r < rows.size(); ++r) {
      uint32_t recno = table->AppendBlank();
      for (size_t f = 0; f < rows[r].size() && f < fields.size(); ++f) {
        const std::string& value = rows[r][f];
        if (value.empty()) continue;
        int field = static_cast<int>(f);
        if (table->fields()[f].IsNumeric()) {
          table->SetNumber(recno, field, std::stod(value));
        } else {
          table->SetText(recno, field, value);
        }
      }
      if (deleted.count(r) != 0) table->SetDeleted(recno, true);
    }
    table->Save();
  }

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
                             const Fields& fields = Temp2Fields()) {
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
  // its standard input.
  RunResult Run(const std::string& answer) {
    RunResult result;
    const std::string out_path = root_ + "/stdout";
    const std::string err_path = root_ + "/stderr";
    int input[2];
    if (pipe(input) != 0) {
      ADD_FAILURE() << "pipe failed";
      return result;
    }
    pid_t child = fork();
    if (child == 0) {
      dup2(input[0], STDIN_FILENO);
      close(input[0]);
      close(input[1]);
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      execl(ATLASRUN_BINARY, "atlasrun", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    if (!answer.empty()) {
      ssize_t written = write(input[1], answer.data(), answer.size());
      EXPECT_EQ(written, static_cast<ssize_t>(answer.size()));
    }
    close(input[1]);
    result.exit_code = WaitFor(child);
    result.out = ReadFile(out_path);
    result.err = ReadFile(err_path);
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

  static std::unique_ptr<platform::Table> OpenTable(const std::string& name) {
    return platform::Table::Open(name);
  }

  // Field `field` of record `recno`: numbers as values, texts without their
  // trailing blanks.
  static double Number(const platform::Table& table, uint32_t recno,
                       const std::string& field) {
    return table.Number(recno, table.RequireField(field));
  }
  static std::string Text(const platform::Table& table, uint32_t recno,
                          const std::string& field) {
    return RightTrimmed(table.Text(recno, table.RequireField(field)));
  }
  static std::string Raw(const platform::Table& table, uint32_t recno,
                         const std::string& field) {
    return std::string(table.Raw(recno, table.RequireField(field)));
  }

  // The values of number field `field` over all records.
  static std::vector<double> Column(const std::string& table_name,
                                    const std::string& field) {
    auto table = OpenTable(table_name);
    std::vector<double> values;
    for (uint32_t r = 1; r <= table->record_count(); ++r) {
      values.push_back(Number(*table, r, field));
    }
    return values;
  }

  // Every record of a table of number fields, as rows of values.
  static std::vector<std::vector<double>> NumberRows(const std::string& name) {
    auto table = OpenTable(name);
    std::vector<std::vector<double>> rows;
    for (uint32_t r = 1; r <= table->record_count(); ++r) {
      std::vector<double> row;
      for (int f = 0; f < table->field_count(); ++f) {
        row.push_back(table->Number(r, f));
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
  // Waits for `child` at most two minutes; a run that takes longer is
  // killed and fails the test.
  static int WaitFor(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "atlasrun did not finish";
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
  }

  std::string root_;
  std::string work_;
  std::filesystem::path previous_dir_;
};

}  // namespace atlas_test

#endif  // ATLASRUN_TESTS_FIXTURE_H_
