// Whole-program runs of atlasrun: input tables in a fresh directory, one
// answer on standard input, and every output file checked byte for byte
// (texts) or field by field (tables).
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/inputs.h"
#include "app/preparation.h"
#include "app/run_files.h"
#include "platform/dbf_file.h"
#include "tests/fixture.h"
#include "tests/test_helpers.h"
#include "tools/table_files.h"

namespace atlas_test {
namespace {

using testing_support::CaseName;

// Per-window file names such as "pat1990.txt" or "paj1991.txt", for integer years only. The test
// with a decimal year spells its names out, because its year text is "1990.0".
std::string WindowFile(const char* prefix, int year) {
  return prefix + std::to_string(year) + ".txt";
}

// Renders every record of a table as "value|value|..." over `fields`:
// texts without trailing blanks, numbers at their field's decimals (a blank
// number reads 0).
std::vector<std::string> Render(const std::string& name,
                                const std::vector<std::string>& fields) {
  // Called through the fixture class because Render is a free function and not a test body.
  const platform::DbfFile table = ProgramTest::OpenTable(name);
  std::vector<std::string> rows;
  for (uint32_t r = 1; r <= table.record_count(); ++r) {
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i) {
      // The field is looked up by name again for every record, so the same names apply to each
      // row.
      const int f = tools::RequireField(table, fields[i]);
      const Field& field = table.field(f);
      if (i > 0) row += "|";
      if (field.IsNumeric()) {
        char text[64];
        // Prints the stored number at the field's own decimals. For example, LATIT with 3 decimals
        // and 43.529 gives "43.529", and a field with no decimals prints a rounded whole number.
        std::snprintf(text, sizeof text, "%.*f", field.decimals, table.Number(r, f));
        row += text;
      } else {
        // Only trailing blanks are cut, so a leading blank stays: " Paris, FR" renders with its
        // blank.
        row += RightTrimmed(table.Raw(r, f));
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// The window's place table "wrd<year>" in the columns the tests compare. These are the label, the
// number of patent runs, the fractional count, the patent count and the variable name, which runs
// v1, v2, … in record order.
std::vector<std::string> PlaceTable(int year) {
  return Render("wrd" + std::to_string(year),
                {"WORD", "WORDCOUNT", "FWORDCOUNT", "PATCOUNT", "VARNAME"});
}

// The labels of a table of places, in record order.
std::vector<std::string> Labels(const std::string& table_name) {
  return Render(table_name, {"WORD"});
}

// ---------------------------------------------------------------------------
// The dialogue on standard output.

TEST_F(ProgramTest, DialogueOnAPipe) {
  // The banner lines and progress lines, each preceded by a line break, the
  // prompt and the echoed answer; nothing on standard error.
  WriteInputs({Pat(1, 1990), Pat(2, 1991)},
              {Addr(1, "Bonn", "", "DE", "DE"), Addr(2, "Bonn", "", "DE", "DE")},
              {{"Bonn, DE", "50.737", "7.098"}});
  // The answer "1" asks for one-year windows, so the patents of 1990 and 1991 give two windows and
  // two progress lines.
  RunResult run = RunOk("1");
  EXPECT_EQ(run.err, "");
  const std::string& out = run.out;
  // The output must begin with exactly these lines, each preceded by a line break. The second
  // line's text goes on past what is compared here.
  const std::string start = PrecededLines({"", "This routine builds on the routine gather2.exe at "});
  ASSERT_EQ(out.substr(0, start.size()), start);
  const std::string rest =
      PrecededLines({"are generated for consecutive years. ", "",
                     "One can stabilize the animation by using more than an single year",
                     "in the moving interval. The default is single years.", ""});
  // The third banner line is found by its ending rather than compared whole. ". Google Map
  // overlays \n" is 23 bytes, so its line break sits at third + 22.
  const size_t third = out.find(". Google Map overlays \n", start.size());
  ASSERT_NE(third, std::string::npos) << out;
  // The first line break after the second line must be the one that ends that phrase, so no line
  // break falls between them.
  EXPECT_EQ(out.find('\n', start.size() + 1), third + 22);
  // The rest of the banner starts with that same line break, which begins its first preceded line.
  EXPECT_EQ(out.substr(third + 22, rest.size()), rest);
  // The answer is echoed right after the prompt on the same line. Each progress line then follows
  // after its own line break.
  const std::string dialogue = " How many years included in the moving interval? 1" +
                               PrecededLines({"Currently processing at year: 1990",
                                              "Currently processing at year: 1991"});
  const size_t prompt = out.find(" How many years");
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_EQ(out.substr(prompt, dialogue.size()), dialogue);
  // Only line breaks, or nothing, may follow the last progress line; any other byte fails and is
  // shown.
  EXPECT_EQ(out.find_first_not_of('\n', prompt + dialogue.size()), std::string::npos)
      << "after the last progress line: " << out.substr(prompt + dialogue.size());
}

// ---------------------------------------------------------------------------
// Which years start a window, from the answer to the prompt.

struct WindowCase {
  const char* name;
  friend void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
  std::vector<int> years;  // one patent per entry
  std::string answer;
  // Non-digit answers ("x", " ", ".", "-") give 0. An empty answer or a lone control character
  // (return, line feed, escape) gives the default of 5.
  int window_length;       // what the answer gives
  // The start years expected in the run's window list, in order.
  std::vector<int> windows;
};

// The program fixture together with one answer case.
class ProgramWindowTest : public ProgramTest,
                          public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ProgramWindowTest, YearsPresentStartWindows) {
  const WindowCase& c = GetParam();
  std::vector<Patent> patents;
  std::vector<Address> addresses;
  for (size_t i = 0; i < c.years.size(); ++i) {
    // Keys start at 1, so the k-th address belongs to the k-th patent.
    int k = static_cast<int>(i) + 1;
    patents.push_back(Pat(k, c.years[i]));
    // The city is named after its patent's year, so each year present gives one place. The two
    // 1990 patents share the place "C1990".
    addresses.push_back(Addr(k, "C" + std::to_string(c.years[i]), "", "DE", "DE"));
  }
  WriteInputs(patents, addresses);

  RunResult run = RunOk(c.answer);
  EXPECT_NE(run.out.find(" How many years included in the moving interval?"),
            std::string::npos);
  EXPECT_EQ(run.windows, c.windows);

  std::set<std::string> place_tables, overlays, networks;
  for (int year : c.windows) {
    place_tables.insert("wrd" + std::to_string(year) + ".dbf");
    // A window of length 0 still writes its place table. That table is empty, so, as with any
    // window without places, no overlay or network file is written.
    if (c.window_length > 0) {
      overlays.insert(WindowFile("pat", year));
      networks.insert(WindowFile("paj", year));
    }
  }
  EXPECT_EQ(FilesMatching("wrd[0-9]+\\.dbf"), place_tables);
  EXPECT_EQ(FilesMatching("pat[0-9]+\\.txt"), overlays);
  EXPECT_EQ(FilesMatching("paj[0-9]+\\.txt"), networks);

  // A window's places are the distinct years of its patents (one city per
  // year); a window length of 0 admits no patent.
  for (int year : c.windows) {
    std::set<int> present;
    for (int y : c.years) {
      // A window covers year through year + length - 1. With length 2, window 1991 covers 1991 and
      // 1992 and so holds only the one 1991 place of kGappedYears. With length 0 the range is
      // empty.
      if (y >= year && y <= year + c.window_length - 1) present.insert(y);
    }
    const platform::DbfFile table = OpenTable("wrd" + std::to_string(year));
    EXPECT_EQ(table.record_count(), present.size()) << "window " << year;
  }
}

// Two patents in 1990 and none in 1992. A window may start only in a year that has a patent, and
// only where its last year does not pass the last year present.
const std::vector<int> kGappedYears = {1990, 1990, 1991, 1993};
const std::vector<int> kDefaultYears = {1990, 1991, 1994};

// Worked through for kGappedYears: with length 4, 1990 + 3 = 1993 fits, but 1991 + 3 = 1994 passes
// 1993, so only 1990 starts a window. With length 5, even 1990 reaches 1994, so there is none.
// With length 0, every year present starts a window.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProgramWindowTest,
    ::testing::Values(
        WindowCase{"Two", kGappedYears, "2", 2, {1990, 1991}},
        WindowCase{"One", kGappedYears, "1", 1, {1990, 1991, 1993}},
        WindowCase{"Four", kGappedYears, "4", 4, {1990}},
        WindowCase{"LongerThanSpan", kGappedYears, "5", 5, {}},
        WindowCase{"Nine", kGappedYears, "9", 9, {}},
        WindowCase{"Zero", kGappedYears, "0", 0, {1990, 1991, 1993}},
        WindowCase{"Letter", kGappedYears, "x", 0, {1990, 1991, 1993}},
        WindowCase{"Blank", kGappedYears, " ", 0, {1990, 1991, 1993}},
        WindowCase{"Point", kGappedYears, ".", 0, {1990, 1991, 1993}},
        WindowCase{"Sign", kGappedYears, "-", 0, {1990, 1991, 1993}},
        WindowCase{"EndOfInput", kDefaultYears, "", 5, {1990}},
        WindowCase{"Return", kDefaultYears, "\r", 5, {1990}},
        WindowCase{"LineFeed", kDefaultYears, "\n", 5, {1990}},
        WindowCase{"Escape", kDefaultYears, "\x1b", 5, {1990}},
        WindowCase{"Five", kDefaultYears, "5", 5, {1990}},
        WindowCase{"FourOnDefaultYears", kDefaultYears, "4", 4, {1990, 1991}},
        WindowCase{"Six", kDefaultYears, "6", 6, {}}),
    CaseName<WindowCase>);

// 1991's only address has no city, so its window gets no place. The window is still listed, and
// its place table is still written, empty, but no overlay or network file is written for it.
TEST_F(ProgramTest, WindowWithoutPlacesIsPassedOver) {
  WriteInputs({Pat(1, 1990), Pat(2, 1991), Pat(3, 1992)},
              {Addr(1, "Bonn", "", "DE", "DE"), Addr(2, "", "", "FR", "FR"),
               Addr(3, "Koeln", "", "DE", "DE")});
  RunResult run = RunOk("1");
  EXPECT_EQ(run.windows, (std::vector<int>{1990, 1991, 1992}));
  EXPECT_TRUE(Exists("pat1990.txt"));
  EXPECT_TRUE(Exists("paj1992.txt"));
  EXPECT_FALSE(Exists("pat1991.txt"));
  EXPECT_FALSE(Exists("paj1991.txt"));
  EXPECT_EQ(OpenTable("wrd1991").record_count(), 0u);
}

TEST_F(ProgramTest, LastWindowWithoutPlacesKeepsItsScratchTable) {
  // 1991's only address has no city: its window stops after the places,
  // before the clean-up that would erase "temp2a", and after erasing the
  // scratch text.
  WriteInputs({Pat(1, 1990), Pat(2, 1991)},
              {Addr(1, "Bonn", "", "DE", "DE"), Addr(2, "", "", "FR", "FR")},
              {{"Bonn, DE", "50.737", "7.098"}});
  RunResult run = RunOk("1");
  EXPECT_EQ(run.windows, (std::vector<int>{1990, 1991}));
  EXPECT_TRUE(Exists("temp2a.dbf"));
  // The one 1991 address without a city stays in "temp2a".
  EXPECT_EQ(OpenTable("temp2a").record_count(), 1u);
  EXPECT_FALSE(Exists("temp.txt"));
  EXPECT_FALSE(Exists("temp.dbf"));
  EXPECT_EQ(OpenTable("wrd1991").record_count(), 0u);
  EXPECT_EQ(FilesMatching("pa[tj][0-9]+\\.txt"),
            (std::set<std::string>{"pat1990.txt", "paj1990.txt"}));
  // "matrix" and "coocc" are left by 1990, the last window with places. Its single place, Bonn,
  // gives each table one column.
  for (const char* table : {"matrix", "coocc"}) {
    EXPECT_EQ(OpenTable(table).fields().size(), 1u) << table;
  }
  EXPECT_EQ(Labels("geotemp"), (std::vector<std::string>{"Bonn, DE"}));
}

TEST_F(ProgramTest, ZeroWindowLengthGivesEmptyWindows) {
  // The window filter admits no patent, so no window has an address; the
  // address without a patent stays out of them all.
  WriteInputs({Pat(1, 1990), Pat(2, 1991)},
              {Addr(1, "Graz", "", "AT", "AT"), {"ZZ", "Wien", "", "AT", "AT"}},
              {{"Wien, AT", "48.208", "16.373"}});
  RunResult run = RunOk("0");
  EXPECT_EQ(run.windows, (std::vector<int>{1990, 1991}));
  for (int year : {1990, 1991}) {
    EXPECT_EQ(OpenTable("wrd" + std::to_string(year)).record_count(), 0u) << year;
  }
  EXPECT_TRUE(FilesMatching("pa[tj][0-9]+\\.txt").empty());
  // The window address table is written but holds no record, since no patent passes the filter.
  EXPECT_EQ(OpenTable("temp2a").record_count(), 0u);
  // No window had a place, so no occurrence table was ever written.
  EXPECT_FALSE(Exists("matrix.dbf"));
}

TEST_F(ProgramTest, YearWithDecimalsNamesTheWindowFiles) {
  // The text of a year is the field's value at its own width and decimals.
  Fields ti = TiFields();
  // FYEAR stored as width 6 with 1 decimal makes 1990 read "1990.0". That text then appears in the
  // progress line and the file names alike.
  ti[2] = F("FYEAR", 'N', 6, 1);
  WritePatents({Pat(1, 1990)}, ti);
  WriteAddresses({Addr(1, "Bonn", "", "DE", "DE")});
  WriteWords();
  // An empty geo table leaves Bonn without coordinates: the overlay is header only, but the
  // network file still lists Bonn.
  WriteGeo({});
  RunResult run = RunOk("1");
  EXPECT_NE(run.out.find("\nCurrently processing at year: 1990.0"), std::string::npos)
      << run.out;
  EXPECT_TRUE(Exists("wrd1990.0.dbf"));
  EXPECT_EQ(ReadFile("pat1990.0.txt"), EndedLines({kOverlayHeader}));
  // Vertex and waypoint sizes in these tests agree with ln(N + 1) rounded to two decimals: N = 1
  // gives 0.69, 2 gives 1.10, 3 gives 1.39, 6 gives 1.95 and 12 gives 2.56.
  EXPECT_EQ(ReadFile("paj1990.0.txt"),
            PrecededLines({"*Vertices 1", Vertex(1, "Bonn, DE", "0.69"), "*Matrix ", "0 "}));
}

// ---------------------------------------------------------------------------
// Preparation of the patent and address tables.

TEST_F(ProgramTest, PreparationRewritesNrAndClearsDeletedFlags) {
  // NR is rewritten from the patent with the same PATNR. A2's old "OLD" becomes P2, A9 (no patent
  // A9) loses its "P1" and becomes blank, and A1's blank becomes P1.
  WriteInputs({Pat(1, 1990, /*deleted=*/true), Pat(2, 1991)},
              {{"A2", "Bonn", "", "DE", "DE", "OLD"},
               {"A9", "", "", "FR", "FR", "P1"},
               {"A1", "Koeln", "", "DE", "DE", ""}});
  RunResult run = RunOk("1");
  EXPECT_EQ(run.windows, (std::vector<int>{1990, 1991}));

  EXPECT_EQ(Render("temp2", {"PATNR", "NR"}),
            (std::vector<std::string>{"A2|P2", "A9|", "A1|P1"}));
  const platform::DbfFile ti = OpenTable("ti");
  ASSERT_EQ(ti.record_count(), 2u);
  // The deleted flags are cleared in "ti" on disk, not just skipped in memory.
  EXPECT_FALSE(ti.Deleted(1));
  EXPECT_FALSE(ti.Deleted(2));
  // The deleted patent still counts in the first window.
  EXPECT_EQ(PlaceTable(1990), (std::vector<std::string>{"Koeln, DE|1|1.00|1|v1"}));
  EXPECT_EQ(PlaceTable(1991), (std::vector<std::string>{"Bonn, DE|1|1.00|1|v1"}));
}

TEST_F(ProgramTest, EmptyPatentTableStartsNoWindow) {
  // With no patent, every address's NR is blanked.
  WriteInputs({}, {{"A1", "Bonn", "", "DE", "DE", "OLD1"},
                   {"A2", "Koeln", "", "DE", "DE", "OLD2"}});
  RunResult run = RunOk("1");
  EXPECT_TRUE(run.windows.empty());
  EXPECT_EQ(Render("temp2", {"NR"}), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(FilesMatching("wrd.*").empty());
  EXPECT_TRUE(FilesMatching("pa[tj][0-9]+\\.txt").empty());
  // The index files are still written even though no window is formed.
  EXPECT_TRUE(Exists("patnr.idx"));
  EXPECT_TRUE(Exists("patnr2.idx"));
  EXPECT_TRUE(Exists("fyear.idx"));
}

// ---------------------------------------------------------------------------
// The place table of a window.

TEST_F(ProgramTest, PlaceLabelsStandInKeyOrder) {
  // The address comments name the rule each case tests. Record order follows the place key, not
  // the label: " Paris" leads because a blank byte sorts before letters, and "Boston, US" (blank
  // state) comes before "Boston MA, US".
  WriteInputs(
      {Pat(1, 1990), Pat(2, 1990), Pat(3, 1990), Pat(4, 1990), Pat(5, 1990),
       Pat(6, 1990), Pat(7, 1990)},
      {Addr(1, "Boston", "MA", "US", "US"), Addr(1, "Munich", "BY", "DE", "DE"),
       Addr(2, "Boston", "", "US", "US"),
       Addr(3, "Munich", "", "DE", "DE"),  // same place as BY: state placeholder
       Addr(3, "Lyon", "", "FR", "FR"),
       Addr(4, " Paris", "", "FR", "FR"),  // leading blank kept
       Addr(4, "Albany", "NY", "US", "us"),  // lower-case code: not US
       Addr(5, "Albany", "NY", "US", "USA"),  // keeps its state: another key
       Addr(6, "", "", "FR", "FR"),  // no city: no place
       Addr(7, "Salem", " N", "US", "US")},  // state begins with a blank
      {{" Paris, FR", "48.857", "2.352"}});
  RunOk("1");

  // The two "Albany, US" records have different keys but one label. The counts of both Albany
  // patents land on the first record, and the second keeps zeros.
  EXPECT_EQ(PlaceTable(1990), (std::vector<std::string>{
                                  " Paris, FR|1|1.00|1|v1",
                                  "Albany, US|2|2.00|2|v2",
                                  "Albany, US|0|0.00|0|v3",
                                  "Boston, US|1|1.00|1|v4",
                                  "Boston MA, US|1|1.00|1|v5",
                                  "Lyon, FR|1|1.00|1|v6",
                                  "Munich, DE|2|2.00|2|v7",
                                  "Salem, US|1|1.00|1|v8",
                              }));
  // The second "Albany, US" takes the counts of the first in the attribute
  // table, so three of eight places share the top count.
  EXPECT_EQ(Column("geotemp", "PERCENTILE"),
            (std::vector<double>{0, 62.5, 62.5, 0, 0, 0, 62.5, 0}));
  // Only " Paris, FR" has coordinates, so the overlay has one waypoint. The leading blank is
  // dropped from the waypoint name but kept after "N = 1;". Its percentile is 0, so it is in class
  // bottom-50%.
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader,
                        "W,48.857,2.352,Paris; FR,N = 1; Paris; FR bottom-50%,blue,0.69,,"}));
}

struct CountCase {
  const char* name;
  friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
  // Decimals of FWORDCOUNT in words.dbf; everything else keeps the default layout.
  int fwordcount_decimals;
  std::vector<std::string> places;
};

class ProgramCountTest : public ProgramTest,
                         public ::testing::WithParamInterface<CountCase> {};

TEST_P(ProgramCountTest, PatentRunsAndPatentCounts) {
  // This patent record carries the nr P6 as well, so the Dublin address below belongs to two
  // patent records. That gives Dublin a patent count of 2 but one patent run.
  WritePatents({Pat(1, 1990), Pat(2, 1990), Pat(3, 1990), Pat(4, 1990),
                Pat(5, 1990), Pat(6, 1990), {"A7", "P6", 1990}});
  std::vector<Address> addresses = {
      // One patent at two places, ending one place and starting the next.
      Addr(1, "Aachen", "", "DE", "DE"), Addr(1, "Berlin", "", "DE", "DE"),
      // Two addresses of one patent at one place.
      Addr(2, "Berlin", "", "DE", "DE"), Addr(2, "Berlin", "", "DE", "DE")};
  for (int k = 3; k <= 5; ++k) {
    for (int i = 0; i < 3; ++i) addresses.push_back(Addr(k, "Cork", "", "IE", "IE"));
  }
  // Two patent records carry the nr of this address.
  addresses.push_back(Addr(6, "Dublin", "", "IE", "IE"));
  WriteAddresses(addresses);
  // WORD stays 40 wide; only the fractional count's decimals change between the cases.
  WriteWords(WordsFields(40, GetParam().fwordcount_decimals));
  WriteGeo({});
  RunOk("1");

  // The figures agree with each run of a patent's addresses crediting 1 over its address count to
  // the place where the run starts. Patent 1's two addresses give Aachen 0.50 and Berlin none;
  // patent 2's two addresses give Berlin 0.50.
  EXPECT_EQ(PlaceTable(1990), GetParam().places);
  // One row per patent record and one column per place; each cell counts that patent's addresses
  // at that place. Patent 2 has two Berlin addresses, so it reads 2. The seventh record's row
  // stays 0, since no address falls on row 7.
  EXPECT_EQ(NumberRows("matrix"), (std::vector<std::vector<double>>{
                                      {1, 1, 0, 0},
                                      {0, 2, 0, 0},
                                      {0, 0, 3, 0},
                                      {0, 0, 3, 0},
                                      {0, 0, 3, 0},
                                      {0, 0, 0, 1},
                                      {0, 0, 0, 0}}));
  // Each off-diagonal cell sums, over the occurrence rows, the product of the two places' cells:
  // Aachen–Berlin gets 1·1 from row 1. Cork's 3s have no partner, and the diagonal stays 0.
  EXPECT_EQ(NumberRows("coocc"), (std::vector<std::vector<double>>{
                                     {0, 1, 0, 0},
                                     {1, 0, 0, 0},
                                     {0, 0, 0, 0},
                                     {0, 0, 0, 0}}));
}

// Each added fraction is rounded to the field's decimals before it is added. With two decimals,
// Cork's three thirds make 0.33 × 3 = 0.99; with none, each third rounds to 0 and Cork stays 0,
// while Aachen's one half reads 1.
INSTANTIATE_TEST_SUITE_P(
    Decimals, ProgramCountTest,
    ::testing::Values(
        CountCase{"TwoDecimals", 2,
                  {"Aachen, DE|1|0.50|1|v1", "Berlin, DE|1|0.50|2|v2",
                   "Cork, IE|3|0.99|3|v3", "Dublin, IE|1|1.00|2|v4"}},
        CountCase{"NoDecimals", 0,
                  {"Aachen, DE|1|1|1|v1", "Berlin, DE|1|1|2|v2",
                   "Cork, IE|3|0|3|v3", "Dublin, IE|1|1|2|v4"}}),
    CaseName<CountCase>);

TEST_F(ProgramTest, CodeBeginningWithUsKeepsItsStateForTheOccurrencePass) {
  // The patent's Albany address (code USA) keeps its state: its place is
  // "Albany, US", labelled and counted by the country form, but the
  // occurrence pass gives it the state form, finds no place and passes it
  // over. Its run takes in Boston too, which gets no patent run. The
  // address without a patent, which would make the place "Albany NY, US",
  // belongs to no window.
  WriteInputs({Pat(1, 1990)},
              {{"ZZ", "Albany", "NY", "US", "US"},
               Addr(1, "Boston", "MA", "US", "US"),
               Addr(1, "Albany", "NY", "US", "USA")},
              {{"Albany NY, US", "42.653", "-73.757"},
               {"Boston MA, US", "42.36", "-71.059"}});
  RunOk("1");
  // The USA address is labelled by its country form, "Albany, US", which leads in key order.
  EXPECT_EQ(Labels("wrd1990"), (std::vector<std::string>{"Albany, US", "Boston MA, US"}));
  EXPECT_EQ(Column("wrd1990", "WORDCOUNT"), (std::vector<double>{1, 0}));
  EXPECT_EQ(Column("wrd1990", "FWORDCOUNT"), (std::vector<double>{0.5, 0}));
  EXPECT_EQ(Column("wrd1990", "PATCOUNT"), (std::vector<double>{1, 1}));
  // Only Boston's cell is set in patent 1's row; the Albany address, given its state form, finds
  // no place and adds nothing.
  EXPECT_EQ(NumberRows("matrix"), (std::vector<std::vector<double>>{{0, 1}}));
  // The geo label "Albany NY, US" does not match the place "Albany, US", so Albany has no
  // coordinates. Only Boston's waypoint is written, with no track.
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader,
                        "W,42.360,-71.059,Boston MA; US,N = 1;Boston MA; US "
                        "bottom-50%,blue,0.69,,"}));
  // Both places appear in the network, but with no shared cell the matrix is all zeros.
  EXPECT_EQ(ReadFile("paj1990.txt"),
            PrecededLines({"*Vertices 2", Vertex(1, "Albany, US", "0.69"),
                           Vertex(2, "Boston MA, US", "0.69"), "*Matrix ", "0 0 ",
                           "0 0 "}));
}

