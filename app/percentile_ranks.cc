// Percentile ranks of the shown places: the share of shown places whose
// count is strictly lower, by fractional count (`percentile`) and by number
// of patent runs (`iperc`). Counting the lower places by binary search in
// the sorted counts gives the same numbers as comparing every pair.
#include <algorithm>
#include <vector>

#include "app/steps.h"
#include "platform/value.h"

namespace app {

using platform::Table;
using platform::WorkArea;

namespace {

struct Shown {
  uint32_t recno;
  double fractional;
  double runs;
};

double Rank(const std::vector<double>& sorted, double value) {
  const auto lower = std::lower_bound(sorted.begin(), sorted.end(), value);
  const double below = static_cast<double>(lower - sorted.begin());
  return platform::Divide(100 * below, static_cast<double>(sorted.size()));
}

}  // namespace

void RankPlaces(Session& s) {
  WorkArea& attributes = s.area(3);
  const Table& t = attributes.table();
  const int wordcount = t.RequireField("wordcount");
  const int iwordc = t.RequireField("iwordc");
  const int percentile = t.RequireField("percentile");
  const int iperc = t.RequireField("iperc");
  attributes.SetFilter(ShownPlaceFilter(s, t));

  std::vector<Shown> shown;
  for (attributes.GoTop(); !attributes.eof(); attributes.Skip()) {
    shown.push_back({attributes.recno(), attributes.Number(wordcount),
                     attributes.Number(iwordc)});
  }
  std::vector<double> fractional, runs;
  for (const Shown& place : shown) {
    fractional.push_back(place.fractional);
    runs.push_back(place.runs);
  }
  std::sort(fractional.begin(), fractional.end());
  std::sort(runs.begin(), runs.end());
  for (const Shown& place : shown) {
    attributes.GoTo(place.recno);
    attributes.Replace(percentile, Rank(fractional, place.fractional));
    attributes.Replace(iperc, Rank(runs, place.runs));
  }
  attributes.GoTo(t.record_count() + 1);
}

}  // namespace app
