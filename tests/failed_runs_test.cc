// Whole runs of atlasrun that fail: on damaged input tables and on a disk
// that refuses writes. Each run must end with one clear error line, never
// with a crash or a false success; a damaged input changes nothing, and a
// failed write leaves every table on disk complete.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dbf_file.h"
#include "platform/error.h"
#include "platform/table.h"
#include "platform/value.h"
#include "tests/program_runner.h"
#include "tests/scratch_dir.h"
#include "tests/test_helpers.h"
#include "tools/table_files.h"

namespace {

namespace fs = std::filesystem;
using platform::Table;
using testing_support::DirectoryBytes;
using testing_support::ReadFile;

const char* const kInputs[] = {"ti", "temp2", "words", "geo"};

// Reads `size` bytes starting at `at` as a little-endian unsigned number. The loop begins at the
// highest byte and shifts each earlier byte in below it, so bytes 0x10 0x02 at offset 8 with size
// 2 give 0x0210, which is 528. The caller must make sure `at + size` lies within `bytes`.
uint32_t Get(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  }
  return value;
}

// Writes the low `size` bytes of `value` at `at`, lowest byte first, which is the order Get reads
// back. Higher bits are dropped, so Put(b, 8, 0x1FFFF, 2) stores 0xFF 0xFF.
void Put(std::string& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) {
    bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  }
}

