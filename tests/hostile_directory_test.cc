// Whole runs in working directories as real machines hand them over: closed
// standard descriptors, the user's files beside the tables, tables that are
// not regular files, inputs reached under an output's name, values the run
// cannot use. Every case asserts the exit code and the message, and that the
// input tables and every file the run did not write are byte-identical
// afterwards (but for the files the case expects to be removed).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dbf_file.h"
#include "platform/table.h"
#include "tests/fixture.h"
#include "tools/table_files.h"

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

// Puts `text`, right-aligned, into field `field` of record `recno` of table
// `name`, as another program may have written it.
void PutRaw(const std::string& name, uint32_t recno, const std::string& field,
            const std::string& text) {
  std::string bytes = ReadFile(name + ".dbf");
  const platform::DbfFile file = platform::DbfFile::Parse(name + ".dbf", bytes);
  const Field& f = file.field(file.FieldIndex(field));
  const size_t width = static_cast<size_t>(f.length);
  ASSERT_LE(text.size(), width) << text;
  bytes.replace(file.RecordOffset(recno) + static_cast<size_t>(f.offset), width,
                std::string(width - text.size(), ' ') + text);
  testing_support::WriteFile(name + ".dbf", bytes);
}

// Gives field `position` (0-based) of table `name` `decimals` decimals in
// its descriptor, as no table writer of this program would.
void PutDecimals(const std::string& name, size_t position, unsigned char decimals) {
  std::string bytes = ReadFile(name + ".dbf");
  bytes[32 + 32 * position + 17] = static_cast<char>(decimals);
  testing_support::WriteFile(name + ".dbf", bytes);
}

// Moves input table `input` to `output`, the name of a file the run
// writes, and leaves a link to it under the input's name.
void InputUnderOutputName(const std::string& input, const std::string& output) {
  fs::rename(input, output);
  fs::create_symlink(output, input);
}

// A refused run wrote nothing: not even the first index file.
void NothingWritten() {
  EXPECT_EQ(ProgramTest::FilesMatching(".*\\.idx"), std::set<std::string>{});
}

// The geocode table with number fields 24 wide with 15 decimals, as GDAL
// writes them: wider than this program's own tables may be.
void WriteGdalShapedGeo() {
  platform::Layout layout;
  for (Field field : GeoFields()) {
    if (field.IsNumeric()) {
      field.length = 24;
      field.decimals = 15;
    }
    field.offset = layout.record_length;
    layout.record_length += field.length;
    layout.fields.push_back(field);
  }
  platform::Table geo("geo", layout);
  const std::vector<GeoPlace> places = {{"Boston MA, US", "42.36", "-71.06"},
                                        {"Munich, DE", "48.14", "11.58"},
                                        {"Lyon, FR", "45.76", "4.84"}};
  for (const GeoPlace& place : places) {
    const uint32_t recno = geo.AppendBlank();
    geo.SetText(recno, 0, place.word);
    geo.SetNumber(recno, 1, std::stod(place.latit));
    geo.SetNumber(recno, 2, std::stod(place.longit));
  }
  tools::SaveTable(geo);
}

// Patent 2 with a blank nr and an address in Oslo, a place of no other
// patent; the addresses' nr as the run writes it.
void PatentWithBlankNr() {
  ProgramTest::WritePatents({Pat(1, 1990), {"A2", "", 1990}, Pat(3, 1991)});
  std::vector<Address> addresses = {
      Addr(1, "Boston", "MA", "US", "US"), Addr(1, "Munich", "", "DE", "DE"),
      Addr(2, "Oslo", "", "NO", "NO"), Addr(3, "Lyon", "", "FR", "FR")};
  const char* const nrs[] = {"P1", "P1", "", "P3"};
  for (size_t i = 0; i < addresses.size(); ++i) addresses[i].nr = nrs[i];
  ProgramTest::WriteAddresses(addresses);
}

void OsloInNoPlaceTable() {
  const std::set<std::string> tables = ProgramTest::FilesMatching("wrd.*\\.dbf");
  EXPECT_FALSE(tables.empty());
  for (const std::string& name : tables) {
    const platform::DbfFile table = ProgramTest::OpenTable(name.substr(0, name.size() - 4));
    for (uint32_t recno = 1; recno <= table.record_count(); ++recno) {
      EXPECT_EQ(ProgramTest::Text(table, recno, "WORD").find("Oslo"), std::string::npos)
          << name;
    }
  }
}

