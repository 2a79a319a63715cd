// The place attribute table of a window (app/place_attributes.h): its
// percentile ranks held against the walk that counts, for every shown
// place, the shown places below it; and the seeks that give each record
// its counts and coordinates.
#include "app/place_attributes.h"

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/index.h"
#include "platform/table.h"
#include "platform/value.h"
#include "tests/literal_walk.h"
#include "tests/scratch_dir.h"
#include "tests/test_helpers.h"

namespace {

using testing_support::CaseName;

using literal::F;
using literal::Inventor;
using literal::Row;
using platform::Table;

constexpr uint32_t kRounds = 400;

// A rank field with `decimals`: wide enough for every rank below 100, or
// now and then narrower.
platform::Field RankField(const char* name, literal::Dice& dice) {
  const int decimals = dice.Below(3);
  const int roomy = 2 + (decimals > 0 ? decimals + 1 : 0);
  const int width = dice.Chance(25) ? std::max(decimals + 1, roomy - 1 - dice.Below(2)) : roomy;
  return F(name, 'N', width, decimals);
}

// The ranks as three passes over the table leave them: the shown places
// counted, then every shown place's percentile from the shown places with
// a lower fractional count, then its iperc from those with fewer patent
// runs, each from the values as stored. `overflows` gets the fields that
// refused a rank.
Table RankWalk(const app::GeocodeTable& geo, const Table& attributes,
               std::set<std::string>& overflows) {
  Table ranked = attributes;
  const auto shown = [&](uint32_t r) { return ranked.Number(r, geo.patcount) >= 1; };
  double count = 0;
  for (uint32_t r = 1; r <= ranked.record_count(); ++r) count += shown(r) ? 1 : 0;
  for (const int by : {geo.wordcount, geo.iwordc}) {
    const int rank = by == geo.wordcount ? geo.percentile : geo.iperc;
    for (uint32_t r = 1; r <= ranked.record_count(); ++r) {
      if (!shown(r)) continue;
      double lower = 0;
      for (uint32_t s = 1; s <= ranked.record_count(); ++s) {
        if (shown(s) && ranked.Number(s, by) < ranked.Number(r, by)) ++lower;
      }
      if (!ranked.SetNumber(r, rank, 100 * lower / count)) {
        overflows.insert(ranked.field(rank).name);
      }
    }
  }
  return ranked;
}

TEST(PlaceRanksTest, RanksEqualTheThreePassWalk) {
  int ranked = 0, refused = 0, ties = 0;
  for (uint32_t seed = 1; seed <= kRounds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    literal::Dice dice(seed);
    const app::GeocodeTable geo = literal::GeocodeTableOf(
        {F("WORD", 'C', 10), F("LATIT", 'N', 10, 3), F("LONGIT", 'N', 10, 3),
         F("WORDCOUNT", 'N', 10, dice.Below(3)), F("PATCOUNT", 'N', 8), F("IWORDC", 'N', 8),
         RankField("PERCENTILE", dice), RankField("IPERC", dice)});
    Table attributes("geotemp", geo.file.layout());
    const std::vector<double> fractions = {0, 0.25, 0.333, 0.335, 0.5, 1, 1.5, 2, 2.675, 0.004};
    const int places = dice.Below(13);
    for (int i = 0; i < places; ++i) {
      const uint32_t r = attributes.AppendBlank();
      attributes.SetText(r, geo.word, "p" + std::to_string(r));
      if (!dice.Chance(10)) attributes.SetNumber(r, geo.patcount, dice.Below(4));
      if (!dice.Chance(10)) attributes.SetNumber(r, geo.wordcount, dice.Of(fractions));
      if (!dice.Chance(10)) attributes.SetNumber(r, geo.iwordc, dice.Below(4));
    }

    std::set<std::string> overflows;
    const Table expected = RankWalk(geo, attributes, overflows);
    std::string error;
    try {
      app::RankPlaces(geo, attributes);
    } catch (const platform::Error& e) {
      error = e.what();
    }
    if (!overflows.empty()) {
      ++refused;
      bool named = false;
      for (const std::string& field : overflows) {
        named = named || error.find(": field " + field + " (") != std::string::npos;
      }
      EXPECT_TRUE(named) << "error: '" << error << "'";
      continue;
    }
    ASSERT_EQ(error, "");
    EXPECT_EQ(literal::Records(attributes), literal::Records(expected));
    ++ranked;
    std::set<std::string> values;
    for (uint32_t r = 1; r <= attributes.record_count(); ++r) {
      if (attributes.Number(r, geo.patcount) < 1) continue;
      ties += !values.insert(std::string(attributes.Raw(r, geo.wordcount))).second;
    }
  }
  EXPECT_GT(ranked, static_cast<int>(kRounds / 2));
  EXPECT_GT(refused, 0);
  EXPECT_GT(ties, 0);
}

// ---------------------------------------------------------------------------
// The counts and coordinates each record finds.

struct SeekCase {
  const char* name;
  friend void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }
  std::vector<Inventor> inventors;  // of patents "P1", "P2", "P3"
  std::vector<Row> geo;
  int geo_word_width;
  // Per record: word | latit | longit | wordcount | patcount | iwordc.
  std::vector<std::string> records;
  size_t warnings;
};

