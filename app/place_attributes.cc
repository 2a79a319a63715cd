#include "app/place_attributes.h"

#include <algorithm>

#include "app/messages.h"
#include "platform/error.h"
#include "platform/value.h"

namespace app {

using platform::Error;
using platform::Field;
using platform::Table;

namespace {

// Stores `value` into `field` of record `recno`, or fails naming the field
// of "geo".
void Store(const GeocodeTable& geo, Table& table, uint32_t recno, int field,
           double value) {
  if (!table.SetNumber(recno, field, value)) {
    const std::string label(platform::TrimRight(table.Raw(recno, geo.word)));
    throw Error(OverflowMessage(geo.file, geo.file.fields()[static_cast<size_t>(field)],
                                value, "place '" + label + "'"));
  }
}

// Carries the values of the fields that both tables name from place record
// `recno` into the same record of `attributes`, as appending one table to
// another does.
void CarryPlaceFields(const Places& places, const GeocodeTable& geo, Table& attributes,
                      uint32_t recno, std::vector<std::string>& warnings) {
  const Table& source = places.table();
  for (int t = 0; t < attributes.field_count(); ++t) {
    const Field& to = attributes.fields()[static_cast<size_t>(t)];
    const int s = source.FieldIndex(to.name);
    if (s < 0) continue;
    const Field& from = source.fields()[static_cast<size_t>(s)];
    if (to.IsNumeric() && from.IsNumeric()) {
      Store(geo, attributes, recno, t, source.Number(recno, s));
    } else if (to.type == 'C' && from.type == 'C') {
      if (!attributes.SetText(recno, t, source.Text(recno, s))) {
        warnings.push_back(CutWarning(geo.file, geo.file.fields()[static_cast<size_t>(t)],
                                      platform::TrimRight(source.Text(recno, s))));
      }
    } else if (to.type == from.type) {
      attributes.SetText(recno, t,
                         source.Raw(recno, s).substr(0, static_cast<size_t>(to.length)));
    }
  }
}

double Rank(const std::vector<double>& sorted, double value) {
  const auto lower = std::lower_bound(sorted.begin(), sorted.end(), value);
  const double below = static_cast<double>(lower - sorted.begin());
  return platform::Divide(100 * below, static_cast<double>(sorted.size()));
}

}  // namespace

Table PlaceAttributes(const Places& places, const PlaceTemplate& words,
                      const GeocodeTable& geo, const platform::Index& geo_by_word,
                      std::vector<std::string>& warnings) {
  Table attributes("geotemp", geo.file.layout());
  const Table& place_table = places.table();
  for (uint32_t recno = 1; recno <= places.size(); ++recno) {
    attributes.AppendBlank();
    CarryPlaceFields(places, geo, attributes, recno, warnings);
  }
  for (uint32_t recno = 1; recno <= attributes.record_count(); ++recno) {
    const std::string_view label = platform::TrimRight(attributes.Raw(recno, geo.word));
    double fractional = 0, patents = 0, runs = 0, latitude = 0, longitude = 0;
    if (const uint32_t place = places.by_word().Seek(label); place != 0) {
      fractional = place_table.Number(place, words.fwordcount);
      patents = place_table.Number(place, words.patcount);
      runs = place_table.Number(place, words.wordcount);
    }
    if (const uint32_t located = geo_by_word.Seek(label); located != 0) {
      latitude = geo.file.Number(located, geo.latit);
      longitude = geo.file.Number(located, geo.longit);
    }
    Store(geo, attributes, recno, geo.wordcount, fractional);
    Store(geo, attributes, recno, geo.patcount, patents);
    Store(geo, attributes, recno, geo.iwordc, runs);
    Store(geo, attributes, recno, geo.latit, latitude);
    Store(geo, attributes, recno, geo.longit, longitude);
  }
  return attributes;
}

void RankPlaces(const GeocodeTable& geo, Table& attributes) {
  std::vector<uint32_t> shown;
  std::vector<double> fractional, runs;
  for (uint32_t recno = 1; recno <= attributes.record_count(); ++recno) {
    if (attributes.Number(recno, geo.patcount) < kShownFrom) continue;
    shown.push_back(recno);
    fractional.push_back(attributes.Number(recno, geo.wordcount));
    runs.push_back(attributes.Number(recno, geo.iwordc));
  }
  std::sort(fractional.begin(), fractional.end());
  std::sort(runs.begin(), runs.end());
  for (const uint32_t recno : shown) {
    Store(geo, attributes, recno, geo.percentile,
          Rank(fractional, attributes.Number(recno, geo.wordcount)));
    Store(geo, attributes, recno, geo.iperc, Rank(runs, attributes.Number(recno, geo.iwordc)));
  }
}

}  // namespace app