// As unsigned bytes, 0xC3 is above every ASCII byte, so the accented label sorts after "Zug". As
// signed chars it would be negative and come first.
TEST_F(ProgramTest, LabelsOrderByUnsignedBytes) {
  // "\xC3\x89vry" (Evry with an accent, in UTF-8) sorts after every ASCII
  // label, in the place table, the tracks and the network alike.
  const std::string evry = "\xC3\x89vry";
  WriteInputs({Pat(1, 1990)},
              {Addr(1, evry, "", "FR", "FR"), Addr(1, "Zug", "", "CH", "CH")},
              {{evry + ", FR", "48.629", "2.441"}, {"Zug, CH", "47.166", "8.516"}});
  RunOk("1");
  EXPECT_EQ(Labels("wrd1990"), (std::vector<std::string>{"Zug, CH", evry + ", FR"}));
  // Both places have N = 1, yet Zug is top-50% and Evry bottom-50%; the class follows the stored
  // percentile, not N. The track names use only the part of each label before its first comma.
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader,
                        "W,47.166,8.516,Zug; CH,N = 1;Zug; CH top-50%,cyan,0.69,,",
                        "W,48.629,2.441," + evry + "; FR,N = 1;" + evry +
                            "; FR bottom-50%,blue,0.69,,",
                        "", "T,47.166,8.516,Zug---" + evry + ",weight = 1,,,0.69,",
                        "T,48.629,2.441,Zug---" + evry + ",weight = 1,,,0.69,1"}));
}

