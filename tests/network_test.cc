// The Pajek network text of a window (NetworkText): the vertex lines of the
// shown places under the count of all places, and the co-occurrence matrix,
// which the code writes from the non-zero counts, against a dense
// rendering of every cell.
#include "app/network.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/table.h"
#include "tests/literal_walk.h"
#include "tests/test_helpers.h"

namespace {

// One round per seed, 1 through this count, each with its own random network.
constexpr uint32_t kRounds = 300;

// Places as records of the attribute table: label and patent count.
platform::Table Attributes(const app::GeocodeTable& geo,
                           const std::vector<std::pair<std::string, double>>& places) {
  // Each place becomes one record in the geocode layout, in the given order, so place i is record
  // i + 1; the label goes into the word field and the patent count into the patcount field.
  platform::Table attributes("geotemp", geo.file.layout());
  for (const auto& [label, patents] : places) {
    const uint32_t r = attributes.AppendBlank();
    attributes.SetText(r, geo.word, label);
    attributes.SetNumber(r, geo.patcount, patents);
  }
  return attributes;
}

// The counts of a dense place-by-place table (diagonal 0) as the code
// holds them: per place, the other places with a count and the counts.
app::Cooccurrences Sparse(const std::vector<std::vector<uint32_t>>& cells) {
  // Zero cells are skipped, the diagonal included, and each row's entries go in column order;
  // after row p, first gets the running size, so first[p] marks where row p's entries end.
  // Example: {{0,1,0},{1,0,2},{0,2,0}} gives others {1,0,2,1}, counts {1,1,2,2}, first {1,3,4}.
  app::Cooccurrences sparse;
  for (size_t p = 0; p < cells.size(); ++p) {
    for (size_t q = 0; q < cells.size(); ++q) {
      if (cells[p][q] == 0) continue;
      sparse.others.push_back(static_cast<uint32_t>(q));
      sparse.counts.push_back(cells[p][q]);
    }
    sparse.first.push_back(static_cast<uint32_t>(sparse.others.size()));
  }
  return sparse;
}

TEST(NetworkTextTest, BostonMunichLyon) {
  const app::GeocodeTable geo = literal::GeocodeTableOf(testing_support::GeoFields());
  const platform::Table attributes =
      Attributes(geo, {{"Boston MA, US", 1}, {"Munich, DE", 3}, {"Lyon, FR", 2}});
  // The expected factors agree with ln(count + 1) at two decimals: a count of 1 gives 0.69, 3
  // gives 1.39 and 2 gives 1.10.
  EXPECT_EQ(app::NetworkText(attributes, geo, Sparse({{0, 1, 0}, {1, 0, 2}, {0, 2, 0}}), 3),
            "\n*Vertices 3"
            "\n1 \"Boston MA, US\" 0.0 0.0 0.0  x_fact 0.69 y_fact 0.69"
            "\n2 \"Munich, DE\" 0.0 0.0 0.0  x_fact 1.39 y_fact 1.39"
            "\n3 \"Lyon, FR\" 0.0 0.0 0.0  x_fact 1.10 y_fact 1.10"
            "\n*Matrix "
            "\n0 1 0 "
            "\n1 0 2 "
            "\n0 2 0 ");
}

// Bb has a patent count of 0 and gets no vertex line. The header still says 4, Cc and Dd keep
// their numbers 3 and 4, and the matrix still has all four rows and columns.
TEST(NetworkTextTest, HiddenPlaceKeepsItsRowAndColumnButNoVertex) {
  const app::GeocodeTable geo = literal::GeocodeTableOf(testing_support::GeoFields());
  const platform::Table attributes =
      Attributes(geo, {{"Aa, DE", 1}, {"Bb, DE", 0}, {"Cc, DE", 2}, {"Dd, DE", 1}});
  EXPECT_EQ(app::NetworkText(attributes, geo,
                             Sparse({{0, 0, 0, 1}, {0, 0, 2, 0}, {0, 2, 0, 0}, {1, 0, 0, 0}}), 4),
            "\n*Vertices 4"
            "\n1 \"Aa, DE\" 0.0 0.0 0.0  x_fact 0.69 y_fact 0.69"
            "\n3 \"Cc, DE\" 0.0 0.0 0.0  x_fact 1.10 y_fact 1.10"
            "\n4 \"Dd, DE\" 0.0 0.0 0.0  x_fact 0.69 y_fact 0.69"
            "\n*Matrix "
            "\n0 0 0 1 "
            "\n0 0 2 0 "
            "\n0 2 0 0 "
            "\n1 0 0 0 ");
}

TEST(NetworkTextTest, MatrixRowsEqualADenseRendering) {
  const app::GeocodeTable geo = literal::GeocodeTableOf(testing_support::GeoFields());
  // These counts straddle the digit widths up to UINT32_MAX, so the sparse writer must print wide
  // numbers exactly as a dense rendering does.
  const std::vector<uint32_t> counts = {1, 2, 9, 10, 99, 123456, 999999, 1000000, UINT32_MAX};
  for (uint32_t seed = 1; seed <= kRounds; ++seed) {
    literal::Dice dice(seed);
    // n can be 0, and then both the dense text and the text after the matrix header must be empty.
    const size_t n = static_cast<size_t>(dice.Below(10));
    std::vector<std::vector<uint32_t>> cells(n, std::vector<uint32_t>(n, 0));
    std::vector<std::pair<std::string, double>> places;
    for (size_t p = 0; p < n; ++p) {
      places.emplace_back("p" + std::to_string(p + 1), dice.Below(3));
      for (size_t q = 0; q < p; ++q) {
        // Only pairs below the diagonal are drawn and then mirrored, so the matrix is symmetric
        // with a zero diagonal.
        if (dice.Chance(40)) cells[p][q] = cells[q][p] = dice.Of(counts);
      }
    }
    std::string dense;
    for (const std::vector<uint32_t>& row : cells) {
      dense += "\n";
      for (const uint32_t cell : row) dense += std::to_string(cell) + " ";
    }
    const std::string text = app::NetworkText(Attributes(geo, places), geo, Sparse(cells),
                                              static_cast<uint32_t>(n));
    const size_t matrix = text.find("\n*Matrix ");
    ASSERT_NE(matrix, std::string::npos) << "seed " << seed;
    // 9 is the length of "\n*Matrix ", so this compares every row that follows the header.
    EXPECT_EQ(text.substr(matrix + 9), dense) << "seed " << seed;
    // The text begins with "\n", so searching from 1 finds the end of the vertices header line.
    EXPECT_EQ(text.substr(0, text.find('\n', 1)), "\n*Vertices " + std::to_string(n))
        << "seed " << seed;
  }
}

}  // namespace