// Cases under an address-space limit, which a build with a sanitizer cannot
// start under (its shadow memory alone is larger): such builds leave them
// out.
#if !defined(ATLASRUN_SANITIZER_ASAN) && !defined(ATLASRUN_SANITIZER_TSAN)
#define ATLASRUN_ADDRESS_SPACE_LIMITED_CASES

// Where a case keeps the tables it makes gigabytes long: beside the
// directories it compares byte for byte, which must not read them whole any
// more than the run may.
fs::path OutsizedDirectory() { return fs::current_path().parent_path().string() + "-outsized"; }

// Makes table `name` count `records` records, followed by the end mark (when
// `end_mark`) and `hole` bytes that read as zeros but are never written; the
// table moves to OutsizedDirectory() and is linked from here.
void Outsize(const std::string& name, uint32_t records, bool end_mark, uint64_t hole) {
  std::string bytes = ReadFile(name);
  const auto byte = [&bytes](size_t at) {
    return static_cast<uint64_t>(static_cast<uint8_t>(bytes[at]));
  };
  const uint64_t records_end = (byte(8) | byte(9) << 8) + records * (byte(10) | byte(11) << 8);
  for (size_t i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(records >> (8 * i));
  bytes.resize(std::min<uint64_t>(bytes.size() - 1, records_end));
  fs::create_directory(OutsizedDirectory());
  const fs::path path = OutsizedDirectory() / name;
  testing_support::WriteFile(path, bytes);
  fs::resize_file(path, records_end);
  if (end_mark) std::ofstream(path, std::ios::binary | std::ios::app) << '\x1A';
  fs::resize_file(path, records_end + (end_mark ? 1 : 0) + hole);
  fs::remove(name);
  fs::create_symlink(path, name);
}

// The check of a case with an outsized table: still there, as long as it
// was made; then it goes.
void RemoveOutsized(const std::string& name, uint64_t size) {
  EXPECT_EQ(fs::file_size(name), size);
  fs::remove_all(OutsizedDirectory());
}

constexpr uint64_t kGigabytes = uint64_t{4} << 30;
// geo.dbf of the small inputs: a header of 32 + 8 * 32 + 1 bytes, records of
// 99 bytes, three of them and the end mark.
constexpr uint64_t kGeoBytes = 289 + 3 * 99 + 1;

void UnderAnAddressSpaceLimit(testing_support::ProgramStart& start) {
  start.address_space_limit = rlim_t{512} << 20;
}
#endif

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

void WriteUserFile(const std::string& path) { testing_support::WriteFile(path, "mine"); }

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
    {"PatentsAFifo",
     [] {
       fs::remove("ti.dbf");
       ASSERT_EQ(mkfifo("ti.dbf", 0644), 0);
     },
     1, "atlasrun: error: ti.dbf: not a regular file but a FIFO\n"},
    {"AddressesALinkToADevice",
     [] {
       fs::remove("temp2.dbf");
       fs::create_symlink("/dev/zero", "temp2.dbf");
     },
     1, "atlasrun: error: temp2.dbf: not a regular file but a character device\n"},
    {"PlaceTemplateADirectory",
     [] {
       fs::remove("words.dbf");
       fs::create_directory("words.dbf");
     },
     1, "atlasrun: error: words.dbf: not a regular file but a directory\n"},
#ifdef ATLASRUN_ADDRESS_SPACE_LIMITED_CASES
    // Memory follows the records, not the file: 512 MiB are enough for the
    // run, not for the files.
    {"GeoWithGigabytesAfterItsEndMark", [] { Outsize("geo.dbf", 3, true, kGigabytes); }, 0, "",
     {}, [] { RemoveOutsized("geo.dbf", kGeoBytes + kGigabytes); }, UnderAnAddressSpaceLimit},
    {"GeoWithGigabytesWhereItsEndMarkBelongs",
     [] { Outsize("geo.dbf", 3, false, kGigabytes); }, 1,
     "atlasrun: error: geo.dbf: the header counts 3 records but the file holds 43383511\n", {},
     [] { RemoveOutsized("geo.dbf", kGeoBytes - 1 + kGigabytes); }, UnderAnAddressSpaceLimit},
    {"AddressesMoreThanMemoryHolds", [] { Outsize("temp2.dbf", 15000000, true, 0); }, 1,
     "atlasrun: error: temp2.dbf: not enough memory to read its 15000000 records of 74 bytes\n",
     {}, [] { RemoveOutsized("temp2.dbf", 225 + uint64_t{15000000} * 74 + 1); },
     UnderAnAddressSpaceLimit},
#endif
    // Cases: outputs and inputs, layouts and values checked before anything changes.
    {"InputLinkedToAnOutput", [] { InputUnderOutputName("geo.dbf", "geotemp.dbf"); }, 1,
     "atlasrun: error: geotemp.dbf, which atlasrun writes, is the same file as the input "
     "table geo.dbf; move one of them\n",
     {}, NothingWritten},
    {"TemplateLinkedToTheOccurrenceTable",
     [] { InputUnderOutputName("words.dbf", "matrix.dbf"); }, 1,
     "matrix.dbf, which atlasrun writes, is the same file as the input table words.dbf",
     {}, NothingWritten},
    {"PatentsLinkedToAWindowsPlaceTable",
     [] { InputUnderOutputName("ti.dbf", "wrd1990.dbf"); }, 1,
     "wrd1990.dbf, which atlasrun writes, is the same file as the input table ti.dbf", {},
     NothingWritten},
    {"OutputNameLinkedToAnInput", [] { fs::create_symlink("geo.dbf", "coocc.dbf"); }, 1,
     "coocc.dbf, which atlasrun writes, is the same file as the input table geo.dbf", {},
     NothingWritten},
    {"DecimalsAsWideAsTheField", [] { PutDecimals("words", 2, 10); }, 1,
     "atlasrun: error: words.dbf: field FWORDCOUNT is 10 wide with 10 decimals; atlasrun "
     "writes numbers into it, which needs fewer decimals than the width\n",
     {}, NothingWritten},
    {"DecimalsBeyondTheField", [] { PutDecimals("geo", 1, 200); }, 1,
     "geo.dbf: field LATIT is 10 wide with 200 decimals", {}, NothingWritten},
    {"NumberFieldsAsGdalWritesThem", WriteGdalShapedGeo, 0, ""},
    // Asterisks are how GDAL writes an empty number: a blank year.
    {"YearOfAsterisks", [] { PutRaw("ti", 2, "FYEAR", "****"); }, 0,
     "atlasrun: warning: ti.dbf: 1 patent has a blank fyear, e.g. record 2; it counts as "
     "year 0\n"},
    {"YearNotAvailable", [] { PutRaw("ti", 3, "FYEAR", "n/a"); }, 1,
     "ti.dbf: field FYEAR of record 3 holds 'n/a', not a number", {}, NothingWritten},
    {"YearWithTwoSigns", [] { PutRaw("ti", 1, "FYEAR", "--3"); }, 1,
     "ti.dbf: field FYEAR of record 1 holds '--3', not a number", {}, NothingWritten},
    {"YearWithAFraction",
     [] {
       Fields fields = TiFields();
       fields[2] = F("FYEAR", 'N', 6);
       ProgramTest::WritePatents({Pat(1, 1990), Pat(2, 1990), Pat(3, 1991)}, fields);
       PutRaw("ti", 3, "FYEAR", "1984.6");
     },
     1, "ti.dbf: field FYEAR of record 3 holds '1984.6', not a whole year", {}, NothingWritten},
    {"LatitudeNotAvailable", [] { PutRaw("geo", 2, "LATIT", "n/a"); }, 1,
     "atlasrun: error: geo.dbf: field LATIT of record 2 holds 'n/a', not a number\n", {},
     NothingWritten},
    {"PatentWithABlankNr", PatentWithBlankNr, 0,
     "atlasrun: warning: 1 address of temp2.dbf belongs to a patent of ti.dbf whose nr is "
     "blank; left out of every window\n",
     {}, OsloInNoPlaceTable},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileDirectoryTest, ::testing::ValuesIn(kCases),
                         testing_support::CaseName<HostileCase>);

}  // namespace
}  // namespace atlas_test