TEST_F(ProgramTest, ConsecutiveWindowsWithScratchTablesOfOneSize) {
  // Both windows' "temp2a" have two records of one layout; the second
  // window's places must come from its own addresses and their order.
  WriteInputs({Pat(1, 1990), Pat(2, 1991)},
              {Addr(1, "Bonn", "", "DE", "DE"), Addr(1, "Aachen", "", "DE", "DE"),
               Addr(2, "Celle", "", "DE", "DE"), Addr(2, "Dachau", "", "DE", "DE")});
  // Answer "1": each patent year forms its own window.
  RunOk("1");
  // Each window's places come from its own addresses, sorted: Bonn and Aachen swap, while Celle
  // and Dachau keep their order.
  EXPECT_EQ(Labels("wrd1990"), (std::vector<std::string>{"Aachen, DE", "Bonn, DE"}));
  EXPECT_EQ(Labels("wrd1991"), (std::vector<std::string>{"Celle, DE", "Dachau, DE"}));
  EXPECT_EQ(Column("wrd1991", "PATCOUNT"), (std::vector<double>{1, 1}));
  // The occurrence table is 1991's: row 1 (the 1990 patent) is zero, and row 2 sets one cell for
  // each of Celle and Dachau.
  EXPECT_EQ(NumberRows("matrix"), (std::vector<std::vector<double>>{{0, 0}, {1, 1}}));
}

// ---------------------------------------------------------------------------
// Occurrence and co-occurrence tables, two windows in one run.

TEST_F(ProgramTest, TablesOfTheLastWindowStay) {
  WriteInputs({Pat(1, 1990), Pat(2, 1991), Pat(3, 1991)},
              {Addr(1, "Graz", "", "AT", "AT"), Addr(1, "Wien", "", "AT", "AT"),
               Addr(2, "Graz", "", "AT", "AT"), Addr(2, "Graz", "", "AT", "AT"),
               Addr(2, "Linz", "", "AT", "AT"), Addr(2, "Linz", "", "AT", "AT"),
               Addr(2, "Linz", "", "AT", "AT"), Addr(3, "Linz", "", "AT", "AT"),
               Addr(3, "Wien", "", "AT", "AT")},
              {{"Graz, AT", "47.071", "15.439"},
               {"Linz, AT", "48.306", "14.286"},
               {"Wien, AT", "48.208", "16.373"}});
  RunResult run = RunOk("1");
  EXPECT_EQ(run.windows, (std::vector<int>{1990, 1991}));

  // 1990: patent 1's run starts at Graz, giving 1 over its two addresses = 0.50. Wien gets no run
  // but still counts one patent.
  EXPECT_EQ(PlaceTable(1990), (std::vector<std::string>{"Graz, AT|1|0.50|1|v1",
                                                         "Wien, AT|0|0.00|1|v2"}));
  // Patent 2's run starts at Graz and goes on through its Linz addresses.
  EXPECT_EQ(PlaceTable(1991), (std::vector<std::string>{"Graz, AT|1|0.20|1|v1",
                                                         "Linz, AT|1|0.50|2|v2",
                                                         "Wien, AT|0|0.00|1|v3"}));

  // Both tables have one numeric column per place of the last window, named V1 to V3, six wide
  // with no decimals.
  for (const char* name : {"matrix", "coocc"}) {
    const platform::DbfFile table = OpenTable(name);
    ASSERT_EQ(table.fields().size(), 3u) << name;
    for (int f = 0; f < 3; ++f) {
      const Field& field = table.fields()[f];
      EXPECT_EQ(field.name, "V" + std::to_string(f + 1)) << name;
      EXPECT_EQ(field.type, 'N') << name;
      EXPECT_EQ(field.length, 6) << name;
      EXPECT_EQ(field.decimals, 0) << name;
    }
  }
  const platform::DbfFile matrix = OpenTable("matrix");
  ASSERT_EQ(matrix.record_count(), 3u);
  // Row 1 is the 1990 patent, outside window 1991; its cells are written as zeros rather than left
  // blank.
  EXPECT_EQ(Raw(matrix, 1, "V1"), "     0");  // a row outside the window
  EXPECT_EQ(NumberRows("matrix"),
            (std::vector<std::vector<double>>{{0, 0, 0}, {2, 3, 0}, {0, 1, 1}}));
  const platform::DbfFile coocc = OpenTable("coocc");
  ASSERT_EQ(coocc.record_count(), 3u);
  EXPECT_EQ(Raw(coocc, 1, "V1"), "     0");
  // Graz–Linz is 6: patent 2's 2 Graz addresses times its 3 Linz addresses. Linz–Wien is 1, from
  // patent 3.
  EXPECT_EQ(Raw(coocc, 1, "V2"), "     6");
  EXPECT_EQ(Raw(coocc, 1, "V3"), "     0");
  EXPECT_EQ(NumberRows("coocc"),
            (std::vector<std::vector<double>>{{0, 6, 0}, {6, 0, 1}, {0, 1, 0}}));

  // After a complete last window, the scratch table and the window address table are erased; the
  // prepared address table stays.
  EXPECT_FALSE(Exists("temp.dbf"));
  EXPECT_FALSE(Exists("temp2a.dbf"));
  EXPECT_TRUE(Exists("temp2.dbf"));

  const std::string first = EndedLines({
      kOverlayHeader,
      "W,47.071,15.439,Graz; AT,N = 1;Graz; AT top-50%,cyan,0.69,,",
      "W,48.208,16.373,Wien; AT,N = 1;Wien; AT bottom-50%,blue,0.69,,",
      "",
      "T,47.071,15.439,Graz---Wien,weight = 1,,,0.69,",
      "T,48.208,16.373,Graz---Wien,weight = 1,,,0.69,1",
  });
  // Class follows the percentile: Linz (0.50) is above Graz (0.20) and Wien (0). The weight of 6
  // gives the track size ln 7 = 1.95.
  const std::string last = EndedLines({
      kOverlayHeader,
      "W,47.071,15.439,Graz; AT,N = 1;Graz; AT bottom-50%,blue,0.69,,",
      "W,48.306,14.286,Linz; AT,N = 2;Linz; AT top-50%,cyan,1.10,,",
      "W,48.208,16.373,Wien; AT,N = 1;Wien; AT bottom-50%,blue,0.69,,",
      "",
      "T,47.071,15.439,Graz---Linz,weight = 6,,,1.95,",
      "T,48.306,14.286,Graz---Linz,weight = 6,,,1.95,1",
      "",
      "T,48.306,14.286,Linz---Wien,weight = 1,,,0.69,",
      "T,48.208,16.373,Linz---Wien,weight = 1,,,0.69,1",
  });
  EXPECT_EQ(ReadFile("pat1990.txt"), first);
  EXPECT_EQ(ReadFile("pat1991.txt"), last);
  // The scratch text keeps the last window's overlay, behind one extra leading line break.
  EXPECT_EQ(ReadFile("temp.txt"), "\n" + last);
  EXPECT_EQ(ReadFile("paj1991.txt"),
            PrecededLines({"*Vertices 3", Vertex(1, "Graz, AT", "0.69"),
                           Vertex(2, "Linz, AT", "1.10"), Vertex(3, "Wien, AT", "0.69"),
                           "*Matrix ", "0 6 0 ", "6 0 1 ", "0 1 0 "}));
}

TEST_F(ProgramTest, OccurrenceRowIsTheNumberAfterTheFirstCharacter) {
  // "P1" and "Q1" fall on row 1, "X003" on row 3; row 2 stays 0.
  WriteInputs({Pat(1, 1990), {"A2", "Q1", 1990}, {"A3", "X003", 1990}},
              {Addr(1, "Graz", "", "AT", "AT"), Addr(2, "Graz", "", "AT", "AT"),
               Addr(3, "Linz", "", "AT", "AT")});
  RunOk("1");
  // Patents 1 and 2 both fall on row 1, so Graz reads 2 there. Row 2 has no patent and stays 0,
  // and Linz from "X003" fills row 3.
  EXPECT_EQ(NumberRows("matrix"),
            (std::vector<std::vector<double>>{{2, 0}, {0, 0}, {0, 1}}));
  // No patent has addresses at both places, so every cell is 0.
  EXPECT_EQ(NumberRows("coocc"), (std::vector<std::vector<double>>{{0, 0}, {0, 0}}));
}

