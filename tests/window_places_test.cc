// A window's address table, places and counts (app/window_places.h), which
// the code computes from one grouping of the addresses, held against the
// walk over tables that defines them (tests/literal_walk.h), on several
// hundred small random inputs: narrow label fields that cut labels, country
// codes that do and do not begin with "US", states that are blank or begin
// with a blank, cities that are empty or begin with a blank, two-wide
// countries, several inventors of one patent at one place, patents that
// share an `nr`, and addresses without a patent.
#include "app/window_places.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/grouping.h"
#include "app/preparation.h"
#include "platform/error.h"
#include "tests/literal_walk.h"
#include "tests/scratch_dir.h"

namespace {

// Seeds 1 to kRounds make every run reproducible; the trace names the failing seed.
constexpr uint32_t kRounds = 400;

// Record numbers in table order, to compare with the grouping's members in the order they come.
std::vector<uint32_t> RecordNumbers(const std::vector<literal::WindowAddress>& table) {
  std::vector<uint32_t> recnos;
  for (const literal::WindowAddress& w : table) recnos.push_back(w.recno);
  return recnos;
}

class WindowPlacesTest : public ::testing::Test {
 protected:
  testing_support::ScratchDir scratch_;
};

// For each seed the window start years must equal the walk's. Then, for each window, the addresses
// reached through PatentsOfWindow and WindowMembers must equal the walk's address table in number
// and order.
TEST_F(WindowPlacesTest, WindowsAndAddressTablesFollowTheWalk) {
  int addresses_left_out = 0, shared_nr = 0;
  for (uint32_t seed = 1; seed <= kRounds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    literal::RandomRun run(seed, {});
    const literal::Inputs& in = run.in;

    std::vector<double> starts;
    for (const app::Window& w : run.prep.windows) starts.push_back(w.first_year);
    // ASSERT stops the test here, since windows with wrong starts make the per-window checks
    // meaningless.
    ASSERT_EQ(starts, literal::WindowStarts(in, run.nryears))
        << literal::Describe(in, run.nryears);

    for (const app::Window& window : run.prep.windows) {
      SCOPED_TRACE("window " + window.year_text);
      const std::vector<uint32_t> window_patents =
          literal::WindowPatents(in, window.first_year, run.nryears);
      const std::vector<literal::WindowAddress> table =
          literal::AddressTable(in, run.patent_of_address, window_patents);
      const app::WindowPatents patents =
          app::PatentsOfWindow(run.grouping, run.prep, window, run.nryears);
      std::vector<uint32_t> addresses;
      // WindowMembers yields positions in grouping.members, which hold the record numbers.
      for (const uint32_t m : app::WindowMembers(run.grouping, patents)) {
        addresses.push_back(run.grouping.members[m]);
      }
      EXPECT_EQ(addresses, RecordNumbers(table))
          << literal::Describe(in, run.nryears);

      std::set<std::string> nrs;
      for (const uint32_t p : window_patents) nrs.insert(in.patents[p - 1].nr);
      // A set smaller than the patent list means two patents of the window share an nr.
      if (nrs.size() < window_patents.size()) ++shared_nr;
    }
    // A patent of 0 marks an address without a patent.
    for (const uint32_t patent : run.patent_of_address) addresses_left_out += patent == 0;
  }
  // The random inputs reach what the order depends on.
  EXPECT_GT(addresses_left_out, 0);
  // These totals show the random inputs included addresses without a patent and shared nrs, the
  // cases the order depends on.
  EXPECT_GT(shared_nr, 0);
}

// For each window, builds the places and runs CountPlaces then NumberPlaces, then checks them
// against the walk's label pass, count passes and place table.
TEST_F(WindowPlacesTest, PlaceTablesEqualTheWalk) {
  struct {
    int windows = 0, without_place = 0, cut_labels = 0, cut_names = 0;
    int equal_words = 0, fractions = 0;
    std::set<std::string> overflows;
  } seen;
  for (uint32_t seed = 1; seed <= kRounds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    literal::RandomRun run(seed, {});
    const literal::Inputs& in = run.in;

    for (const app::Window& window : run.prep.windows) {
      SCOPED_TRACE("window " + window.year_text);
      ++seen.windows;
      const std::vector<uint32_t> window_patents =
          literal::WindowPatents(in, window.first_year, run.nryears);
      const std::vector<literal::WindowAddress> table =
          literal::AddressTable(in, run.patent_of_address, window_patents);
      const literal::Places expected_places = literal::LabelPass(in, table);
      const literal::Counts counts =
          literal::CountPasses(in, table, window_patents, expected_places);

      const app::WindowPatents patents =
          app::PatentsOfWindow(run.grouping, run.prep, window, run.nryears);
      std::vector<std::string> warnings;
      app::Places places(run.grouping, patents, run.tables.words, window.year_text,
                         warnings);
      // The count of places must equal the walk's words before any counting.
      EXPECT_EQ(places.size(), expected_places.words.size())
          << literal::Describe(in, run.nryears);
      // A window without places is not counted or numbered.
      if (expected_places.words.empty()) {
        ++seen.without_place;
        continue;
      }
      std::string error;
      // The error is kept as text so an overflow the walk predicts can be checked against it.
      try {
        app::CountPlaces(run.grouping, patents, run.tables.words, places);
        app::NumberPlaces(run.tables.words, places, warnings);
      } catch (const platform::Error& e) {
        error = e.what();
      }
      // When the walk predicts an overflow, the message must name the field and the value, and the
      // tables are not compared.
      if (!counts.overflow.empty()) {
        seen.overflows.insert(counts.overflow);
        EXPECT_NE(error.find(": field " + counts.overflow + " ("), std::string::npos)
            << "error: '" << error << "'\n" << literal::Describe(in, run.nryears);
        EXPECT_NE(error.find(" is too narrow for " + counts.overflow_value + ", "),
                  std::string::npos)
            << "error: '" << error << "'\n" << literal::Describe(in, run.nryears);
        continue;
      }
      ASSERT_EQ(error, "") << literal::Describe(in, run.nryears);

      int cut_names = 0;
      const platform::Table expected = literal::PlaceTable(in, expected_places, counts, cut_names);
      EXPECT_EQ(literal::Records(places.table()), literal::Records(expected))
          << literal::Describe(in, run.nryears);
      // Warnings come from the constructor and NumberPlaces together: one per cut label plus one
      // per cut name.
      EXPECT_EQ(warnings.size(), static_cast<size_t>(expected_places.cut_labels + cut_names));

      seen.cut_labels += expected_places.cut_labels;
      seen.cut_names += cut_names;
      const std::set<std::string> words(expected_places.words.begin(),
                                        expected_places.words.end());
      // Duplicate words appear when the set is smaller than the list.
      if (words.size() < expected_places.words.size()) ++seen.equal_words;
      for (size_t p = 0; p < counts.fwordcount.size(); ++p) {
        // A fraction shows as fwordcount differing from wordcount.
        if (counts.fwordcount[p] != counts.wordcount[p]) ++seen.fractions;
      }
    }
  }
  // The random inputs reach every branch of the walk.
  EXPECT_GT(seen.windows, static_cast<int>(kRounds));
  EXPECT_GT(seen.without_place, 0);
  EXPECT_GT(seen.cut_labels, 0);
  EXPECT_GT(seen.cut_names, 0);
  // Across all seeds each of the three count fields must overflow at least once, and no other
  // field may.
  EXPECT_EQ(seen.overflows, (std::set<std::string>{"FWORDCOUNT", "PATCOUNT", "WORDCOUNT"}));
  EXPECT_GT(seen.equal_words, 0);
  EXPECT_GT(seen.fractions, 0);
}

}  // namespace
