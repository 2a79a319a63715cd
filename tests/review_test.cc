// Whole-program runs on the less travelled roads: a last window without
// places, scratch files left by earlier runs, a window length of 0, a
// country code that begins with "US", ranks rounded when stored, label order
// by byte value, years with decimals, consecutive windows with scratch
// tables of one size, and the dialogue as written to a pipe.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fixture.h"

namespace atlas_test {
namespace {

std::vector<std::string> Labels(const std::string& table_name) {
  const platform::DbfFile table = ProgramTest::OpenTable(table_name);
  std::vector<std::string> labels;
  for (uint32_t r = 1; r <= table.record_count(); ++r) {
    labels.push_back(ProgramTest::Text(table, r, "WORD"));
  }
  return labels;
}

using ReviewTest = ProgramTest;

TEST_F(ReviewTest, LastWindowWithoutPlacesKeepsItsScratchTable) {
  // 1991's only address has no city: its window stops after the places,
  // before the clean-up that would erase "temp2a", and after erasing the
  // scratch text.
  WriteInputs({Pat(1, 1990), Pat(2, 1991)},
              {Addr(1, "Bonn", "", "DE", "DE"), Addr(2, "", "", "FR", "FR")},
              {{"Bonn, DE", "50.737", "7.098"}});
  RunResult run = RunOk("1");
  EXPECT_EQ(run.windows, (std::vector<int>{1990, 1991}));
  EXPECT_TRUE(Exists("temp2a.dbf"));
  EXPECT_EQ(OpenTable("temp2a").record_count(), 1u);
  EXPECT_FALSE(Exists("temp.txt"));
  EXPECT_FALSE(Exists("temp.dbf"));
  EXPECT_EQ(OpenTable("wrd1991").record_count(), 0u);
  EXPECT_EQ(FilesMatching("pa[tj][0-9]+\\.txt"),
            (std::set<std::string>{"pat1990.txt", "paj1990.txt"}));
  for (const char* table : {"matrix", "coocc"}) {
    EXPECT_EQ(OpenTable(table).fields().size(), 1u) << table;
  }
  EXPECT_EQ(Labels("geotemp"), (std::vector<std::string>{"Bonn, DE"}));
}

TEST_F(ReviewTest, ScratchFilesOfEarlierRunsAreErasedOrReplaced) {
  WriteInputs({Pat(1, 1990)}, {Addr(1, "Bonn", "", "DE", "DE")},
              {{"Bonn, DE", "50.737", "7.098"}});
  WriteTable("temp9", {F("X", 'C', 1)}, {{"x"}});
  WriteTable("tempest", {F("X", 'C', 1)}, {{"x"}});
  for (const char* name : {"nr.ntx", "wftemp.txt", "wftem.a", "pat1990.txt",
                           "paj1990.txt", "temp.txt"}) {
    std::ofstream(name) << "left over from an earlier run";
  }
  std::ofstream("temp9.txt") << "not a table";
  RunOk("1");
  for (const char* gone : {"nr.ntx", "wftemp.txt", "wftem.a", "temp9.dbf",
                           "tempest.dbf", "temp.dbf", "temp2a.dbf"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
  EXPECT_TRUE(Exists("temp2.dbf"));
  EXPECT_TRUE(Exists("temp9.txt"));
  const std::string overlay = EndedLines(
      {kOverlayHeader, "W,50.737,7.098,Bonn; DE,N = 1;Bonn; DE bottom-50%,blue,0.69,,"});
  EXPECT_EQ(ReadFile("pat1990.txt"), overlay);
  EXPECT_EQ(ReadFile("temp.txt"), "\n" + overlay);
  EXPECT_EQ(ReadFile("paj1990.txt"),
            PrecededLines({"*Vertices 1", Vertex(1, "Bonn, DE", "0.69"), "*Matrix ", "0 "}));
}

TEST_F(ReviewTest, ZeroWindowLengthGivesEmptyWindows) {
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
  EXPECT_EQ(OpenTable("temp2a").record_count(), 0u);
  EXPECT_FALSE(Exists("matrix.dbf"));
}

TEST_F(ReviewTest, CodeBeginningWithUsKeepsItsStateForTheOccurrencePass) {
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
  EXPECT_EQ(Labels("wrd1990"), (std::vector<std::string>{"Albany, US", "Boston MA, US"}));
  EXPECT_EQ(Column("wrd1990", "WORDCOUNT"), (std::vector<double>{1, 0}));
  EXPECT_EQ(Column("wrd1990", "FWORDCOUNT"), (std::vector<double>{0.5, 0}));
  EXPECT_EQ(Column("wrd1990", "PATCOUNT"), (std::vector<double>{1, 1}));
  EXPECT_EQ(NumberRows("matrix"), (std::vector<std::vector<double>>{{0, 1}}));
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader,
                        "W,42.360,-71.059,Boston MA; US,N = 1;Boston MA; US "
                        "bottom-50%,blue,0.69,,"}));
  EXPECT_EQ(ReadFile("paj1990.txt"),
            PrecededLines({"*Vertices 2", Vertex(1, "Albany, US", "0.69"),
                           Vertex(2, "Boston MA, US", "0.69"), "*Matrix ", "0 0 ",
                           "0 0 "}));
}

struct ThirdsCase {
  const char* name;
  friend void PrintTo(const ThirdsCase& c, std::ostream* os) { *os << c.name; }
  int percentile_decimals;
  std::vector<double> ranks;
};

class ReviewThirdsTest : public ProgramTest,
                         public ::testing::WithParamInterface<ThirdsCase> {};

TEST_P(ReviewThirdsTest, RanksOfThreePlacesAreRoundedWhenStored) {
  // Fractional counts 1, 2 and 3: ranks 0, 100/3 and 200/3.
  std::vector<Patent> patents;
  std::vector<Address> addresses;
  int k = 0;
  for (const char* city : {"Aarau", "Basel", "Chur"}) {
    for (int n = 0; n < (city[0] - 'A' + 1); ++n) {
      patents.push_back(Pat(++k, 1990));
      addresses.push_back(Addr(k, city, "", "CH", "CH"));
    }
  }
  WritePatents(patents);
  WriteAddresses(addresses);
  WriteWords();
  WriteGeo({}, GeoFields(10, 3, GetParam().percentile_decimals));
  RunOk("1");
  EXPECT_EQ(Column("geotemp", "PERCENTILE"), GetParam().ranks);
}

INSTANTIATE_TEST_SUITE_P(
    Decimals, ReviewThirdsTest,
    ::testing::Values(ThirdsCase{"TwoDecimals", 2, {0, 33.33, 66.67}},
                      ThirdsCase{"NoDecimals", 0, {0, 33, 67}}),
    [](const auto& info_) { return std::string(info_.param.name); });

TEST_F(ReviewTest, TrackAtLatitudeZero) {
  // Latitude 0 with a longitude is a place with coordinates, in both lines.
  WriteInputs({Pat(1, 1990)},
              {Addr(1, "Quito", "", "EC", "EC"), Addr(1, "Macapa", "", "BR", "BR")},
              {{"Quito, EC", "0", "-78.467"}, {"Macapa, BR", "0.035", "0"}});
  RunOk("1");
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader,
                        "W,0.035,0.000,Macapa; BR,N = 1;Macapa; BR top-50%,cyan,0.69,,",
                        "W,0.000,-78.467,Quito; EC,N = 1;Quito; EC bottom-50%,blue,0.69,,",
                        "", "T,0.035,0.000,Macapa---Quito,weight = 1,,,0.69,",
                        "T,0.000,-78.467,Macapa---Quito,weight = 1,,,0.69,1"}));
}