// ---------------------------------------------------------------------------
// Place attribute table, ranks, and the files that read it.

TEST_F(ProgramTest, PlaceAttributesAndRanks) {
  // Aix has three patents with one address each.
  std::vector<Address> addresses = {
      Addr(1, "Aix", "", "FR", "FR"), Addr(2, "Aix", "", "FR", "FR"),
      Addr(3, "Aix", "", "FR", "FR")};
  // Brest has three patents with two addresses each, giving fractional count 3 × 1/2 = 1.50.
  for (int k : {4, 5, 8}) {
    addresses.push_back(Addr(k, "Brest", "", "FR", "FR"));
    addresses.push_back(Addr(k, "Brest", "", "FR", "FR"));
  }
  // Caen and Dijon take one patent of two addresses each, added in alternation.
  for (int i = 0; i < 2; ++i) {
    addresses.push_back(Addr(6, "Caen", "", "FR", "FR"));
    addresses.push_back(Addr(7, "Dijon", "", "FR", "FR"));
  }
  std::vector<Patent> patents;
  for (int k = 1; k <= 8; ++k) patents.push_back(Pat(k, 1990));
  WriteInputs(patents, addresses,
              {{"Aix, FR", "43.529", "5.447"},
               {"Brest, FR", "48.390", "-4.486"},
               {"Dijon, FRANCE", "47.322", "5.041"}});
  RunOk("1");

  EXPECT_EQ(PlaceTable(1990), (std::vector<std::string>{
                                  "Aix, FR|3|3.00|3|v1", "Brest, FR|3|1.50|3|v2",
                                  "Caen, FR|1|0.50|1|v3", "Dijon, FR|1|0.50|1|v4"}));

  const platform::DbfFile geo = OpenTable("geo");
  const platform::DbfFile geotemp = OpenTable("geotemp");
  // The attribute table "geotemp" takes geo's layout field for field.
  ASSERT_EQ(geotemp.fields().size(), geo.fields().size());
  for (size_t f = 0; f < geo.fields().size(); ++f) {
    const Field& want = geo.fields()[f];
    const Field& got = geotemp.fields()[f];
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.length, want.length);
    EXPECT_EQ(got.decimals, want.decimals);
  }
  // Dijon takes the coordinates of the longer label "Dijon, FRANCE".
  EXPECT_EQ(Render("geotemp", {"WORD", "LATIT", "LONGIT", "WORDCOUNT", "PATCOUNT",
                               "IWORDC", "PERCENTILE", "IPERC"}),
            (std::vector<std::string>{
                "Aix, FR|43.529|5.447|3.00|3|3|75.00|50.00",
                "Brest, FR|48.390|-4.486|1.50|3|3|50.00|50.00",
                "Caen, FR|0.000|0.000|0.50|1|1|0.00|0.00",
                "Dijon, FR|47.322|5.041|0.50|1|1|0.00|0.00"}));

  // Caen has no coordinates (0.000 in geotemp) and gets no waypoint. Aix's rank of 75 puts it in
  // top-25%, and Brest's 50 in top-50%.
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader,
                        "W,43.529,5.447,Aix; FR,N = 3;Aix; FR top-25%,orange,1.39,,",
                        "W,48.390,-4.486,Brest; FR,N = 3;Brest; FR top-50%,cyan,1.39,,",
                        "W,47.322,5.041,Dijon; FR,N = 1;Dijon; FR bottom-50%,blue,0.69,,"}));
  // The network lists all four places, Caen included, with an all-zero matrix since no patent
  // spans two places.
  EXPECT_EQ(ReadFile("paj1990.txt"),
            PrecededLines({"*Vertices 4", Vertex(1, "Aix, FR", "1.39"),
                           Vertex(2, "Brest, FR", "1.39"), Vertex(3, "Caen, FR", "0.69"),
                           Vertex(4, "Dijon, FR", "0.69"), "*Matrix ", "0 0 0 0 ",
                           "0 0 0 0 ", "0 0 0 0 ", "0 0 0 0 "}));
}

TEST_F(ProgramTest, RanksUseTheCountsAsStoredInTheAttributeTable) {
  // Fractional counts 1.5 and 2 both become 2 in a "geo" wordcount without
  // decimals, so the two places tie.
  WritePatents({Pat(1, 1990), Pat(2, 1990), Pat(3, 1990), Pat(4, 1990)});
  WriteAddresses({Addr(1, "Xanten", "", "DE", "DE"), Addr(2, "Xanten", "", "DE", "DE"),
                  Addr(2, "Xanten", "", "DE", "DE"), Addr(3, "Ypern", "", "BE", "BE"),
                  Addr(4, "Ypern", "", "BE", "BE")});
  WriteWords();
  Fields geo = GeoFields();
  // geo's WORDCOUNT field loses its decimals, so Xanten's 1.5 is stored as 2 and ties Ypern.
  geo[3].decimals = 0;
  WriteGeo({}, geo);
  RunOk("1");
  EXPECT_EQ(PlaceTable(1990), (std::vector<std::string>{"Xanten, DE|2|1.50|2|v1",
                                                         "Ypern, BE|2|2.00|2|v2"}));
  // Ranks are computed from the stored values: neither place has a lower count, so both are 0.
  EXPECT_EQ(Render("geotemp", {"WORD", "WORDCOUNT", "PERCENTILE"}),
            (std::vector<std::string>{"Xanten, DE|2|0.00", "Ypern, BE|2|0.00"}));
}

struct RankCase {
  const char* name;
  friend void PrintTo(const RankCase& c, std::ostream* os) { *os << c.name; }
  int percentile_decimals;
  std::vector<double> ranks;
};

class ProgramRankTest : public ProgramTest,
                        public ::testing::WithParamInterface<RankCase> {};

TEST_P(ProgramRankTest, RanksOfThreePlacesAreRoundedWhenStored) {
  // Fractional counts 1, 2 and 3: ranks 0, 100/3 and 200/3.
  std::vector<Patent> patents;
  std::vector<Address> addresses;
  int k = 0;
  for (const char* city : {"Aarau", "Basel", "Chur"}) {
    // 'A', 'B' and 'C' give 1, 2 and 3 patents, so the fractional counts are 1, 2 and 3.
    for (int n = 0; n < (city[0] - 'A' + 1); ++n) {
      patents.push_back(Pat(++k, 1990));
      addresses.push_back(Addr(k, city, "", "CH", "CH"));
    }
  }
  WritePatents(patents);
  WriteAddresses(addresses);
  WriteWords();
  // The last argument sets the decimals of PERCENTILE, as the expected ranks show.
  WriteGeo({}, GeoFields(10, 3, GetParam().percentile_decimals));
  RunOk("1");
  // 100 × 1/3 = 33.333… is stored as 33.33 or 33, and 100 × 2/3 as 66.67 or 67.
  EXPECT_EQ(Column("geotemp", "PERCENTILE"), GetParam().ranks);
}

INSTANTIATE_TEST_SUITE_P(
    Decimals, ProgramRankTest,
    ::testing::Values(RankCase{"TwoDecimals", 2, {0, 33.33, 66.67}},
                      RankCase{"NoDecimals", 0, {0, 33, 67}}),
    CaseName<RankCase>);

TEST_F(ProgramTest, SecondRunOverTheSameDirectoryGivesTheSameFiles) {
  WriteInputs({Pat(1, 1990), Pat(2, 1991), Pat(3, 1991)},
              {Addr(1, "Boston", "MA", "US", "US"), Addr(1, "Munich", "", "DE", "DE"),
               Addr(2, "Munich", "", "DE", "DE"), Addr(2, "Lyon", "", "FR", "FR"),
               Addr(3, "Munich", "", "DE", "DE"), Addr(3, "Lyon", "", "FR", "FR")},
              {{"Boston MA, US", "42.36", "-71.059"},
               {"Lyon, FR", "45.764", "4.836"},
               {"Munich, DE", "48.137", "11.576"}});
  RunOk("2");
  const std::vector<std::string> files = {"pat1990.txt", "paj1990.txt", "wrd1990.dbf",
                                          "temp2.dbf", "matrix.dbf", "coocc.dbf",
                                          "geotemp.dbf"};
  // The bytes of a file, without the date of last update of a table.
  auto contents = [](const std::string& file) {
    // The header's last-update date would differ between runs, so it is left out of the
    // comparison.
    return file.ends_with(".dbf") ? WithoutDate(ReadFile(file)) : ReadFile(file);
  };
  std::map<std::string, std::string> first;
  for (const std::string& file : files) first[file] = contents(file);
  RunResult again = RunOk("2");
  // With length 2, the only window is 1990, covering 1990 and 1991.
  EXPECT_EQ(again.windows, (std::vector<int>{1990}));
  for (const std::string& file : files) EXPECT_EQ(contents(file), first[file]) << file;
}

// ---------------------------------------------------------------------------
// The map-overlay file.

TEST_F(ProgramTest, OverlayLyonWaypoint) {
  // Lyon's twelve patents against 39 places of one patent each: 39 of 40
  // shown places lie below it, a rank of 97.5.
  std::vector<Patent> patents;
  std::vector<Address> addresses;
  int k = 0;
  for (int i = 1; i <= 39; ++i) {
    patents.push_back(Pat(++k, 1990));
    char city[8];
    // Places C01 to C39 each have one patent and sort before "LYON", so Lyon is record 40.
    std::snprintf(city, sizeof city, "C%02d", i);
    addresses.push_back(Addr(k, city, "", "FR", "FR"));
  }
  for (int i = 0; i < 12; ++i) {
    patents.push_back(Pat(++k, 1990));
    addresses.push_back(Addr(k, "LYON", "", "FR", "FR"));
  }
  WritePatents(patents);
  WriteAddresses(addresses);
  WriteWords();
  // The geo coordinate fields have two decimals, so the waypoint prints "45.76" and "4.84".
  WriteGeo({{"LYON, FR", "45.76", "4.84"}}, GeoFields(8, 2));
  RunOk("1");

  const platform::DbfFile geotemp = OpenTable("geotemp");
  ASSERT_EQ(geotemp.record_count(), 40u);
  // 100 × 39 / 40 = 97.5, which lies at or above 95 and below 99, so the class is top-5%.
  EXPECT_EQ(Number(geotemp, 40, "PERCENTILE"), 97.5);
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader,
                        "W,45.76,4.84,LYON; FR,N = 12;LYON; FR top-5%,fuchsia,2.56,,"}));
}

TEST_F(ProgramTest, OverlayDelftLeidenTrack) {
  WriteInputs({Pat(1, 1990), Pat(2, 1990), Pat(3, 1990)},
              {Addr(1, "Delft", "", "Netherlands", "NL"),
               Addr(1, "Leiden", "", "Netherlands", "NL"),
               Addr(2, "Delft", "", "Netherlands", "NL"),
               Addr(2, "Leiden", "", "Netherlands", "NL"),
               Addr(3, "Delft", "", "Netherlands", "NL"),
               Addr(3, "Leiden", "", "Netherlands", "NL")},
              {{"Delft, Netherlands", "52.012", "4.359"},
               {"Leiden, Netherlands", "52.160", "4.497"}});
  // All three patents have an address at both places, so the track weight is 3 and the size is ln
  // 4 = 1.39.
  RunOk("1");
  EXPECT_EQ(
      ReadFile("pat1990.txt"),
      EndedLines({kOverlayHeader,
                  "W,52.012,4.359,Delft; Netherlands,N = 3;Delft; Netherlands "
                  "bottom-50%,blue,1.39,,",
                  "W,52.160,4.497,Leiden; Netherlands,N = 3;Leiden; Netherlands "
                  "bottom-50%,blue,1.39,,",
                  "", "T,52.012,4.359,Delft---Leiden,weight = 3,,,1.39,",
                  "T,52.160,4.497,Delft---Leiden,weight = 3,,,1.39,1"}));
  EXPECT_EQ(ReadFile("paj1990.txt"),
            PrecededLines({"*Vertices 2", Vertex(1, "Delft, Netherlands", "1.39"),
                           Vertex(2, "Leiden, Netherlands", "1.39"), "*Matrix ",
                           "0 3 ", "3 0 "}));
}

