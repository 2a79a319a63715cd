// Whole runs in working directories as real machines hand them over: closed
// standard descriptors, the user's files beside the tables, tables that are
// not regular files, inputs reached under an output's name, values the run
// cannot use. Every case asserts the exit code and the message, and that the
// input tables and every file the run did not write are byte-identical
// afterwards (but for the files the case expects to be removed).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fixture.h"

namespace atlas_test {
namespace {

namespace fs = std::filesystem;

struct HostileCase {
  std::string name;
  // Changes the working directory once the inputs are written; may leave
  // files in the sibling directory "../elsewhere".
  std::function<void()> arrange;
  int exit_code;
  // A part of standard error; an empty text asks for nothing there at all.
  std::string message;
  // Files (relative to the working directory) that the run must remove.
  std::set<std::string> removed = {};
  // Further checks of what the run left, run in the working directory.
  std::function<void()> check = nullptr;
  // Adjusts how the program is started (descriptors, limits).
  std::function<void(testing_support::ProgramStart&)> start = nullptr;
};

// Three patents of two years, tied by a shared place, with coordinates;
// `nr` of the addresses already as the run would write it, so that a clean
// run leaves every input byte as it was.
void WriteSmallInputs() {
  ProgramTest::WritePatents({Pat(1, 1990), Pat(2, 1990), Pat(3, 1991)});
  std::vector<Address> addresses = {
      Addr(1, "Boston", "MA", "US", "US"), Addr(1, "Munich", "", "DE", "DE"),
      Addr(2, "Munich", "", "DE", "DE"),   Addr(2, "Lyon", "", "FR", "FR"),
      Addr(3, "Lyon", "", "FR", "FR")};
  const char* const nrs[] = {"P1", "P1", "P2", "P2", "P3"};
  for (size_t i = 0; i < addresses.size(); ++i) addresses[i].nr = nrs[i];
  ProgramTest::WriteAddresses(addresses);
  ProgramTest::WriteWords();
  ProgramTest::WriteGeo({{"Boston MA, US", "42.360", "-71.060"},
                         {"Munich, DE", "48.140", "11.580"},
                         {"Lyon, FR", "45.760", "4.840"}});
}

// The bytes of every regular file under `root` (links not followed), by
// path relative to it; FIFOs, devices and sockets are never opened.
std::map<std::string, std::string> RegularFiles(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_symlink() && entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path().string());
    }
  }
  return files;
}

class HostileDirectoryTest : public ProgramTest,
                             public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileDirectoryTest, LosesNothingAndSaysWhatHappened) {
  const HostileCase& c = GetParam();
  fs::create_directory("../elsewhere");
  WriteSmallInputs();
  c.arrange();
  const fs::path root = fs::current_path().parent_path();
  std::map<std::string, std::string> before = RegularFiles(root);
  before.erase("stdout");
  before.erase("stderr");

  const RunResult result = Run("2", c.start);

  EXPECT_EQ(result.exit_code, c.exit_code) << "stderr: " << result.err;
  if (c.message.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_NE(result.err.find(c.message), std::string::npos) << "stderr: " << result.err;
  }
  for (const auto& [path, bytes] : before) {
    const std::string in_work = fs::relative(root / path, fs::current_path()).string();
    if (c.removed.count(in_work) != 0) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(root / path))) << path << " was kept";
    } else {
      EXPECT_EQ(ReadFile((root / path).string()), bytes) << path << " changed";
    }
  }
  if (c.check) c.check();
}

// A run started with its standard descriptors closed gets no answer and
// takes the default, five years: over patents of 1990 to 1994, one window.
// Its tables are whole, and no file holds the progress text meant for the
// screen.
void WritePatentsOfFiveYears() {
  ProgramTest::WritePatents({Pat(1, 1990), Pat(2, 1992), Pat(3, 1994)});
}

void ExpectOutputsOfOneWindow() {
  for (const char* table : {"wrd1990.dbf", "matrix.dbf", "coocc.dbf", "geotemp.dbf"}) {
    EXPECT_EQ(platform::DbfFile::Read(table).record_count(), 3u) << table;
  }
  EXPECT_TRUE(Exists("pat1990.txt"));
  EXPECT_TRUE(Exists("paj1990.txt"));
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_EQ(ReadFile(entry.path().string()).find("Currently processing"), std::string::npos)
        << entry.path();
  }
}

void WriteUserFile(const std::string& path) { std::ofstream(path, std::ios::binary) << "mine"; }

std::string TempFileOf(const std::string& path, pid_t pid) {
  return path + ".atlasrun-tmp-" + std::to_string(pid);
}

// A run that was killed: a process that has ended.
const pid_t kEndedRun = testing_support::EndedProcessId();

const HostileCase kCases[] = {
    {"CleanDirectory", [] {}, 0, ""},
    // Cases: standard descriptors and temporary files.
    {"ClosedStandardDescriptors", WritePatentsOfFiveYears, 0, "", {}, ExpectOutputsOfOneWindow,
     [](testing_support::ProgramStart& start) { start.standard_descriptors_closed = true; }},
    {"UserFilesNamedLikeTemporaryFiles",
     [] {
       WriteUserFile("notes.txt.tmp-2024");
       WriteUserFile("ti.dbf.tmp-77");
     },
     0, ""},
    {"LiveProcessTemporaryFile", [] { WriteUserFile(TempFileOf("geo.dbf", getpid())); }, 0, ""},
    {"EndedRunTemporaryFile", [] { WriteUserFile(TempFileOf("geo.dbf", kEndedRun)); }, 0, "",
     {TempFileOf("geo.dbf", kEndedRun)}},
    {"EndedRunTemporaryFileBesideALinkedTable",
     [] {
       fs::rename("geo.dbf", "../elsewhere/geo.dbf");
       fs::create_symlink("../elsewhere/geo.dbf", "geo.dbf");
       WriteUserFile(TempFileOf("../elsewhere/geo.dbf", kEndedRun));
     },
     0, "", {TempFileOf("../elsewhere/geo.dbf", kEndedRun)}},
    // Cases: tables that are not regular files, and their size.
    // Cases: outputs and inputs, layouts and values checked before anything changes.
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileDirectoryTest, ::testing::ValuesIn(kCases),
                         testing_support::CaseName<HostileCase>);

}  // namespace
}  // namespace atlas_test