class PlaceAttributesTest : public ::testing::TestWithParam<SeekCase> {
 protected:
  testing_support::ScratchDir scratch_;
};

TEST_P(PlaceAttributesTest, RecordsTakeCountsAndCoordinatesFromSeeks) {
  std::vector<platform::Field> geo_fields = testing_support::GeoFields();
  geo_fields[0].length = GetParam().geo_word_width;
  literal::WriteSmallInputs({"P1", "P2", "P3"}, GetParam().inventors, GetParam().geo, geo_fields);
  literal::FirstWindow w;
  const app::GeocodeTable& geo = w.tables.geo;
  std::string labels;
  for (uint32_t r = 1; r <= geo.file.record_count(); ++r) labels += geo.file.Raw(r, geo.word);
  const platform::Index geo_by_word =
      platform::Index::Build(labels, static_cast<size_t>(GetParam().geo_word_width));

  std::vector<std::string> warnings;
  const Table attributes =
      app::PlaceAttributes(w.places, w.tables.words, geo, geo_by_word, warnings);
  std::vector<std::string> records;
  for (uint32_t r = 1; r <= attributes.record_count(); ++r) {
    std::string record(platform::TrimRight(attributes.Raw(r, geo.word)));
    for (const int field : {geo.latit, geo.longit, geo.wordcount, geo.patcount, geo.iwordc}) {
      record += "|" + std::string(platform::TrimBoth(attributes.Raw(r, field)));
    }
    records.push_back(record);
  }
  EXPECT_EQ(records, GetParam().records);
  EXPECT_EQ(warnings.size(), GetParam().warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Seeks, PlaceAttributesTest,
    ::testing::Values(
        // One run of three inventors of P1 in key order: Bonn takes the run
        // (1/3), Lyon only the patent.
        SeekCase{"LabelMissingFromGeo",
                 {{1, "Bonn", "", "DE", "DE"}, {1, "Bonn", "", "DE", "DE"},
                  {1, "Lyon", "", "FR", "FR"}},
                 {{"Lyon, FR", "45.764", "4.836"}, {"Berlin, DE", "52.52", "13.405"}},
                 40,
                 {"Bonn, DE|0.000|0.000|0.33|1|1", "Lyon, FR|45.764|4.836|0.00|1|0"},
                 0},
        SeekCase{"LongerGeoLabelBeginsWithIt",
                 {{1, "Bonn", "", "DE", "DE"}},
                 {{"Bonn, DE (Rhine)", "50.737", "7.098"}},
                 40,
                 {"Bonn, DE|50.737|7.098|1.00|1|1"},
                 0},
        SeekCase{"FirstOfOneLabelInLabelOrder",
                 {{1, "Bonn", "", "DE", "DE"}},
                 {{"Bonn, DEZ", "1", "1"}, {"Bonn, DE", "2", "2"}, {"Bonn, DE", "3", "3"}},
                 40,
                 {"Bonn, DE|2.000|2.000|1.00|1|1"},
                 0},
        // "Berlin, US" comes first by key (a blank state before "XX"),
        // "Berlin, DE" first by label; both labels cut to "Berlin" find the
        // latter.
        SeekCase{"GeoWordNarrowerThanTheLabels",
                 {{1, "Berlin", "", "DE", "DE"}, {2, "Berlin", "", "DE", "DE"},
                  {3, "Berlin", "", "US", "US"}},
                 {{"Bern", "46.948", "7.447"}, {"Berlin", "52.52", "13.405"}},
                 6,
                 {"Berlin|52.520|13.405|2.00|2|2", "Berlin|52.520|13.405|2.00|2|2"},
                 2}),
    CaseName<SeekCase>);

}  // namespace