TEST_F(ProgramTest, OverlayWithoutLocatedPlacesIsHeaderOnly) {
  WriteInputs({Pat(1, 1990)},
              {Addr(1, "Graz", "", "AT", "AT"), Addr(1, "Linz", "", "AT", "AT")},
              {{"Wien, AT", "48.208", "16.373"}});
  RunOk("1");
  std::string overlay = ReadFile("pat1990.txt");
  // An overlay with no located place holds only the header line and its line break.
  EXPECT_EQ(overlay.size(), 58u);
  EXPECT_EQ(overlay, EndedLines({kOverlayHeader}));
  // The network file keeps places without coordinates.
  EXPECT_EQ(ReadFile("paj1990.txt"),
            PrecededLines({"*Vertices 2", Vertex(1, "Graz, AT", "0.69"),
                           Vertex(2, "Linz, AT", "0.69"), "*Matrix ", "0 1 ", "1 0 "}));
}

TEST_F(ProgramTest, OverlayClassBoundaries) {
  // 100 places in six levels of patent counts; a place's rank is the number
  // of places on lower levels: 0, 50, 75, 90, 95 and 99.
  auto level = [](int i) {
    // Level n starts at index 0, 50, 75, 90, 95 and 99 in turn. So a place's rank, the number of
    // places on lower levels, equals its level's first index.
    return i < 50 ? 1 : i < 75 ? 2 : i < 90 ? 3 : i < 95 ? 4 : i < 99 ? 5 : 6;
  };
  std::vector<Patent> patents;
  std::vector<Address> addresses;
  std::vector<GeoPlace> geo;
  std::vector<double> ranks;
  const std::map<int, double> rank_of_level = {{1, 0},  {2, 50}, {3, 75},
                                               {4, 90}, {5, 95}, {6, 99}};
  int k = 0;
  for (int i = 0; i < 100; ++i) {
    char city[8];
    std::snprintf(city, sizeof city, "C%03d", i);
    for (int n = 0; n < level(i); ++n) {
      patents.push_back(Pat(++k, 1990));
      addresses.push_back(Addr(k, city, "", "FR", "FR"));
    }
    // Only the first place of each level gets coordinates, so the overlay shows one waypoint per
    // class.
    if (i == 0 || i == 50 || i == 75 || i == 90 || i == 95 || i == 99) {
      // The latitude is the index, so each waypoint's latitude equals its rank.
      geo.push_back({std::string(city) + ", FR", std::to_string(i), "1"});
    }
    ranks.push_back(rank_of_level.at(level(i)));
  }
  WriteInputs(patents, addresses, geo);
  RunOk("1");

  EXPECT_EQ(Column("geotemp", "PERCENTILE"), ranks);
  // The class boundaries are at ranks 50, 75, 90, 95 and 99; each boundary rank falls in the
  // higher class.
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader,
                        "W,0.000,1.000,C000; FR,N = 1;C000; FR bottom-50%,blue,0.69,,",
                        "W,50.000,1.000,C050; FR,N = 2;C050; FR top-50%,cyan,1.10,,",
                        "W,75.000,1.000,C075; FR,N = 3;C075; FR top-25%,orange,1.39,,",
                        "W,90.000,1.000,C090; FR,N = 4;C090; FR top-10%,pink,1.61,,",
                        "W,95.000,1.000,C095; FR,N = 5;C095; FR top-5%,fuchsia,1.79,,",
                        "W,99.000,1.000,C099; FR,N = 6;C099; FR top-1%,red,1.95,,"}));
}

struct TopClassCase {
  const char* name;
  friend void PrintTo(const TopClassCase& c, std::ostream* os) { *os << c.name; }
  int percentile_decimals;
  double rank;
  std::string line;
};

class ProgramTopClassTest : public ProgramTest,
                            public ::testing::WithParamInterface<TopClassCase> {};

TEST_P(ProgramTopClassTest, NinetyNinePlaces) {
  // 98 places of one patent and one of two: the top rank is 9800/99.
  std::vector<Patent> patents;
  std::vector<Address> addresses;
  int k = 0;
  for (int i = 0; i < 99; ++i) {
    char city[8];
    std::snprintf(city, sizeof city, "D%03d", i);
    // D098, the last place, has two patents and all the others one, so 98 of 99 places lie below
    // it.
    for (int n = 0; n < (i == 98 ? 2 : 1); ++n) {
      patents.push_back(Pat(++k, 1990));
      addresses.push_back(Addr(k, city, "", "FR", "FR"));
    }
  }
  WritePatents(patents);
  WriteAddresses(addresses);
  WriteWords();
  WriteGeo({{"D098, FR", "1", "2"}}, GeoFields(10, 3, GetParam().percentile_decimals));
  RunOk("1");

  const platform::DbfFile geotemp = OpenTable("geotemp");
  ASSERT_EQ(geotemp.record_count(), 99u);
  // 100 × 98 / 99 = 98.9898…: with two decimals it is stored as 98.99, which is top-5%; with none
  // it rounds to 99, which is top-1%. The class is read from the stored rank.
  EXPECT_EQ(Number(geotemp, 99, "PERCENTILE"), GetParam().rank);
  EXPECT_EQ(ReadFile("pat1990.txt"), EndedLines({kOverlayHeader, GetParam().line}));
}

INSTANTIATE_TEST_SUITE_P(
    Decimals, ProgramTopClassTest,
    ::testing::Values(
        TopClassCase{"TwoDecimals", 2, 98.99,
                     "W,1.000,2.000,D098; FR,N = 2;D098; FR top-5%,fuchsia,1.10,,"},
        TopClassCase{"NoDecimals", 0, 99,
                     "W,1.000,2.000,D098; FR,N = 2;D098; FR top-1%,red,1.10,,"}),
    CaseName<TopClassCase>);

TEST_F(ProgramTest, OverlayLabelWithEmptyFirstPart) {
  // With a country field two wide, an address in IL without a city is the
  // place ", IL"; its first part is empty.
  WritePatents({Pat(1, 1990)});
  // Temp2Fields' first argument makes the country field two wide here.
  WriteAddresses({Addr(1, "", "", "IL", "IL"), Addr(1, "Haifa", "", "IL", "IL")},
                 Temp2Fields(2, kCcWidth));
  WriteWords();
  WriteGeo({{", IL", "31", "35"}, {"Haifa, IL", "32.794", "34.989"}});
  RunOk("1");

  // ", IL" leads because ',' sorts before 'H'. Patent 1's run starts there, giving 1 over two
  // addresses = 0.50.
  EXPECT_EQ(PlaceTable(1990), (std::vector<std::string>{", IL|1|0.50|1|v1",
                                                         "Haifa, IL|0|0.00|1|v2"}));
  // In the track names the empty first part leaves "---Haifa".
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader, "W,31.000,35.000,; IL,N = 1;; IL top-50%,cyan,0.69,,",
                        "W,32.794,34.989,Haifa; IL,N = 1;Haifa; IL bottom-50%,blue,0.69,,",
                        "", "T,31.000,35.000,---Haifa,weight = 1,,,0.69,",
                        "T,32.794,34.989,---Haifa,weight = 1,,,0.69,1"}));
}

TEST_F(ProgramTest, OverlayLabelsCutToTheWordField) {
  // "Delft, NL" and "Leiden, NL" stored in six characters: "Delft," and
  // "Leiden", neither with ", " in it.
  std::vector<Patent> patents;
  std::vector<Address> addresses;
  for (int k = 1; k <= 3; ++k) {
    patents.push_back(Pat(k, 1990));
    addresses.push_back(Addr(k, "Delft", "", "NL", "NL"));
    addresses.push_back(Addr(k, "Leiden", "", "NL", "NL"));
  }
  WritePatents(patents);
  WriteAddresses(addresses);
  // WORD is six wide, so both labels are cut when stored.
  WriteWords(WordsFields(6));
  WriteGeo({{"Delft, NL", "52.012", "4.359"}, {"Leiden, NL", "52.160", "4.497"}});
  RunOk("1");

  EXPECT_EQ(PlaceTable(1990),
            (std::vector<std::string>{"Delft,|3|3.00|3|v1", "Leiden|3|3.00|3|v2"}));
  // In waypoint names each comma becomes a semicolon. A label without ", " gives an empty track
  // name, hence "---".
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader, "W,52.012,4.359,Delft;,N = 3;Delft; bottom-50%,blue,1.39,,",
                        "W,52.160,4.497,Leiden,N = 3;Leiden bottom-50%,blue,1.39,,", "",
                        "T,52.012,4.359,---,weight = 3,,,1.39,",
                        "T,52.160,4.497,---,weight = 3,,,1.39,1"}));
  EXPECT_EQ(ReadFile("paj1990.txt"),
            PrecededLines({"*Vertices 2", Vertex(1, "Delft,", "1.39"),
                           Vertex(2, "Leiden", "1.39"), "*Matrix ", "0 3 ", "3 0 "}));
}

TEST_F(ProgramTest, OverlayDuplicatedLabelWritesTracksTwice) {
  // A blank country code gets the state placeholder, so the two Springfield
  // addresses are two keys with one label.
  WriteInputs({Pat(1, 1990), Pat(2, 1990)},
              {Addr(1, "Springfield", "", "US", "US"), Addr(1, "Toledo", "OH", "US", "US"),
               Addr(2, "Springfield", "", "US", ""), Addr(2, "Toledo", "OH", "US", "US")},
              {{"Springfield, US", "39.799", "-89.644"},
               {"Toledo OH, US", "41.654", "-83.537"}});
  RunOk("1");

  // Both addresses' counts go to the first Springfield record; the second keeps zeros.
  EXPECT_EQ(PlaceTable(1990), (std::vector<std::string>{"Springfield, US|2|2.00|2|v1",
                                                         "Springfield, US|0|0.00|0|v2",
                                                         "Toledo OH, US|2|2.00|2|v3"}));
  const std::string springfield =
      "W,39.799,-89.644,Springfield; US,N = 2;Springfield; US bottom-50%,blue,1.10,,";
  const std::string track1 =
      "T,39.799,-89.644,Springfield---Toledo OH,weight = 2,,,1.10,";
  const std::string track2 =
      "T,41.654,-83.537,Springfield---Toledo OH,weight = 2,,,1.10,1";
  // The waypoint and both tracks of Springfield are written once for each record with that label,
  // and the second copy repeats the first's N and size.
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader, springfield, springfield,
                        "W,41.654,-83.537,Toledo OH; US,N = 2;Toledo OH; US "
                        "bottom-50%,blue,1.10,,",
                        "", track1, track2, "", track1, track2}));
  // The network keeps both vertices, but only the first Springfield column holds the shared
  // patents.
  EXPECT_EQ(ReadFile("paj1990.txt"),
            PrecededLines({"*Vertices 3", Vertex(1, "Springfield, US", "1.10"),
                           Vertex(2, "Springfield, US", "1.10"),
                           Vertex(3, "Toledo OH, US", "1.10"), "*Matrix ", "0 0 2 ",
                           "0 0 0 ", "2 0 0 "}));
}