TEST_F(ReviewTest, LabelsOrderByUnsignedBytes) {
  // "\xC3\x89vry" (Evry with an accent, in UTF-8) sorts after every ASCII
  // label, in the place table, the tracks and the network alike.
  const std::string evry = "\xC3\x89vry";
  WriteInputs({Pat(1, 1990)},
              {Addr(1, evry, "", "FR", "FR"), Addr(1, "Zug", "", "CH", "CH")},
              {{evry + ", FR", "48.629", "2.441"}, {"Zug, CH", "47.166", "8.516"}});
  RunOk("1");
  EXPECT_EQ(Labels("wrd1990"), (std::vector<std::string>{"Zug, CH", evry + ", FR"}));
  EXPECT_EQ(ReadFile("pat1990.txt"),
            EndedLines({kOverlayHeader,
                        "W,47.166,8.516,Zug; CH,N = 1;Zug; CH top-50%,cyan,0.69,,",
                        "W,48.629,2.441," + evry + "; FR,N = 1;" + evry +
                            "; FR bottom-50%,blue,0.69,,",
                        "", "T,47.166,8.516,Zug---" + evry + ",weight = 1,,,0.69,",
                        "T,48.629,2.441,Zug---" + evry + ",weight = 1,,,0.69,1"}));
}

