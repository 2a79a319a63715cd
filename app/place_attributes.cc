/*
 * Builds a window's place attribute table in the geocode layout and ranks its shown places.
 * PlaceAttributes appends one blank record per place and carries over the fields that both tables
 * name. It then looks each record's label up in the place and geocode indexes to get counts and
 * coordinates. RankPlaces later fills the two rank fields of that table. Every numeric column
 * passes through StoreColumn, which checks the whole column with CheckFieldFits before its loop
 * writes any value.
 */
#include "app/place_attributes.h"

#include <algorithm>
#include <utility>

#include "app/messages.h"
#include "platform/value.h"

namespace app {

using platform::Field;
using platform::Table;

namespace {

// Stores `values` into `field` of the records `records` of "geotemp" once
// every one fits (CheckFieldFits); `what` says what the values are.
void StoreColumn(const GeocodeTable& geo, Table& attributes, int field,
                 const std::vector<uint32_t>& records, const std::vector<double>& values,
                 const std::string& what) {
  // The lambda names value i by the label of its record, for the message about a value that does
  // not fit.
  CheckFieldFits(geo.file, geo.file.field(field), values, what,
                 [&](size_t i) { return attributes.Raw(records[i], geo.word); });
  for (size_t i = 0; i < records.size(); ++i) attributes.SetNumber(records[i], field, values[i]);
}

// Carries the values of the fields that both tables name from the place
// records into the same records `records` of `attributes`, as appending one
// table to another does: the texts record by record, then the numbers
// field by field.
void CarryPlaceFields(const Places& places, const GeocodeTable& geo,
                      const std::vector<uint32_t>& records, Table& attributes,
                      std::vector<std::string>& warnings) {
  const Table& source = places.table();
  std::vector<std::pair<int, int>> numbers;  // fields of `attributes` and `source`
  std::vector<std::pair<int, int>> others;
  // Fields are paired by name. A pair is numeric only when both sides are numeric; every other
  // pair is carried as text or skipped.
  for (int t = 0; t < attributes.field_count(); ++t) {
    const int s = source.FieldIndex(attributes.field(t).name);
    if (s < 0) continue;
    const bool numeric = attributes.field(t).IsNumeric() &&
                         source.field(s).IsNumeric();
    (numeric ? numbers : others).emplace_back(t, s);
  }
  // Source and target are read at the same record number, so record i of `attributes` takes place
  // record i.
  for (const uint32_t recno : records) {
    for (const auto& [t, s] : others) {
      const Field& to = attributes.field(t);
      const Field& from = source.field(s);
      if (to.type == 'C' && from.type == 'C') {
        // A false return marks a cut text. The warning names field t of geo.file, which matches
        // because `attributes` was made from that layout.
        if (!attributes.SetText(recno, t, source.Text(recno, s))) {
          warnings.push_back(CutWarning(geo.file, geo.file.field(t),
                                        platform::TrimRight(source.Text(recno, s))));
        }
      } else if (to.type == from.type) {
        // Other pairs of one type take the raw bytes, cut to the target length. Pairs whose types
        // differ are not carried.
        attributes.SetText(recno, t,
                           source.Raw(recno, s).substr(0, static_cast<size_t>(to.length)));
      }
    }
  }
  // Numbers go field by field, so each field is checked whole, in field order, before the next one
  // is stored.
  for (const auto& [t, s] : numbers) {
    std::vector<double> values;
    for (const uint32_t recno : records) values.push_back(source.Number(recno, s));
    const std::string name = platform::LowerAscii(source.field(s).name);
    StoreColumn(geo, attributes, t, records, values, "the place table's " + name);
  }
}

// lower_bound counts the values strictly below `value`. In {1, 2, 2, 5}, the value 2 has one value
// below it, giving 100 * 1 / 4 = 25; both 2s share that rank, and the smallest value always ranks
// 0.
double Rank(const std::vector<double>& sorted, double value) {
  const auto lower = std::lower_bound(sorted.begin(), sorted.end(), value);
  const double below = static_cast<double>(lower - sorted.begin());
  return platform::Divide(100 * below, static_cast<double>(sorted.size()));
}

}  // namespace

Table PlaceAttributes(const Places& places, const PlaceTemplate& words,
                      const GeocodeTable& geo, const platform::Index& geo_by_word,
                      std::vector<std::string>& warnings) {
  // The table takes geo's layout, so field indexes such as geo.wordcount are valid in it.
  Table attributes("geotemp", geo.file.layout());
  const uint32_t count = places.size();
  std::vector<uint32_t> records(count);
  for (uint32_t& recno : records) recno = attributes.AppendBlank();
  CarryPlaceFields(places, geo, records, attributes, warnings);
  const Table& place_table = places.table();
  std::vector<double> fractional(count, 0), patents(count, 0), runs(count, 0),
      latitude(count, 0), longitude(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t recno = records[i];
    // The label is the carried `word`, right-trimmed. If it was cut when carried, both lookups use
    // the cut text.
    const std::string_view label = platform::TrimRight(attributes.Raw(recno, geo.word));
    // The place's `fwordcount` goes to `wordcount` and its `wordcount` goes to `iwordc`. A label
    // that matches no place keeps 0 for all three.
    if (const uint32_t place = places.by_word().Seek(label); place != 0) {
      fractional[i] = place_table.Number(place, words.fwordcount);
      patents[i] = place_table.Number(place, words.patcount);
      runs[i] = place_table.Number(place, words.wordcount);
    }
    // Without a geocode match both coordinates stay 0, which HasCoordinates reads as not on the
    // maps.
    if (const uint32_t located = geo_by_word.Seek(label); located != 0) {
      latitude[i] = geo.file.Number(located, geo.latit);
      longitude[i] = geo.file.Number(located, geo.longit);
    }
  }
  // The fields are stored in this fixed order, so the first field that fails its check decides
  // which error is seen.
  StoreColumn(geo, attributes, geo.wordcount, records, fractional, "the fractional count");
  StoreColumn(geo, attributes, geo.patcount, records, patents, "the patent count");
  StoreColumn(geo, attributes, geo.iwordc, records, runs, "the number of patent runs");
  StoreColumn(geo, attributes, geo.latit, records, latitude, "the latitude");
  StoreColumn(geo, attributes, geo.longit, records, longitude, "the longitude");
  return attributes;
}

// Only records whose patcount is at least kShownFrom are ranked and written; the other records
// keep the percentile and iperc they already hold.
void RankPlaces(const GeocodeTable& geo, Table& attributes) {
  std::vector<uint32_t> shown;
  std::vector<double> fractional, runs;
  for (uint32_t recno = 1; recno <= attributes.record_count(); ++recno) {
    if (attributes.Number(recno, geo.patcount) < kShownFrom) continue;
    shown.push_back(recno);
    fractional.push_back(attributes.Number(recno, geo.wordcount));
    runs.push_back(attributes.Number(recno, geo.iwordc));
  }
  // Ranks are taken against sorted copies, while the unsorted vectors stay aligned with `shown`.
  std::vector<double> sorted_fractional = fractional, sorted_runs = runs;
  std::sort(sorted_fractional.begin(), sorted_fractional.end());
  std::sort(sorted_runs.begin(), sorted_runs.end());
  std::vector<double> by_fractional, by_runs;
  for (size_t i = 0; i < shown.size(); ++i) {
    by_fractional.push_back(Rank(sorted_fractional, fractional[i]));
    by_runs.push_back(Rank(sorted_runs, runs[i]));
  }
  StoreColumn(geo, attributes, geo.percentile, shown, by_fractional,
              "the percentile rank by fractional count");
  StoreColumn(geo, attributes, geo.iperc, shown, by_runs, "the percentile rank by patent runs");
}

}  // namespace app