TEST_F(ProgramTest, OverlayLabelWithCommas) {
  WriteInputs({Pat(1, 1990)},
              {Addr(1, "Washington, D.C.", "", "US", "US"),
               Addr(1, "Baltimore", "MD", "US", "US")},
              {{"Baltimore MD, US", "39.29", "-76.612"},
               {"Washington, D.C., US", "38.907", "-77.037"}});
  RunOk("1");
  // Each comma in a waypoint name becomes a semicolon. The track name takes the text before the
  // label's first comma, so it is just "Washington".
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader,
                        "W,39.290,-76.612,Baltimore MD; US,N = 1;Baltimore MD; US "
                        "top-50%,cyan,0.69,,",
                        "W,38.907,-77.037,Washington; D.C.; US,N = 1;Washington; D.C.; US "
                        "bottom-50%,blue,0.69,,",
                        "", "T,39.290,-76.612,Baltimore MD---Washington,weight = 1,,,0.69,",
                        "T,38.907,-77.037,Baltimore MD---Washington,weight = 1,,,0.69,1"}));
  // The network file keeps the commas.
  EXPECT_EQ(ReadFile("paj1990.txt"),
            PrecededLines({"*Vertices 2", Vertex(1, "Baltimore MD, US", "0.69"),
                           Vertex(2, "Washington, D.C., US", "0.69"), "*Matrix ",
                           "0 1 ", "1 0 "}));
}

TEST_F(ProgramTest, OverlaySecondPlaceWithoutCoordinates) {
  // One patent at three places; the middle one in label order is not in
  // "geo": only its own pairs are left out.
  WriteInputs({Pat(1, 1990)},
              {Addr(1, "Aarau", "", "CH", "CH"), Addr(1, "Bern", "", "CH", "CH"),
               Addr(1, "Chur", "", "CH", "CH")},
              {{"Aarau, CH", "47.39", "8.045"}, {"Chur, CH", "46.85", "9.53"}});
  RunOk("1");
  // Bern sits between the two in label order and is missing from geo: only Aarau and Chur have
  // waypoints, and the one track joins them.
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader, "W,47.390,8.045,Aarau; CH,N = 1;Aarau; CH top-50%,cyan,0.69,,",
                        "W,46.850,9.530,Chur; CH,N = 1;Chur; CH bottom-50%,blue,0.69,,", "",
                        "T,47.390,8.045,Aarau---Chur,weight = 1,,,0.69,",
                        "T,46.850,9.530,Aarau---Chur,weight = 1,,,0.69,1"}));
}

TEST_F(ProgramTest, OverlayDropsEndOfFileBytes) {
  // A 0x1A byte inside the city name.
  const std::string label = std::string("Ka\x1a") + "ln, DE";
  WriteInputs({Pat(1, 1990)}, {Addr(1, std::string("Ka\x1a") + "ln", "", "DE", "DE")},
              {{label, "50.938", "6.96"}});
  RunOk("1");
  // The overlay drops the 0x1A byte from both the name and the description.
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader,
                        "W,50.938,6.960,Kaln; DE,N = 1;Kaln; DE bottom-50%,blue,0.69,,"}));
  // The network file keeps the label with its 0x1A byte.
  EXPECT_EQ(ReadFile("paj1990.txt"),
            PrecededLines({"*Vertices 1", Vertex(1, label, "0.69"), "*Matrix ", "0 "}));
}

TEST_F(ProgramTest, OverlayTrackAtLatitudeZero) {
  // Latitude 0 with a longitude is a place with coordinates, in both lines.
  WriteInputs({Pat(1, 1990)},
              {Addr(1, "Quito", "", "EC", "EC"), Addr(1, "Macapa", "", "BR", "BR")},
              {{"Quito, EC", "0", "-78.467"}, {"Macapa, BR", "0.035", "0"}});
  RunOk("1");
  // Macapa's longitude 0 and Quito's latitude 0 still count as located, since in each case the
  // other coordinate is nonzero. Compare Essen at 0 and 0 in the warning cases.
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader,
                        "W,0.035,0.000,Macapa; BR,N = 1;Macapa; BR top-50%,cyan,0.69,,",
                        "W,0.000,-78.467,Quito; EC,N = 1;Quito; EC bottom-50%,blue,0.69,,",
                        "", "T,0.035,0.000,Macapa---Quito,weight = 1,,,0.69,",
                        "T,0.000,-78.467,Macapa---Quito,weight = 1,,,0.69,1"}));
}

struct BlockCase {
  const char* name;
  friend void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }
  int city_length;
  // A blank placed at byte 200 of a 237-byte city moves the block edge onto it.
  int blank_at;             // position of a blank in the city, or -1
  size_t scratch_size;      // bytes of "temp.txt"
};

class ProgramBlockTest : public ProgramTest,
                         public ::testing::WithParamInterface<BlockCase> {};

TEST_P(ProgramBlockTest, OverlayCopiesEveryByteOnce) {
  std::string city(static_cast<size_t>(GetParam().city_length), 'y');
  if (GetParam().blank_at >= 0) city[static_cast<size_t>(GetParam().blank_at)] = ' ';
  const std::string label = city + ", FR";
  Fields addresses = Temp2Fields(20, kCcWidth);
  // The city field, geo's WORD and words' WORD are all 254 wide, so the long label is never cut.
  addresses[2].length = 254;
  Fields geo = GeoFields();
  geo[0].length = 254;
  WritePatents({Pat(1, 1990)});
  WriteAddresses({Addr(1, city, "", "FR", "FR")}, addresses);
  WriteWords(WordsFields(254));
  WriteGeo({{label, "1", "2"}}, geo);
  RunOk("1");

  const std::string scratch = ReadFile("temp.txt");
  // The scratch sizes are 522, 524 and 586 bytes for cities of 205, 206 and 237 bytes.
  ASSERT_EQ(scratch.size(), GetParam().scratch_size);
  // The first block of 512 bytes after the head of 10 ends at byte 521.
  if (GetParam().blank_at >= 0) {
    EXPECT_EQ(scratch[521], ' ');
  }
  const std::string name = city + "; FR";
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader, "W,1.000,2.000," + name + ",N = 1;" + name +
                                     " bottom-50%,blue,0.69,,"}));
  // Whatever the block edges, the scratch text equals the overlay behind one line break, so no
  // byte is doubled or lost at a block edge.
  EXPECT_EQ(scratch, "\n" + ReadFile("pat1990.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ProgramBlockTest,
    ::testing::Values(BlockCase{"OneFullBlock", 205, -1, 522},
                      BlockCase{"OneByteMore", 206, -1, 524},
                      BlockCase{"BlankEndsTheBlock", 237, 200, 586}),
    CaseName<BlockCase>);

// ---------------------------------------------------------------------------
// The network file, with the overlay of the same window.

struct NetworkCase {
  const char* name;
  friend void PrintTo(const NetworkCase& c, std::ostream* os) { *os << c.name; }
  // Geo rows for this case; the places and patents are the same in both cases.
  std::vector<GeoPlace> geo;
  // The expected overlay lines, header included.
  std::vector<std::string> overlay;
};

class ProgramNetworkTest : public ProgramTest,
                           public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(ProgramNetworkTest, BostonMunichLyon) {
  // Labels stand in key order: Boston MA, US; Lyon, FR; Munich, DE.
  WriteInputs({Pat(1, 1990), Pat(2, 1990), Pat(3, 1990)},
              {Addr(1, "Boston", "MA", "US", "US"), Addr(1, "Munich", "", "DE", "DE"),
               Addr(2, "Munich", "", "DE", "DE"), Addr(2, "Lyon", "", "FR", "FR"),
               Addr(3, "Munich", "", "DE", "DE"), Addr(3, "Lyon", "", "FR", "FR")},
              GetParam().geo);
  RunOk("1");
  // The matrix entries are the shared patents: Boston–Munich 1 and Lyon–Munich 2. The vertex sizes
  // follow the patent counts 1, 2 and 3. The network is the same whether or not Lyon has
  // coordinates.
  EXPECT_EQ(ReadFile("paj1990.txt"),
            PrecededLines({"*Vertices 3", Vertex(1, "Boston MA, US", "0.69"),
                           Vertex(2, "Lyon, FR", "1.10"), Vertex(3, "Munich, DE", "1.39"),
                           "*Matrix ", "0 0 1 ", "0 0 2 ", "1 2 0 "}));
  EXPECT_EQ(ReadFile("pat1990.txt"), EndedLines(GetParam().overlay));
}

const char kBostonWaypoint[] =
    "W,42.360,-71.059,Boston MA; US,N = 1;Boston MA; US bottom-50%,blue,0.69,,";
const char kMunichWaypoint[] =
    "W,48.137,11.576,Munich; DE,N = 3;Munich; DE top-50%,cyan,1.39,,";

// Without coordinates for Lyon, its waypoint and its track to Munich drop out of the overlay, but
// not out of the network.
INSTANTIATE_TEST_SUITE_P(
    Coordinates, ProgramNetworkTest,
    ::testing::Values(
        NetworkCase{"AllLocated",
                    {{"Boston MA, US", "42.36", "-71.059"},
                     {"Lyon, FR", "45.764", "4.836"},
                     {"Munich, DE", "48.137", "11.576"}},
                    {kOverlayHeader, kBostonWaypoint,
                     "W,45.764,4.836,Lyon; FR,N = 2;Lyon; FR bottom-50%,blue,1.10,,",
                     kMunichWaypoint, "",
                     "T,42.360,-71.059,Boston MA---Munich,weight = 1,,,0.69,",
                     "T,48.137,11.576,Boston MA---Munich,weight = 1,,,0.69,1", "",
                     "T,45.764,4.836,Lyon---Munich,weight = 2,,,1.10,",
                     "T,48.137,11.576,Lyon---Munich,weight = 2,,,1.10,1"}},
        NetworkCase{"LyonUnlocated",
                    {{"Boston MA, US", "42.36", "-71.059"},
                     {"Munich, DE", "48.137", "11.576"}},
                    {kOverlayHeader, kBostonWaypoint, kMunichWaypoint, "",
                     "T,42.360,-71.059,Boston MA---Munich,weight = 1,,,0.69,",
                     "T,48.137,11.576,Boston MA---Munich,weight = 1,,,0.69,1"}}),
    CaseName<NetworkCase>);

TEST_F(ProgramTest, NetworkOfOnePlace) {
  WriteInputs({Pat(1, 1990), Pat(2, 1990)}, {Addr(1, "Graz", "", "AT", "AT")},
              {{"Graz, AT", "47.071", "15.439"}});
  RunOk("1");
  // The network file ends with "0 " and no final line break.
  EXPECT_EQ(ReadFile("paj1990.txt"), "\n*Vertices 1\n" + Vertex(1, "Graz, AT", "0.69") +
                                         "\n*Matrix \n0 ");
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader,
                        "W,47.071,15.439,Graz; AT,N = 1;Graz; AT bottom-50%,blue,0.69,,"}));
  // Patent 2 has no address, so its row stays 0.
  EXPECT_EQ(NumberRows("matrix"), (std::vector<std::vector<double>>{{1}, {0}}));
  const platform::DbfFile coocc = OpenTable("coocc");
  ASSERT_EQ(coocc.record_count(), 1u);
  EXPECT_EQ(Raw(coocc, 1, "V1"), "     0");
}

// ---------------------------------------------------------------------------
// The code page of the tables made from an input table's structure.

void SetCodePage(const std::string& path, unsigned char code_page) {
  // Byte 29 of a dBASE table header is its language driver (code page) byte.
  std::string bytes = ReadFile(path);
  bytes[29] = static_cast<char>(code_page);
  testing_support::WriteFile(path, bytes);
}

unsigned char CodePage(const std::string& path) {
  return static_cast<unsigned char>(ReadFile(path).at(29));
}

struct CodePageCase {
  const char* name;
  friend void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }
  unsigned char words, geo, temp2;
};