TEST_F(ReviewTest, YearWithDecimalsNamesTheWindowFiles) {
  // The text of a year is the field's value at its own width and decimals.
  Fields ti = TiFields();
  ti[2] = F("FYEAR", 'N', 6, 1);
  WritePatents({Pat(1, 1990)}, ti);
  WriteAddresses({Addr(1, "Bonn", "", "DE", "DE")});
  WriteWords();
  WriteGeo({});
  RunResult run = RunOk("1");
  EXPECT_NE(run.out.find("\nCurrently processing at year: 1990.0"), std::string::npos)
      << run.out;
  EXPECT_TRUE(Exists("wrd1990.0.dbf"));
  EXPECT_EQ(ReadFile("pat1990.0.txt"), EndedLines({kOverlayHeader}));
  EXPECT_EQ(ReadFile("paj1990.0.txt"),
            PrecededLines({"*Vertices 1", Vertex(1, "Bonn, DE", "0.69"), "*Matrix ", "0 "}));
}

TEST_F(ReviewTest, ConsecutiveWindowsWithScratchTablesOfOneSize) {
  // Both windows' "temp2a" have two records of one layout; the second
  // window's places must come from its own addresses and their order.
  WriteInputs({Pat(1, 1990), Pat(2, 1991)},
              {Addr(1, "Bonn", "", "DE", "DE"), Addr(1, "Aachen", "", "DE", "DE"),
               Addr(2, "Celle", "", "DE", "DE"), Addr(2, "Dachau", "", "DE", "DE")});
  RunOk("1");
  EXPECT_EQ(Labels("wrd1990"), (std::vector<std::string>{"Aachen, DE", "Bonn, DE"}));
  EXPECT_EQ(Labels("wrd1991"), (std::vector<std::string>{"Celle, DE", "Dachau, DE"}));
  EXPECT_EQ(Column("wrd1991", "PATCOUNT"), (std::vector<double>{1, 1}));
  EXPECT_EQ(NumberRows("matrix"), (std::vector<std::vector<double>>{{0, 0}, {1, 1}}));
}

TEST_F(ReviewTest, DialogueOnAPipe) {
  // The banner lines and progress lines, each preceded by a line break, the
  // prompt and the echoed answer; nothing on standard error.
  WriteInputs({Pat(1, 1990), Pat(2, 1991)},
              {Addr(1, "Bonn", "", "DE", "DE"), Addr(2, "Bonn", "", "DE", "DE")},
              {{"Bonn, DE", "50.737", "7.098"}});
  RunResult run = RunOk("1");
  EXPECT_EQ(run.err, "");
  const std::string& out = run.out;
  const std::string start = PrecededLines({"", "This routine builds on the routine gather2.exe at "});
  ASSERT_EQ(out.substr(0, start.size()), start);
  const std::string rest =
      PrecededLines({"are generated for consecutive years. ", "",
                     "One can stabilize the animation by using more than an single year",
                     "in the moving interval. The default is single years.", ""});
  const size_t third = out.find(". Google Map overlays \n", start.size());
  ASSERT_NE(third, std::string::npos) << out;
  EXPECT_EQ(out.find('\n', start.size() + 1), third + 22);
  EXPECT_EQ(out.substr(third + 22, rest.size()), rest);
  const std::string dialogue = " How many years included in the moving interval? 1" +
                               PrecededLines({"Currently processing at year: 1990",
                                              "Currently processing at year: 1991"});
  const size_t prompt = out.find(" How many years");
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_EQ(out.substr(prompt, dialogue.size()), dialogue);
  EXPECT_EQ(out.find_first_not_of('\n', prompt + dialogue.size()), std::string::npos)
      << "after the last progress line: " << out.substr(prompt + dialogue.size());
}

}  // namespace
}  // namespace atlas_test
