// The occurrence table (patents by places) and the co-occurrence table
// (places by places) of app/occurrence.h, which the code keeps as non-zero
// cells and sums per row, held against the walk that zeroes every cell,
// raises one address at a time and sums each pair of columns in a pass of
// its own (tests/literal_walk.h); then the two errors of these tables.
#include "app/occurrence.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/window.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/index.h"
#include "tests/literal_walk.h"
#include "tests/scratch_dir.h"
#include "tests/test_helpers.h"

namespace {

using testing_support::CaseName;
using testing_support::WithoutDate;

using literal::Inventor;

// Each seed is one random run; the final check asks for more than kRounds / 2 = 150 compared
// windows over all the seeds together, not per seed.
constexpr uint32_t kRounds = 300;

// The bytes of the occurrence table as the code writes it.
std::string WrittenOccurrenceTable(const platform::Layout& layout,
                                   const app::Occurrences& occurrences) {
  // The cancel flag is never raised, so the write runs to its end and must report success. Commit
  // comes before the read because the bytes are read back by the file's name.
  platform::AtomicFile file("matrix.dbf", platform::Durability::kReplaceable);
  const std::atomic<bool> cancel{false};
  EXPECT_TRUE(app::WriteOccurrenceTable(file, layout, occurrences, cancel));
  file.Commit();
  return testing_support::ReadFile("matrix.dbf");
}

// Takes field varname of records 1 to record_count in record order, cut of trailing blanks, as the
// column names of both walk tables. A table with no records gives no names.
std::vector<std::string> ColumnNames(const platform::Table& places, int varname) {
  std::vector<std::string> names;
  for (uint32_t r = 1; r <= places.record_count(); ++r) {
    names.emplace_back(platform::TrimRight(places.Raw(r, varname)));
  }
  return names;
}

// Each test gets its own ScratchDir as a member, so it lasts as long as the test does.
class OccurrenceTest : public ::testing::Test {
 protected:
  testing_support::ScratchDir scratch_;
};

// The counters in seen record what the random inputs reached. The checks at the end require each
// kind of case to have occurred at least once over all seeds, so a passing run has compared every
// path and not just the easy ones.
TEST_F(OccurrenceTest, TablesEqualTheWalk) {
  struct {
    int compared = 0, errors = 0, shared_rows = 0, empty_columns = 0, repeated_cells = 0;
    int pairs = 0;
  } seen;
  for (uint32_t seed = 1; seed <= kRounds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    literal::RandomRun run(seed, {.narrow_fields = false, .rows_beyond = true});
    const literal::Inputs& in = run.in;

    for (const app::Window& window : run.prep.windows) {
      SCOPED_TRACE("window " + window.year_text);
      const std::vector<uint32_t> window_patents =
          literal::WindowPatents(in, window.first_year, run.nryears);
      const std::vector<literal::WindowAddress> table =
          literal::AddressTable(in, run.patent_of_address, window_patents);
      const literal::Places expected_places = literal::LabelPass(in, table);
      // A window where the walk finds no place is skipped before the code runs, and it counts
      // neither as compared nor as an error.
      if (expected_places.words.empty()) continue;
      int cut_names = 0;
      const platform::Table place_table = literal::PlaceTable(
          in, expected_places, literal::CountPasses(in, table, window_patents, expected_places),
          cut_names);
      // The column names come from the walk's own place table, so both sides of each byte
      // comparison carry the same field names.
      const std::vector<std::string> columns = ColumnNames(place_table, in.varname);
      const literal::Occurrences expected = literal::OccurrencePass(in, table, expected_places);

      // The code's steps run in this order: the window's patents, then the places, which are
      // counted and numbered before OccurrenceLayout reads them.
      const app::WindowPatents patents =
          app::PatentsOfWindow(run.grouping, run.prep, window, run.nryears);
      std::vector<std::string> warnings;
      app::Places places(run.grouping, patents, run.tables.words, window.year_text, warnings);
      app::CountPlaces(run.grouping, patents, run.tables.words, places);
      app::NumberPlaces(run.tables.words, places, warnings);
      const platform::Layout layout = app::OccurrenceLayout(places, run.tables.words);
      std::string error;
      app::Occurrences occurrences;
      // A platform::Error is kept as text rather than ending the test, so it can be held against
      // the walk's verdict below.
      try {
        occurrences = app::CollectOccurrences(run.grouping, patents, places, run.tables.patents);
      } catch (const platform::Error& e) {
        error = e.what();
      }
      // When the walk reaches the error, the code must have thrown the EOF message, and no table
      // is compared for that window.
      if (expected.error) {
        ++seen.errors;
        EXPECT_NE(error.find("attempt to replace FIELD on EOF"), std::string::npos)
            << "error: '" << error << "'\n" << literal::Describe(in, run.nryears);
        continue;
      }
      // Otherwise the code must not throw at all.
      ASSERT_EQ(error, "") << literal::Describe(in, run.nryears);
      ++seen.compared;

      // Both sides pass through WithoutDate. A dBASE header holds a last-update date, which would
      // otherwise differ between the two writes.
      EXPECT_EQ(WithoutDate(WrittenOccurrenceTable(layout, occurrences)),
                WithoutDate(literal::CellTableBytes("matrix", columns, expected.cells)))
          << literal::Describe(in, run.nryears);
      // The walk's co-occurrence cells are built from its own occurrence cells, over
      // columns.size() by columns.size() places.
      const literal::Cooccurrences pairs = literal::PairPasses(expected, columns.size());
      EXPECT_EQ(WithoutDate(app::CooccurrenceTableBytes(
                    layout, app::CountCooccurrences(occurrences))),
                WithoutDate(literal::CellTableBytes("coocc", columns, pairs.cells)))
          << literal::Describe(in, run.nryears);

      // What the random inputs reached.
      std::map<uint32_t, std::set<std::string>> nrs_of_row;
      // Groups each address's nr by the row RecordAfterFirstCharacter reads from it, bounded by
      // the number of patents. A non-zero row reached by more than one distinct nr counts as
      // shared, e.g. "P1" and "Q1" both read as row 1.
      for (const literal::WindowAddress& w : table) {
        nrs_of_row[app::RecordAfterFirstCharacter(w.nr, static_cast<uint32_t>(in.patents.size()))]
            .insert(w.nr);
      }
      for (const auto& [row, nrs] : nrs_of_row) seen.shared_rows += row != 0 && nrs.size() > 1;
      // For each column the cells are summed down all rows: a zero total marks an empty column,
      // and a cell above 1 marks a repeated cell. Every non-zero co-occurrence cell, the diagonal
      // included, counts toward pairs.
      for (size_t c = 0; c < columns.size(); ++c) {
        uint64_t column = 0;
        for (const auto& row : expected.cells) {
          column += row[c];
          seen.repeated_cells += row[c] > 1;
        }
        seen.empty_columns += column == 0;
        for (size_t d = 0; d < columns.size(); ++d) seen.pairs += pairs.cells[c][d] > 0;
      }
    }
  }
  EXPECT_GT(seen.compared, static_cast<int>(kRounds / 2));
  EXPECT_GT(seen.errors, 0);
  EXPECT_GT(seen.shared_rows, 0);
  EXPECT_GT(seen.empty_columns, 0);
  EXPECT_GT(seen.repeated_cells, 0);
  EXPECT_GT(seen.pairs, 0);
}

// Only non-zero cells are kept. Patent 1 gives columns 0 and 1 with 2 and 3 inventors, and the
// pair counts 2 × 3 = 6, inventor pairs rather than patents. first acts as offsets into others:
// column 0's partners are others[0..1) = {1}, column 1's are others[1..2) = {0}. No diagonal entry
// is stored.
TEST_F(OccurrenceTest, TwoInventorsAtOnePlaceAndThreeAtAnotherMakeSix) {
  literal::WriteSmallInputs({"P1"}, {{1, "Bonn", "", "DE", "DE"},
                                     {1, "Lyon", "", "FR", "FR"},
                                     {1, "Bonn", "", "DE", "DE"},
                                     {1, "Lyon", "", "FR", "FR"},
                                     {1, "Lyon", "", "FR", "FR"}});
  literal::FirstWindow w;
  ASSERT_EQ(w.places.size(), 2u);
  const app::Occurrences occurrences =
      app::CollectOccurrences(w.grouping, w.patents, w.places, w.tables.patents);
  EXPECT_EQ(occurrences.rows, (std::vector<uint32_t>{1}));
  EXPECT_EQ(occurrences.columns, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(occurrences.counts, (std::vector<uint32_t>{2, 3}));
  const app::Cooccurrences pairs = app::CountCooccurrences(occurrences);
  EXPECT_EQ(pairs.first, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(pairs.others, (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(pairs.counts, (std::vector<uint32_t>{6, 6}));
}

// ---------------------------------------------------------------------------
// An `nr` whose number names no record of "ti".

struct RowCase {
  const char* name;
  friend void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::string> nrs;
  std::vector<Inventor> inventors;
  const char* error_nr;  // the nr the error names, or nullptr for no error
};

// Joins the scratch-directory fixture with a RowCase parameter.
class OccurrenceRowTest : public OccurrenceTest,
                          public ::testing::WithParamInterface<RowCase> {};

TEST_P(OccurrenceRowTest, AnAddressAtAPlaceNeedsARecordForItsRow) {
  // The single inventor belongs to patent 2, so the nr of the second record alone decides the row
  // its address needs.
  literal::WriteSmallInputs(GetParam().nrs, GetParam().inventors);
  literal::FirstWindow w;
  // At least one place must exist, or the cases would pass without an address to place.
  ASSERT_GT(w.places.size(), 0u);
  if (GetParam().error_nr == nullptr) {
    EXPECT_NO_THROW(app::CollectOccurrences(w.grouping, w.patents, w.places, w.tables.patents));
    return;
  }
  try {
    app::CollectOccurrences(w.grouping, w.patents, w.places, w.tables.patents);
    // Reached only when CollectOccurrences returned without throwing.
    ADD_FAILURE() << "no error";
  } catch (const platform::Error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("attempt to replace FIELD on EOF"), std::string::npos) << message;
    // The message must quote the nr in single quotes, e.g. 'P3'.
    EXPECT_NE(message.find(std::string("'") + GetParam().error_nr + "'"), std::string::npos)
        << message;
  }
}

const Inventor kBonn = {2, "Bonn", "", "DE", "DE"};

// "P2" is the last of two records and "Q1" reads as row 1 like "P1", so both pass. "P3" lies
// beyond two records, "P0" is zero, and "PX" and "P" carry no number; each of these must fail,
// naming its nr.
INSTANTIATE_TEST_SUITE_P(
    Rows, OccurrenceRowTest,
    ::testing::Values(
        RowCase{"LastRecord", {"P1", "P2"}, {kBonn}, nullptr},
        RowCase{"SharedWithAnotherLetter", {"P1", "Q1"}, {kBonn}, nullptr},
        RowCase{"BeyondTheLastRecord", {"P1", "P3"}, {kBonn}, "P3"},
        RowCase{"Zero", {"P1", "P0"}, {kBonn}, "P0"},
        RowCase{"NoNumber", {"P1", "PX"}, {kBonn}, "PX"},
        RowCase{"NoNumberAtAll", {"P1", "P"}, {kBonn}, "P"},
        // The place comes from the full label "Albany, US"; the occurrence
        // pass looks for "Albany NY, US", finds nothing, and needs no row.
        RowCase{"AddressFindsNoPlace", {"P1", "P7"}, {{2, "Albany", "NY", "US", "USA"}}, nullptr}),
    CaseName<RowCase>);

// ---------------------------------------------------------------------------
// Co-occurrence counts wider than a cell of 6 digits stop the window.

struct LimitCase {
  const char* name;
  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
  // Per patent, the number of its inventors at "Aa, DE", "Bb, DE", "Cc, DE".
  std::vector<std::vector<int>> inventors;
  const char* error_places;  // the pair the error names, or nullptr
  uint32_t count;  // the count the error names; without one, the count of the first two places
};

// Joins the scratch-directory fixture with a LimitCase parameter.
class OccurrenceLimitTest : public OccurrenceTest,
                            public ::testing::WithParamInterface<LimitCase> {};

// The count of two places sums, over patents, the product of their inventor numbers. For example
// 999 × 1001 = 999999 still fits six digits, while 1000 × 1000 = 1000000 does not.
TEST_P(OccurrenceLimitTest, CountsUpTo999999Fit) {
  const char* const cities[] = {"Aa", "Bb", "Cc"};
  std::vector<std::string> nrs;
  std::vector<Inventor> inventors;
  for (size_t p = 0; p < GetParam().inventors.size(); ++p) {
    nrs.push_back("P" + std::to_string(p + 1));
    for (size_t place = 0; place < GetParam().inventors[p].size(); ++place) {
      for (int i = 0; i < GetParam().inventors[p][place]; ++i) {
        // Patent p + 1 is the record whose nr is "P" + (p + 1), so the inventors attach to their
        // own row.
        inventors.push_back({static_cast<int>(p + 1), cities[place], "", "DE", "DE"});
      }
    }
  }
  literal::WriteSmallInputs(nrs, inventors);
  // The setup runs in this order: open tables, prepare, group, build an empty index, then release
  // the addresses. tables is moved into ReleaseAddresses and not touched afterwards.
  app::InputTables tables = app::OpenInputTables();
  const app::Preparation prep = app::Prepare(tables, 1);
  const app::Grouping grouping = app::GroupAddresses(tables, prep);
  const platform::Index geo_by_word = platform::Index::Build("", 40);
  const app::ReleasedTables released = app::ReleaseAddresses(std::move(tables));
  const app::RunInputs run{released.tables, prep, grouping, geo_by_word, 1};
  // An error case must make ComputeWindow throw on the first window, naming the pair and "the
  // count N of".
  if (GetParam().error_places != nullptr) {
    const std::string error =
        testing_support::MessageOf([&] { app::ComputeWindow(run, prep.windows.at(0)); });
    EXPECT_NE(error.find(GetParam().error_places), std::string::npos) << error;
    EXPECT_NE(error.find("the count " + std::to_string(GetParam().count) + " of"),
              std::string::npos)
        << error;
    return;
  }
  // A fitting case must complete. Every stored pair count equals count, and the table equals one
  // with count at (0,1) and (1,0) and zeros elsewhere, the diagonal included.
  const app::WindowResult window = app::ComputeWindow(run, prep.windows.at(0));
  ASSERT_EQ(window.kind(), app::WindowResult::Kind::kComplete);
  const app::CompleteWindow& result = *window.complete;
  const std::string coocc = app::CooccurrenceTableBytes(result.cells, result.cooccurrences);
  const size_t n = result.cells.fields.size();
  std::vector<std::vector<uint64_t>> cells(n, std::vector<uint64_t>(n, 0));
  cells[0][1] = cells[1][0] = GetParam().count;
  for (size_t i = 0; i < result.cooccurrences.counts.size(); ++i) {
    EXPECT_EQ(result.cooccurrences.counts[i], GetParam().count);
  }
  std::vector<std::string> columns;
  for (const platform::Field& f : result.cells.fields) columns.push_back(f.name);
  EXPECT_EQ(WithoutDate(coocc), WithoutDate(literal::CellTableBytes("coocc", columns, cells)));
}

// In FirstPairInOrder, patent 1 gives (Aa, Cc) = 1000 × 1000 and patent 2 gives (Bb, Cc) = 1000 ×
// 1000, a tie at 1000000. In LargestPair, (Aa, Bb) is 1000000 but (Bb, Cc) is 1001 × 1001 =
// 1002001, which the error names.
INSTANTIATE_TEST_SUITE_P(
    Limits, OccurrenceLimitTest,
    ::testing::Values(LimitCase{"JustFits", {{999, 1001}}, nullptr, 999999},
                      LimitCase{"OneOver", {{1000, 1000}}, "'Aa, DE' and 'Bb, DE'", 1000000},
                      // (1,3) and (2,3) are equally too wide; (1,3) comes first.
                      LimitCase{"FirstPairInOrder",
                                {{1000, 0, 1000}, {0, 1000, 1000}},
                                "'Aa, DE' and 'Cc, DE'",
                                1000000},
                      // (1,2) overflows first, (2,3) by more.
                      LimitCase{"LargestPair",
                                {{1000, 1000, 0}, {0, 1001, 1001}},
                                "'Bb, DE' and 'Cc, DE'",
                                1002001}),
    CaseName<LimitCase>);

}  // namespace