class ProgramCodePageTest : public ProgramTest,
                            public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(ProgramCodePageTest, OutputsKeepTheCodePageOfTheirSource) {
  // 1990 is complete; 1991 has no place, so its window address table stays.
  WriteInputs({Pat(1, 1990), Pat(2, 1991)},
              {Addr(1, "Graz", "", "AT", "AT"), Addr(2, "", "", "AT", "AT")},
              {{"Graz, AT", "47.071", "15.439"}});
  SetCodePage("words.dbf", GetParam().words);
  SetCodePage("geo.dbf", GetParam().geo);
  SetCodePage("temp2.dbf", GetParam().temp2);
  RunOk("1");
  // Each place table takes words.dbf's byte, geotemp takes geo.dbf's, and the address tables take
  // temp2.dbf's. The occurrence tables, built without a source, get 0.
  EXPECT_EQ(CodePage("wrd1990.dbf"), GetParam().words);
  EXPECT_EQ(CodePage("wrd1991.dbf"), GetParam().words);
  EXPECT_EQ(CodePage("geotemp.dbf"), GetParam().geo);
  EXPECT_EQ(CodePage("temp2a.dbf"), GetParam().temp2);
  EXPECT_EQ(CodePage("temp2.dbf"), GetParam().temp2);
  EXPECT_EQ(CodePage("matrix.dbf"), 0);
  EXPECT_EQ(CodePage("coocc.dbf"), 0);
}

// No code page, Windows ANSI as GDAL marks it (0x57), and as dBASE does
// (0x03), each source with its own.
INSTANTIATE_TEST_SUITE_P(
    Sources, ProgramCodePageTest,
    ::testing::Values(CodePageCase{"WordsAnsi", 0x57, 0x03, 0x00},
                      CodePageCase{"GeoAnsi", 0x03, 0x57, 0x00},
                      CodePageCase{"AddressesAnsi", 0x00, 0x03, 0x57}),
    CaseName<CodePageCase>);

// ---------------------------------------------------------------------------
// One warning at the end of a run for the places left off the maps.

struct CoordinatesCase {
  const char* name;
  friend void PrintTo(const CoordinatesCase& c, std::ostream* os) { *os << c.name; }
  // Per window from 1990 on: the cities (in Germany) of its patents.
  std::vector<std::vector<std::string>> windows;
  std::vector<GeoPlace> geo;
  std::string err;
};

class ProgramCoordinatesTest : public ProgramTest,
                               public ::testing::WithParamInterface<CoordinatesCase> {};

TEST_P(ProgramCoordinatesTest, PlacesWithoutCoordinatesAreCountedOverTheRun) {
  std::vector<Patent> patents;
  std::vector<Address> addresses;
  for (size_t w = 0; w < GetParam().windows.size(); ++w) {
    for (const std::string& city : GetParam().windows[w]) {
      const int k = static_cast<int>(patents.size()) + 1;
      // The w-th list of cities is for 1990 + w; answer "1" makes each a window of its own.
      patents.push_back(Pat(k, 1990 + static_cast<int>(w)));
      addresses.push_back(Addr(k, city, "", "DE", "DE"));
    }
  }
  WriteInputs(patents, addresses, GetParam().geo);
  const RunResult run = RunOk("1");
  EXPECT_EQ(run.err, GetParam().err);
}

// The warning counts distinct places over all windows and names at most three, then "…". The names
// go in window order, then place order within a window. Coordinates of 0 and 0 count as none.
INSTANTIATE_TEST_SUITE_P(
    Warnings, ProgramCoordinatesTest,
    ::testing::Values(
        CoordinatesCase{"EveryPlaceLocated",
                        {{"Aachen", "Bonn"}},
                        {{"Aachen, DE", "50.776", "6.084"}, {"Bonn, DE", "50.737", "7.098"}},
                        ""},
        CoordinatesCase{"OnePlace",
                        {{"Aachen", "Bonn"}},
                        {{"Aachen, DE", "50.776", "6.084"}},
                        "atlasrun: warning: 1 place has no coordinates in geo.dbf and is left "
                        "off the maps: 'Bonn, DE'\n"},
        CoordinatesCase{"ThreeListedWhole",
                        {{"Celle", "Aachen", "Bonn"}},
                        {},
                        "atlasrun: warning: 3 places have no coordinates in geo.dbf and are "
                        "left off the maps: 'Aachen, DE', 'Bonn, DE', 'Celle, DE'\n"},
        // Window order, then place order; Bonn once; Essen at 0 and 0.
        CoordinatesCase{"FirstThreeMet",
                        {{"Koeln", "Bonn"}, {"Bonn", "Aachen"}, {"Essen", "Dresden"}},
                        {{"Dresden, DE", "51.050", "13.738"}, {"Essen, DE", "0", "0"}},
                        "atlasrun: warning: 4 places have no coordinates in geo.dbf and are "
                        "left off the maps: 'Bonn, DE', 'Koeln, DE', 'Aachen, DE', ...\n"}),
    CaseName<CoordinatesCase>);

// ---------------------------------------------------------------------------
// Errors end the run with a message naming what is wrong.

struct ErrorCase {
  const char* name;
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
  // Each case builds its own broken directory before the run.
  std::function<void()> write_inputs;
  std::vector<std::string> messages;  // patterns expected in standard error
};

class ProgramErrorTest : public ProgramTest,
                         public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ProgramErrorTest, ReportsAndStops) {
  GetParam().write_inputs();
  RunResult run = Run("1");
  EXPECT_NE(run.exit_code, 0);
  for (const std::string& message : GetParam().messages) {
    // The patterns are matched without regard to case.
    EXPECT_TRUE(std::regex_search(run.err, std::regex(message, std::regex::icase)))
        << "expected /" << message << "/ in: " << run.err;
  }
}

// Writes every input except the patent table: addresses for patents 1 and 2, words and an empty
// geo.
void WriteTwoPatents() {
  ProgramTest::WriteAddresses(
      {Addr(1, "Graz", "", "AT", "AT"), Addr(2, "Linz", "", "AT", "AT")});
  ProgramTest::WriteWords();
  ProgramTest::WriteGeo({});
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ProgramErrorTest,
    ::testing::Values(
        ErrorCase{"MissingPatentTable", [] { WriteTwoPatents(); }, {"\\bti\\b"}},
        ErrorCase{"PatentTableWithoutYear",
                  [] {
                    WriteTable("ti", {F("PATNR", 'C', 10), F("NR", 'C', 8)},
                               {{"A1", "P1"}, {"A2", "P2"}});
                    WriteTwoPatents();
                  },
                  {"\\bti\\b", "\\bfyear\\b"}},
        ErrorCase{"MissingTemplate",
                  [] {
                    ProgramTest::WritePatents({Pat(1, 1990), Pat(2, 1990)});
                    WriteTwoPatents();
                    std::remove("words.dbf");
                  },
                  {"\\bwords\\b"}},
        ErrorCase{"MissingGeocodes",
                  [] {
                    ProgramTest::WritePatents({Pat(1, 1990), Pat(2, 1990)});
                    WriteTwoPatents();
                    std::remove("geo.dbf");
                  },
                  {"\\bgeo\\b"}},
        ErrorCase{"NrBeyondThePatentTable",
                  [] {
                    ProgramTest::WritePatents(
                        {Pat(1, 1990), Pat(2, 1990), {"A3", "P999", 1990}});
                    ProgramTest::WriteAddresses(
                        {Addr(1, "Graz", "", "AT", "AT"), Addr(3, "Linz", "", "AT", "AT")});
                    ProgramTest::WriteWords();
                    ProgramTest::WriteGeo({});
                  },
                  {"attempt to replace FIELD on EOF"}}),
    CaseName<ErrorCase>);

TEST_F(ProgramTest, AddressWithoutPatentBelongsToNoWindow) {
  // Its nr becomes blank; it adds no place, no count and no cell, and the
  // run says once how many such addresses it left out.
  WriteInputs({Pat(1, 1990), Pat(2, 1991)},
              {Addr(1, "Graz", "", "AT", "AT"), {"ZZ", "Wien", "", "AT", "AT", "P1"},
               {"ZY", "Linz", "", "AT", "AT"}, Addr(2, "Graz", "", "AT", "AT")},
              {{"Graz, AT", "47.071", "15.439"}});
  RunResult run = Run("1");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Both addresses without a patent are counted in a single warning.
  EXPECT_EQ(run.err,
            "atlasrun: warning: 2 addresses of temp2.dbf have a patnr that no patent "
            "of ti.dbf has; left out of every window\n");
  // Their NR is blanked, and only A1 and A2 keep a patent.
  EXPECT_EQ(Render("temp2", {"PATNR", "NR"}),
            (std::vector<std::string>{"A1|P1", "ZZ|", "ZY|", "A2|P2"}));
  EXPECT_EQ(PlaceTable(1990), (std::vector<std::string>{"Graz, AT|1|1.00|1|v1"}));
  EXPECT_EQ(PlaceTable(1991), (std::vector<std::string>{"Graz, AT|1|1.00|1|v1"}));
  // Occurrence rows are 1991's: Graz on row 2, row 1 zero.
  EXPECT_EQ(NumberRows("matrix"), (std::vector<std::vector<double>>{{0}, {1}}));
}

// ---------------------------------------------------------------------------
// How a run ends when a window cannot be completed.

TEST_F(ProgramTest, FailingWindowStopsTheRunAfterTheWindowsBefore) {
  // One-digit place counts: 1990's nine patents at Graz fit, 1991's ten do
  // not.
  std::vector<Patent> patents;
  std::vector<Address> addresses;
  for (int k = 1; k <= 19; ++k) {
    patents.push_back(Pat(k, k <= 9 ? 1990 : 1991));
    addresses.push_back(Addr(k, "Graz", "", "AT", "AT"));
  }
  WritePatents(patents);
  WriteAddresses(addresses);
  Fields words = WordsFields();
  // WORDCOUNT is one wide: 9 runs fit, but 10 need a width of 2.
  words[1].length = 1;
  WriteWords(words);
  WriteGeo({{"Graz, AT", "47.071", "15.439"}});
  RunResult run = Run("1");
  EXPECT_EQ(run.exit_code, 1);
  // 1991 is listed because it was started, even though it failed.
  EXPECT_EQ(run.windows, (std::vector<int>{1990, 1991}));
  EXPECT_EQ(run.err,
            "atlasrun: error: words.dbf: field WORDCOUNT (1) is too narrow for 10, the "
            "number of patent runs at place 'Graz, AT'; it needs a width of 2 (window 1991)\n");
  EXPECT_EQ(FilesMatching("(wrd|pat|paj)[0-9]+\\.(dbf|txt)"),
            (std::set<std::string>{"wrd1990.dbf", "pat1990.txt", "paj1990.txt"}));
  // 1990's files stay as written before the failure.
  EXPECT_EQ(PlaceTable(1990), (std::vector<std::string>{"Graz, AT|9|9.00|9|v1"}));
  // The tables that only the last window leaves are not written.
  EXPECT_TRUE(FilesMatching("matrix\\.dbf|coocc\\.dbf|geotemp\\.dbf|temp\\.txt").empty());
}

TEST_F(ProgramTest, FailingWindowSaysItsWarningsBeforeItsError) {
  // 1990, not the last window, cuts a label and then has ten patents at
  // Graz for a one-digit count; 1991 would be fine.
  std::vector<Patent> patents;
  std::vector<Address> addresses;
  for (int k = 1; k <= 12; ++k) {
    patents.push_back(Pat(k, k <= 11 ? 1990 : 1991));
    addresses.push_back(Addr(k, k == 1 ? "Regensburg" : "Graz", "", "DE", "DE"));
  }
  WritePatents(patents);
  WriteAddresses(addresses);
  // WORD is twelve wide, so "Regensburg, DE" (14 bytes) is cut with a warning before the count
  // fails.
  Fields words = WordsFields(12);
  words[1].length = 1;
  WriteWords(words);
  WriteGeo({{"Graz, DE", "47.071", "15.439"}, {"Regensburg, DE", "49.013", "12.102"}});
  RunResult run = Run("1");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.windows, (std::vector<int>{1990}));
  EXPECT_EQ(run.err,
            "atlasrun: warning: words.dbf: field WORD (12) is too narrow for 'Regensburg, "
            "DE'; it is cut to 12 characters\n"
            "atlasrun: error: words.dbf: field WORDCOUNT (1) is too narrow for 10, the "
            "number of patent runs at place 'Graz, DE'; it needs a width of 2 (window 1990)\n");
  // The failure is in the first window, so no window file remains.
  EXPECT_TRUE(FilesMatching("(wrd|pat|paj)[0-9]+\\.(dbf|txt)").empty());
}