std::string Lower(std::string text) {
  for (char& c : text) {
    // Each char is cast to unsigned char before std::tolower, because passing a negative char
    // value to it is undefined.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// Whether `text` holds `part`, letter case ignored.
bool Holds(const std::string& text, const std::string& part) {
  // Both sides are lowered before the search. An empty `part` matches any text, because find("")
  // returns 0.
  return Lower(text).find(Lower(part)) != std::string::npos;
}

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test comes first so that the subtraction in compare cannot wrap around when `text` is
  // shorter than `end`.
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// How a run ended: its exit code (128 + the signal when a signal ended it)
// and what it wrote on standard error.
struct Outcome {
  // Stays -1 until Finish fills it from WaitForProgram.
  int exit_code = -1;
  std::string err;
};

// Starts `program` in the current directory with "3" on standard input,
// standard output discarded and standard error written to `err_path`; writes
// past `file_size_limit` fail with EFBIG.
pid_t Start(const char* program, const std::string& err_path,
            rlim_t file_size_limit = RLIM_INFINITY) {
  testing_support::ProgramStart start;
  // Every run, both the sample maker and atlasrun, gets this same standard input.
  start.input = "3";
  start.err_path = err_path;
  start.file_size_limit = file_size_limit;
  return testing_support::StartProgram(program, start);
}

// The header counts of a DBF file.
struct DbfHeader {
  // Little-endian count stored at bytes 4 to 7 of the file.
  uint32_t record_count;
  // Bytes 8 and 9: where the first record begins.
  size_t header_length;
  // Bytes 10 and 11: the byte length of one record, its leading flag byte included.
  size_t record_length;
};

// Needs at least 12 bytes; ExpectTablesComplete asserts that before calling it.
DbfHeader HeaderOf(const std::string& bytes) {
  return {Get(bytes, 4, 4), Get(bytes, 8, 2), Get(bytes, 10, 2)};
}

// The fields of every record, all but `skipped`, as one string per record.
std::vector<std::string> FieldValues(const std::string& table_name,
                                     const std::string& skipped = "") {
  const platform::DbfFile table = tools::ReadTable(table_name);
  // With no field to skip, -1 matches no index, so every field is kept.
  const int skip = skipped.empty() ? -1 : tools::RequireField(table, skipped);
  std::vector<std::string> records;
  // Records are numbered from 1 through record_count().
  for (uint32_t r = 1; r <= table.record_count(); ++r) {
    std::string values;
    for (int f = 0; f < static_cast<int>(table.fields().size()); ++f) {
      // Each raw field value is followed by '|', so two records compare equal only when every kept
      // field matches byte for byte.
      if (f != skip) values.append(table.Raw(r, f)).push_back('|');
    }
    records.push_back(std::move(values));
  }
  return records;
}

class FailedRunTest : public ::testing::Test {
 protected:
  // The sample tables, made once.
  static void SetUpTestSuite() {
    testing_support::ScratchDir dir;
    // The sample maker runs once for the whole suite. If it fails, the ASSERT returns before
    // `sample_` is set.
    const pid_t maker = Start(ATLASRUN_MAKE_SAMPLE, "make_sample.err");
    ASSERT_EQ(testing_support::WaitForProgram(maker), 0) << ReadFile("make_sample.err");
    // The map lives on the heap behind a static pointer so that every test in the suite shares it;
    // TearDownTestSuite frees it.
    sample_ = new std::map<std::string, std::string>;
    for (const char* name : kInputs) {
      (*sample_)[name] = ReadFile(tools::DbfPath(name));
    }
  }

  static void TearDownTestSuite() {
    delete sample_;
    sample_ = nullptr;
  }

  // Each test starts in a fresh run directory.
  void SetUp() override { NewRunDirectory(); }

  // Makes a read-only run directory writable again, so that the scratch
  // directory can be removed.
  void TearDown() override { chmod(work_.c_str(), 0755); }

  // A fresh working directory holding the sample tables.
  void NewRunDirectory() {
    // The counter gives run1, run2, and so on under one scratch directory, so each loop pass in a
    // test gets a new, empty directory.
    work_ = scratch_.path() + "/run" + std::to_string(++runs_);
    fs::create_directory(work_);
    // Changing the process's current directory makes DbfPath, ReadFile and DirectoryBytes, and the
    // started program too, work inside this run directory.
    fs::current_path(work_);
    // Every sample table is written anew, so damage from an earlier pass cannot carry over.
    for (const auto& [name, bytes] : *sample_) testing_support::WriteFile(tools::DbfPath(name), bytes);
  }

  static const std::string& SampleBytes(const std::string& name) {
    // Throws std::out_of_range for a name that is not one of kInputs.
    return sample_->at(name);
  }

  pid_t StartAtlas(rlim_t file_size_limit = RLIM_INFINITY) {
    return Start(ATLASRUN_BINARY, ErrPath(), file_size_limit);
  }

  // Waits for the child first, so standard error is complete before it is read.
  Outcome Finish(pid_t child) {
    Outcome outcome;
    outcome.exit_code = testing_support::WaitForProgram(child);
    outcome.err = ReadFile(ErrPath());
    return outcome;
  }

  Outcome RunAtlas(rlim_t file_size_limit = RLIM_INFINITY) {
    return Finish(StartAtlas(file_size_limit));
  }

  // Expects a failed run with exactly one error line and no sanitizer
  // report; returns the message of that line ("" when there is none).
  static std::string OneError(const Outcome& outcome) {
    // A run passes here only when it fails with a nonzero exit code and leaves no sanitizer or
    // "runtime error" text.
    EXPECT_NE(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err.find("Sanitizer"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("runtime error"), std::string::npos) << outcome.err;
    const std::string prefix = "atlasrun: error: ";
    std::vector<std::string> messages;
    std::istringstream lines(outcome.err);
    for (std::string line; std::getline(lines, line);) {
      // rfind(prefix, 0) == 0 tests whether the line starts with the prefix; only those lines
      // count as messages.
      if (line.rfind(prefix, 0) == 0) messages.push_back(line.substr(prefix.size()));
    }
    EXPECT_EQ(messages.size(), 1u) << outcome.err;
    // Returning "" when the count is wrong makes the caller's prefix checks fail as well.
    return messages.size() == 1 ? messages[0] : "";
  }

  // A failed write: one error naming the file and the reason.
  static void ExpectWriteError(const Outcome& outcome, const std::string& reason) {
    const std::string message = OneError(outcome);
    // The message must contain one of the two phrases and end with ": " followed by the reason, so
    // "cannot write x.dbf: File too large" passes for the reason "File too large".
    EXPECT_TRUE((Holds(message, "cannot write ") ||
                 Holds(message, "cannot create file ")) &&
                EndsWith(message, ": " + reason))
        << message;
  }

  // Every table in the directory (but `damaged`) opens, holds exactly the
  // records its header counts, and no temporary file is left.
  static void ExpectTablesComplete(const std::string& damaged = "") {
    for (const auto& entry : fs::directory_iterator(".")) {
      const std::string file = entry.path().filename().string();
      // Every file name is checked for "tmp-", not only .dbf files.
      EXPECT_EQ(file.find("tmp-"), std::string::npos) << "left behind: " << file;
      if (entry.path().extension() != ".dbf") continue;
      const std::string name = entry.path().stem().string();
      if (name == damaged) continue;
      EXPECT_NO_THROW(tools::ReadTable(name)) << file;
      const std::string bytes = ReadFile(file);
      ASSERT_GE(bytes.size(), 12u) << file;
      const DbfHeader header = HeaderOf(bytes);
      // The expected file size is the header plus the counted records plus one end byte. A header
      // of 97 bytes with 3 records of 40 bytes gives 217, so the file must hold 218 bytes.
      const size_t records = header.header_length +
                             header.record_count * header.record_length;
      EXPECT_EQ(bytes.size(), records + 1)
          << file << ": the header's record count disagrees with the file";
    }
  }

  // The patent and address tables hold the records they held before the
  // run: same count, same fields, but for the `nr` the run rewrites.
  static void ExpectInputsComplete(const std::vector<std::string>& ti_before,
                                   const std::vector<std::string>& temp2_before) {
    // The patent table must match field for field.
    EXPECT_EQ(FieldValues("ti"), ti_before);
    // The address table is compared without its nr field, since the run rewrites that field.
    EXPECT_EQ(FieldValues("temp2", "nr"), temp2_before);
  }

 private:
  // Standard error goes outside the run directory. It therefore never shows up in DirectoryBytes
  // or ExpectTablesComplete, and it can still be written when the run directory is read-only.
  std::string ErrPath() const { return scratch_.path() + "/stderr"; }

  // Filled by SetUpTestSuite and shared by every test in the suite.
  static std::map<std::string, std::string>* sample_;
  testing_support::ScratchDir scratch_;
  std::string work_;
  int runs_ = 0;
};

std::map<std::string, std::string>* FailedRunTest::sample_ = nullptr;

// A way to damage a table file, and the words its error names. `apply`
// returns false where the damage does not apply to a table (one without
// records has no first record to damage).
struct Damage {
  const char* what;
  std::function<bool(std::string&)> apply;
  const char* message;
};

std::vector<Damage> Damages() {
  // Wraps a change that always applies into the bool-returning form that Damage::apply expects.
  auto always = [](std::function<void(std::string&)> change) {
    return [change](std::string& b) {
      change(b);
      return true;
    };
  };
  return {
      {"empty file", always([](std::string& b) { b.clear(); }), "shorter than a table header"},
      {"cut inside the header", always([](std::string& b) { b.resize(20); }),
       "shorter than a table header"},
      {"cut inside the field descriptors", always([](std::string& b) { b.resize(40); }),
       "no 0x0D byte ends the field descriptors"},
      {"cut inside the records",
       always([](std::string& b) {
         const DbfHeader h = HeaderOf(b);
         // The count is raised to at least 2, so the cut below falls inside the counted records
         // even for a table with 0 or 1 record.
         Put(b, 4, std::max<uint32_t>(h.record_count, 2), 4);
         // The file is cut halfway through the second record. With a 97-byte header and 40-byte
         // records it keeps 157 bytes, while the header asks for at least 178.
         b.resize(h.header_length + h.record_length + h.record_length / 2);
       }),
       "the header counts"},
      {"one record more counted than held",
       always([](std::string& b) { Put(b, 4, HeaderOf(b).record_count + 1, 4); }),
       "the header counts"},
      {"huge record count", always([](std::string& b) { Put(b, 4, 0xFFFFFFFF, 4); }),
       "the header counts 4294967295 records but the file holds"},
      {"half the records counted",
       [](std::string& b) {
         const uint32_t count = HeaderOf(b).record_count;
         // Tables with fewer than 2 records are skipped.
         if (count < 2) return false;
         Put(b, 4, count / 2, 4);
         return true;
       },
       "the header counts"},
      {"header length one byte long",
       always([](std::string& b) {
         // The stored header length is raised by one, written back as 2 bytes.
         Put(b, 8, static_cast<uint32_t>(HeaderOf(b).header_length + 1), 2);
       }),
       "does not match the field descriptors"},
      {"header length one byte short",
       always([](std::string& b) {
         // The header length is lowered by one, so it now ends on a descriptor byte.
         Put(b, 8, static_cast<uint32_t>(HeaderOf(b).header_length - 1), 2);
       }),
       "ends inside the field descriptors"},
      {"header length past the end", always([](std::string& b) { Put(b, 8, 0xFFFF, 2); }),
       "does not match the field descriptors"},
      {"record length one byte short",
       always([](std::string& b) {
         // The record length is changed while the file size stays the same, so the records no
         // longer divide evenly.
         Put(b, 10, static_cast<uint32_t>(HeaderOf(b).record_length - 1), 2);
       }),
       "the record length"},
      {"record length one byte long",
       always([](std::string& b) {
         Put(b, 10, static_cast<uint32_t>(HeaderOf(b).record_length + 1), 2);
       }),
       "the record length"},
      {"record without a deletion flag",
       [](std::string& b) {
         const DbfHeader h = HeaderOf(b);
         if (h.record_count == 0) return false;
         // The first record starts at header_length, and its first byte is the deletion flag; here
         // 'U' replaces it.
         b[h.header_length] = 'U';
         return true;
       },
       "record 1 begins with 0x55 'U'"},
      {"bytes between the records and the end mark",
       always([](std::string& b) { b.insert(b.size() - 1, "xy"); }),
       "2 bytes follow its"},
      {"field of width 0", always([](std::string& b) { b[32 + 16] = 0; }), "width 0"},
      {"unknown field type", always([](std::string& b) { b[32 + 11] = 'X'; }),
       "unknown type"},
      {"field type not a letter", always([](std::string& b) { b[32 + 11] = '7'; }),
       "no type letter"},
      {"field name of control bytes",
       always([](std::string& b) { b.replace(32, 4, "\x01\x02\x1b[", 4); }),
       "unprintable"},
      {"terminator missing",
       always([](std::string& b) { b[HeaderOf(b).header_length - 1] = 'Q'; }),
       "no 0x0D byte ends the field descriptors"},
      {"binary garbage",
       always([](std::string& b) {
         // A fixed seed gives the same garbage on every run. The file keeps its size, and the
         // empty expected message matches any error text.
         std::mt19937 random(7);
         for (char& c : b) c = static_cast<char>(random());
       }),
       ""},
  };
}

TEST_F(FailedRunTest, DamagedInputTableIsOneErrorAndChangesNothing) {
  // Every damage is applied to every input table in turn.
  for (const char* table : kInputs) {
    for (const Damage& damage : Damages()) {
      SCOPED_TRACE(std::string(table) + ": " + damage.what);
      // The fresh directory is made before the damage is tried, so a skipped damage leaves the
      // next pass unaffected.
      NewRunDirectory();
      std::string bytes = SampleBytes(table);
      // A damage that does not fit this table is skipped.
      if (!damage.apply(bytes)) continue;
      testing_support::WriteFile(tools::DbfPath(table), bytes);
      // The snapshot is taken after the damaged file is written, so "changes nothing" also covers
      // the damaged table itself.
      const std::map<std::string, std::string> before = DirectoryBytes();
      const std::string message = OneError(RunAtlas());
      // The error must begin with the damaged table's file name.
      EXPECT_EQ(message.rfind(std::string(table) + ".dbf: ", 0), 0u) << message;
      EXPECT_TRUE(Holds(message, damage.message)) << message;
      EXPECT_EQ(DirectoryBytes(), before) << "a file changed";
    }
  }
}

// Rewrites table `name` with its fields changed by `change` (which may drop
// some), keeping the values of the fields that stay, cut or padded.
void RewriteFields(const std::string& name,
                   const std::function<void(std::vector<platform::Field>&)>& change) {
  // The source is read in full before SaveTable rewrites the same table name.
  const platform::DbfFile source = tools::ReadTable(name);
  std::vector<platform::Field> fields = source.fields();
  change(fields);
  Table copy(name, platform::MakeLayout(name, fields));
  for (uint32_t r = 1; r <= source.record_count(); ++r) {
    // Each source record gets one blank record in the copy, in the same order.
    const uint32_t recno = copy.AppendBlank();
    for (int f = 0; f < copy.field_count(); ++f) {
      const int from = source.FieldIndex(copy.field(f).name);
      // A field that is not in the source, such as one the change renamed, stays blank.
      if (from < 0) continue;
      if (copy.field(f).IsNumeric()) {
        // Numbers are copied by value, so a width change re-formats them instead of copying raw
        // bytes.
        copy.SetNumber(recno, f, source.Number(r, from));
      } else {
        // Text is trimmed on the right before SetText, so that stored padding does not count
        // against a narrower width.
        copy.SetText(recno, f, platform::TrimRight(source.Raw(r, from)));
      }
    }
  }
  tools::SaveTable(copy);
}

void DropField(const std::string& name, const std::string& field) {
  RewriteFields(name, [&](std::vector<platform::Field>& fields) {
    // Removes the first field whose name equals `field`.
    fields.erase(std::find_if(fields.begin(), fields.end(), [&](const platform::Field& f) {
      return f.name == field;
    }));
  });
}

void ChangeField(const std::string& name, const std::string& field, char type,
                 int length) {
  RewriteFields(name, [&](std::vector<platform::Field>& fields) {
    for (platform::Field& f : fields) {
      if (f.name != field) continue;
      f.type = type;
      f.length = length;
      // Decimals are reset to 0 whatever the new type or width.
      f.decimals = 0;
    }
  });
}

TEST_F(FailedRunTest, InputFieldDefectIsOneErrorNamingFileAndField) {
  struct Case {
    std::string what;
    std::function<void()> damage;
    std::string message;
  };
  std::vector<Case> cases;
  // The fields each input table must carry. Dropping any one of them is its own case, expecting
  // "<table>.dbf: no field <FIELD>".
  const std::map<std::string, std::vector<std::string>> needed = {
      {"ti", {"PATNR", "NR", "FYEAR"}},
      {"temp2", {"PATNR", "NR", "CITY", "STATE", "COUNTRY", "CC"}},
      {"words", {"WORD", "WORDCOUNT", "FWORDCOUNT", "PATCOUNT", "VARNAME"}},
      {"geo", {"WORD", "LATIT", "LONGIT", "WORDCOUNT", "PATCOUNT", "IWORDC", "PERCENTILE",
               "IPERC"}}};
  for (const auto& [table, fields] : needed) {
    for (const std::string& field : fields) {
      // `table` is re-bound in the capture because a structured binding cannot be captured by a
      // lambda before C++20.
      cases.push_back({table + " without " + field,
                       [table = table, field] { DropField(table, field); },
                       table + ".dbf: no field " + field});
    }
  }
  cases.push_back({"a year of text", [] { ChangeField("ti", "FYEAR", 'C', 4); },
                   "ti.dbf: field FYEAR must be a number field"});
  cases.push_back({"a city of numbers", [] { ChangeField("temp2", "CITY", 'N', 10); },
                   "temp2.dbf: field CITY must be a character field"});
  cases.push_back({"a latitude of text", [] { ChangeField("geo", "LATIT", 'C', 10); },
                   "geo.dbf: field LATIT must be a number field"});
  // Changing only the address table's NR width makes the two tables disagree; the expected message
  // names ti.dbf's width as 8.
  cases.push_back({"nr wider in the addresses", [] { ChangeField("temp2", "NR", 'C', 10); },
                   "nr is 8 wide in ti.dbf but 10 in temp2.dbf: they must be equal"});
  cases.push_back({"patnr of numbers in the addresses",
                   [] { ChangeField("temp2", "PATNR", 'N', 10); },
                   "patnr is a number field in temp2.dbf but a character field in ti.dbf"});
  cases.push_back({"a state one wide", [] { ChangeField("temp2", "STATE", 'C', 1); },
                   "temp2.dbf: field STATE is 1 wide"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewRunDirectory();
    // The damage is applied inside the fresh run directory, before the snapshot is taken.
    c.damage();
    const std::map<std::string, std::string> before = DirectoryBytes();
    const std::string message = OneError(RunAtlas());
    // The message must begin with the expected text and may carry more after it.
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    EXPECT_EQ(DirectoryBytes(), before) << "a file changed";
  }
}

TEST_F(FailedRunTest, WritesPastTheFileSizeLimitFailTheRunAndLeaveTablesComplete) {
  // The contents before any run are taken from the SetUp directory, before the unlimited run
  // changes temp2.
  const std::vector<std::string> ti = FieldValues("ti");
  const std::vector<std::string> temp2 = FieldValues("temp2", "nr");
  // One unlimited run must succeed, to find the output sizes that the limits are chosen against.
  const Outcome unlimited = RunAtlas();
  ASSERT_EQ(unlimited.exit_code, 0) << unlimited.err;
  uintmax_t largest_input = 0;
  for (const char* name : kInputs) {
    largest_input = std::max<uintmax_t>(largest_input, SampleBytes(name).size());
  }
  uintmax_t largest_table = 0;
  for (const auto& entry : fs::directory_iterator(".")) {
    if (entry.path().extension() == ".dbf") {
      // After the run, this covers inputs and outputs alike.
      largest_table = std::max(largest_table, entry.file_size());
    }
  }
  // This guarantees that the last limit, the largest input's size, is smaller than some output, so
  // at least that write must fail.
  ASSERT_GT(largest_table, largest_input) << "no output outgrows the inputs";

  // The first index; the rewrite of the address table; the largest output.
  const rlim_t limits[] = {512, SampleBytes("temp2").size() - 1, largest_input};
  for (const rlim_t limit : limits) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    NewRunDirectory();
    // Every limit must fail the run with EFBIG's text.
    ExpectWriteError(RunAtlas(limit), "File too large");
    ExpectTablesComplete();
    ExpectInputsComplete(ti, temp2);
  }
}

TEST_F(FailedRunTest, ReadOnlyDirectoryFailsTheRun) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  // Only the run directory becomes read-only; TearDown restores write access to it.
  ASSERT_EQ(chmod(".", 0555), 0);
  ExpectWriteError(RunAtlas(), "Permission denied");
  ExpectTablesComplete();
}

}  // namespace
