// Ranking by sorted counts gives the ranks of the plain walk: for each
// shown place, count all shown places and those with a strictly lower count.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/session.h"
#include "app/steps.h"
#include "platform/dbf_file.h"
#include "platform/table.h"
#include "tests/scratch_dir.h"

namespace app {
namespace {

using platform::Table;

// fractional goes to WORDCOUNT (field 1), patents to PATCOUNT (field 2) and runs to IWORDC (field
// 3).
struct Place {
  double fractional;
  double runs;
  double patents;
};

// PERCENTILE (field 4) and IPERC (field 5) are left blank for RankPlaces to fill.
void CreateAttributes(const std::vector<Place>& places) {
  auto t = Table::Create(
      "geotemp", platform::MakeLayout("geotemp", {{"WORD", 'C', 10, 0, 0},
                                                  {"WORDCOUNT", 'N', 8, 2, 0},
                                                  {"PATCOUNT", 'N', 6, 0, 0},
                                                  {"IWORDC", 'N', 6, 0, 0},
                                                  {"PERCENTILE", 'N', 6, 2, 0},
                                                  {"IPERC", 'N', 6, 0, 0}}));
  for (const Place& p : places) {
    const uint32_t r = t->AppendBlank();
    t->SetNumber(r, 1, p.fractional);
    t->SetNumber(r, 2, p.patents);
    t->SetNumber(r, 3, p.runs);
  }
  t->Save();
}

// The three passes per place, on the stored values.
std::vector<std::pair<double, double>> RanksByWalk(const Table& t) {
  std::vector<std::pair<double, double>> ranks(t.record_count(), {-1, -1});
  for (uint32_t r = 1; r <= t.record_count(); ++r) {
    // A place with PATCOUNT below 1 is not shown. It keeps the mark -1 and is left out of every
    // other place's shown count.
    if (t.Number(r, 2) < 1) continue;
    double shown = 0, lower = 0, ilower = 0;
    for (uint32_t q = 1; q <= t.record_count(); ++q) {
      if (t.Number(q, 2) < 1) continue;
      shown += 1;
      if (t.Number(q, 1) < t.Number(r, 1)) lower += 1;
      if (t.Number(q, 3) < t.Number(r, 3)) ilower += 1;
    }
    // In the worked case, four places are shown and 3.0 has three lower counts, so its rank is 100
    // × 3 / 4 = 75.
    ranks[r - 1] = {100 * lower / shown, 100 * ilower / shown};
  }
  return ranks;
}

// Opens geotemp in area 3 of a session, ranks it, and closes all tables before the test reopens
// the table.
void Rank() {
  platform::Console console(-1, stderr, false);
  Session session(console);
  session.area(3).Use("geotemp");
  RankPlaces(session);
  session.ws.CloseAll();
}

TEST(PercentileRanks, EqualTheRanksOfThePlainWalk) {
  testing_support::ScratchDir dir;
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<Place> places;
    // There are 1 to 120 places. Counts are multiples of 1/3 up to 13, so ties are common, and
    // PATCOUNT from 0 to 3 leaves about a quarter of the places not shown.
    const int n = 1 + static_cast<int>(random() % 120);
    for (int i = 0; i < n; ++i) {
      places.push_back({static_cast<double>(random() % 40) / 3,
                        static_cast<double>(random() % 10),
                        static_cast<double>(random() % 4)});
    }
    CreateAttributes(places);
    std::vector<std::pair<double, double>> expected;
    {
      auto before = Table::Open("geotemp");
      expected = RanksByWalk(*before);
    }
    Rank();
    auto after = Table::Open("geotemp");
    for (uint32_t r = 1; r <= after->record_count(); ++r) {
      SCOPED_TRACE("round " + std::to_string(round) + " record " + std::to_string(r));
      if (expected[r - 1].first < 0) {
        EXPECT_EQ(after->Raw(r, 4), "      ");  // not shown: never written
        continue;
      }
      // Writes the expected value into a probe table with the same layout, so it is compared as
      // the field's stored text after rounding rather than as a double.
      auto stored = [&](double v, int field) {
        auto probe = Table::Create("probe", after->layout());
        probe->AppendBlank();
        probe->SetNumber(1, field, v);
        return std::string(probe->Raw(1, field));
      };
      EXPECT_EQ(after->Raw(r, 4), stored(expected[r - 1].first, 4));
      EXPECT_EQ(after->Raw(r, 5), stored(expected[r - 1].second, 5));
    }
  }
}

TEST(PercentileRanks, FourPlacesOfTheWorkedCase) {
  testing_support::ScratchDir dir;
  // 1.5 is above two places, giving 50. The two places at 0.5 tie, and since only strictly lower
  // counts are counted, each gets 0.
  CreateAttributes({{3.0, 1, 1}, {1.5, 1, 1}, {0.5, 1, 1}, {0.5, 1, 1}});
  Rank();
  auto t = Table::Open("geotemp");
  const double expected[] = {75, 50, 0, 0};
  for (uint32_t r = 1; r <= 4; ++r) EXPECT_EQ(t->Number(r, 4), expected[r - 1]);
}

}  // namespace
}  // namespace app