// A field too narrow for a count names the count of the window that needs
// the most room (the first of equals in place order), what it is, its
// place and the width it needs; the fields are looked at in the order the
// run stores them.
struct NarrowCase {
  const char* name;
  friend void PrintTo(const NarrowCase& c, std::ostream* os) { *os << c.name; }
  // Per city (in Germany): its patents of 1990, each with `addresses`
  // addresses there.
  std::vector<std::pair<std::string, int>> cities;
  int addresses;
  std::function<void(Fields& words, Fields& geo)> narrow;
  std::string message;
};

class ProgramNarrowFieldTest : public ProgramTest,
                               public ::testing::WithParamInterface<NarrowCase> {};

TEST_P(ProgramNarrowFieldTest, NamesTheValueThatNeedsTheMostRoom) {
  std::vector<Patent> patents;
  std::vector<Address> addresses;
  for (const auto& [city, count] : GetParam().cities) {
    for (int i = 0; i < count; ++i) {
      const int k = static_cast<int>(patents.size()) + 1;
      patents.push_back(Pat(k, 1990));
      for (int a = 0; a < GetParam().addresses; ++a) {
        addresses.push_back(Addr(k, city, "", "DE", "DE"));
      }
    }
  }
  WritePatents(patents);
  WriteAddresses(addresses);
  Fields words = WordsFields(), geo = GeoFields();
  // The case edits the two layouts before they are written. Words' fields 1, 2 and 3 are
  // WORDCOUNT, FWORDCOUNT and PATCOUNT; geo's field 3 is WORDCOUNT and field 6 is PERCENTILE, as
  // the messages name them.
  GetParam().narrow(words, geo);
  WriteWords(words);
  WriteGeo({}, geo);
  RunResult run = Run("1");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "atlasrun: error: " + GetParam().message + "\n");
  EXPECT_FALSE(Exists("wrd1990.dbf"));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ProgramNarrowFieldTest,
    ::testing::Values(
        // Bonn's tenth patent overflows first, but Bonn reaches 14; Celle's
        // 12 needs no more room. Both counts are too wide; the runs come
        // first.
        NarrowCase{"PatentRuns",
                   {{"Aachen", 5}, {"Bonn", 14}, {"Celle", 12}},
                   1,
                   [](Fields& words, Fields&) { words[1].length = words[3].length = 1; },
                   "words.dbf: field WORDCOUNT (1) is too narrow for 14, the number of patent "
                   "runs at place 'Bonn, DE'; it needs a width of 2 (window 1990)"},
        // 31 thirds, each rounded when added: 0.33 times 31.
        NarrowCase{"FractionalCount",
                   {{"Aachen", 31}},
                   3,
                   [](Fields& words, Fields&) { words[2].length = 4; },
                   "words.dbf: field FWORDCOUNT (4,2) is too narrow for 10.23, the fractional "
                   "count at place 'Aachen, DE'; it needs a width of 5 with 2 decimals "
                   "(window 1990)"},
        NarrowCase{"PatentCount",
                   {{"Aachen", 3}, {"Bonn", 10}},
                   1,
                   [](Fields& words, Fields&) { words[3] = F("PATCOUNT", 'N', 3, 1); },
                   "words.dbf: field PATCOUNT (3,1) is too narrow for 10.0, the patent count at "
                   "place 'Bonn, DE'; it needs a width of 4 with 1 decimal (window 1990)"},
        // The place table's wordcount, carried into "geotemp" by name, is
        // stored there before the fractional count replaces it.
        NarrowCase{"CarriedIntoTheAttributeTable",
                   {{"Aachen", 10}},
                   2,
                   [](Fields&, Fields& geo) { geo[3].length = 4; },
                   "geo.dbf: field WORDCOUNT (4,2) is too narrow for 10.00, the place table's "
                   "wordcount at place 'Aachen, DE'; it needs a width of 5 with 2 decimals "
                   "(window 1990)"},
        // Ranks 0, 33.33 and 66.67: the last two need as much room, and
        // Bonn comes first.
        NarrowCase{"PercentileRank",
                   {{"Aachen", 1}, {"Bonn", 2}, {"Celle", 3}},
                   1,
                   [](Fields&, Fields& geo) { geo[6].length = 4; },
                   "geo.dbf: field PERCENTILE (4,2) is too narrow for 33.33, the percentile rank "
                   "by fractional count at place 'Bonn, DE'; it needs a width of 5 with 2 "
                   "decimals (window 1990)"}),
    CaseName<NarrowCase>);

TEST_F(ProgramTest, WindowWithMorePlacesThanColumnsKeepsOnlyItsPlaceTable) {
  // 1990 has three places, 1991 one more than a table can have columns.
  std::vector<Patent> patents = {Pat(1, 1990)};
  std::vector<Address> addresses = {Addr(1, "Graz", "", "AT", "AT"),
                                    Addr(1, "Linz", "", "AT", "AT"),
                                    Addr(1, "Wien", "", "AT", "AT")};
  patents.push_back(Pat(2, 1991));
  // The loop runs from 0 through kMaxFields, which gives kMaxFields + 1 places: one more than a
  // table's columns.
  for (int city = 0; city <= platform::kMaxFields; ++city) {
    addresses.push_back(Addr(2, "C" + std::to_string(city), "", "FR", "FR"));
  }
  WriteInputs(patents, addresses, {{"Graz, AT", "47.071", "15.439"}});
  RunResult run = Run("1");
  // This ending gives exit code 2, not the 1 of a failed count.
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_EQ(run.windows, (std::vector<int>{1990, 1991}));
  // Only the places of complete windows count as left off the maps.
  EXPECT_EQ(run.err,
            "atlasrun: warning: window 1991 has 2047 places, more than the 2046 columns a "
            "table can hold; no occurrence, overlay or network file for this window\n"
            "atlasrun: warning: 2 places have no coordinates in geo.dbf and are left off "
            "the maps: 'Linz, AT', 'Wien, AT'\n");
  EXPECT_EQ(FilesMatching("(wrd|pat|paj)[0-9]+\\.(dbf|txt)"),
            (std::set<std::string>{"wrd1990.dbf", "pat1990.txt", "paj1990.txt",
                                   "wrd1991.dbf"}));
  const platform::DbfFile places = OpenTable("wrd1991");
  ASSERT_EQ(places.record_count(), 2047u);
  // The place table is complete up to the last place, v2047.
  EXPECT_EQ(Text(places, 2047, "VARNAME"), "v2047");
  EXPECT_EQ(Number(places, 2047, "PATCOUNT"), 1);
  // The occurrence and co-occurrence tables are 1990's, the window address
  // table 1991's, the scratch text gone.
  EXPECT_EQ(NumberRows("matrix"), (std::vector<std::vector<double>>{{1, 1, 1}, {0, 0, 0}}));
  EXPECT_EQ(OpenTable("coocc").record_count(), 3u);
  // The attribute table is also 1990's, with its three places.
  EXPECT_EQ(OpenTable("geotemp").record_count(), 3u);
  EXPECT_EQ(OpenTable("temp2a").record_count(), 2047u);
  EXPECT_FALSE(Exists("temp.txt"));
}

struct NoWindowCase {
  const char* name;
  std::vector<Patent> patents;
  std::string message;
  friend void PrintTo(const NoWindowCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramNoWindowTest : public ProgramTest,
                            public ::testing::WithParamInterface<NoWindowCase> {};

TEST_P(ProgramNoWindowTest, SaysWhyAndEndsWell) {
  WriteInputs(GetParam().patents, {});
  // A five-year window, which neither patent list can fill.
  RunResult run = RunOk("5");
  EXPECT_TRUE(run.windows.empty());
  EXPECT_EQ(run.err, "atlasrun: warning: " + GetParam().message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ProgramNoWindowTest,
    ::testing::Values(
        NoWindowCase{"WindowLongerThanTheYears",
                     {Pat(1, 1990), Pat(2, 1993)},
                     "a window of 5 years does not fit the years 1990 to 1993 of ti.dbf: "
                     "there is no window"},
        NoWindowCase{"NoPatent", {}, "ti.dbf holds no patent: there is no window"}),
    CaseName<NoWindowCase>);

// ---------------------------------------------------------------------------
// Files that earlier runs left.

TEST_F(ProgramTest, ScratchFilesOfEarlierRunsAreErasedOrReplaced) {
  WriteInputs({Pat(1, 1990)}, {Addr(1, "Bonn", "", "DE", "DE")},
              {{"Bonn, DE", "50.737", "7.098"}});
  WriteTable("temp9", {F("X", 'C', 1)}, {{"x"}});
  WriteTable("tempest", {F("X", 'C', 1)}, {{"x"}});
  for (const char* name : {"nr.ntx", "wftemp.txt", "wftem.a", "pat1990.txt",
                           "paj1990.txt", "temp.txt"}) {
    // Stale files with names the run uses; the run must erase or replace them all.
    std::ofstream(name) << "left over from an earlier run";
  }
  // A text with a scratch-like name is not a table and is left alone.
  std::ofstream("temp9.txt") << "not a table";
  RunOk("1");
  for (const char* gone : {"nr.ntx", "wftemp.txt", "wftem.a", "temp9.dbf",
                           "tempest.dbf", "temp.dbf", "temp2a.dbf"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
  EXPECT_TRUE(Exists("temp2.dbf"));
  // Only tables are erased here: "temp9.dbf" and "tempest.dbf" go, the text "temp9.txt" stays.
  EXPECT_TRUE(Exists("temp9.txt"));
  const std::string overlay = EndedLines(
      {kOverlayHeader, "W,50.737,7.098,Bonn; DE,N = 1;Bonn; DE bottom-50%,blue,0.69,,"});
  EXPECT_EQ(ReadFile("pat1990.txt"), overlay);
  EXPECT_EQ(ReadFile("temp.txt"), "\n" + overlay);
  EXPECT_EQ(ReadFile("paj1990.txt"),
            PrecededLines({"*Vertices 1", Vertex(1, "Bonn, DE", "0.69"), "*Matrix ", "0 "}));
}

// Every file a run writes is one of the names it checks against the input
// tables before it starts (so that no output can replace an input): with a
// complete last window, and with a last window without places, which
// leaves its address table.
TEST_F(ProgramTest, RunWritesOnlyTheNamesItChecksAgainstItsInputs) {
  for (const bool last_window_empty : {false, true}) {
    SCOPED_TRACE(last_window_empty ? "last window without places" : "last window complete");
    // Clears the directory so that files from the first pass do not count in the second.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      std::filesystem::remove(entry.path());
    }
    WriteInputs({Pat(1, 1990), Pat(2, 1991)},
                {Addr(1, "Bonn", "", "DE", "DE"), Addr(1, "Graz", "", "AT", "AT"),
                 Addr(2, last_window_empty ? "" : "Bonn", "", "DE", "DE")},
                {{"Bonn, DE", "50.737", "7.098"}, {"Graz, AT", "47.071", "15.439"}});
    RunOk("1");
    EXPECT_EQ(Exists("temp2a.dbf"), last_window_empty);
    // Reopens the inputs the run used, to get the names it checks.
    app::InputTables tables = app::OpenInputTables();
    std::set<std::string> allowed;
    for (const std::string& name : app::InputPaths(tables)) allowed.insert(name);
    // Window length 1, the same as the answer given to the run.
    for (const std::string& name : app::OutputNames(app::Prepare(tables, 1))) {
      allowed.insert(name);
    }
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      // Each file found must be either an input or a name the run checks.
      EXPECT_EQ(allowed.count(name), 1u) << name << " is not among the names checked";
    }
  }
}

}  // namespace
}  // namespace atlas_test
