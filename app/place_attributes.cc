// The place attribute table "geotemp": one record per place, in place-table
// order, with the structure of the geocode table "geo". It carries the
// place's counts (`wordcount` the fractional count, `iwordc` the number of
// patent runs, `patcount`) and the coordinates of the first geocode label
// that begins with the place's label, or 0 and 0.
#include <string>

#include "app/steps.h"
#include "platform/index.h"
#include "platform/value.h"

namespace app {

using platform::Table;
using platform::WorkArea;

namespace {

struct Counts {
  double fractional = 0;
  double patents = 0;
  double runs = 0;
};

struct Coordinates {
  double latitude = 0;
  double longitude = 0;
};

// The fields "geotemp" must have, found before anything is written.
struct AttributeFields {
  explicit AttributeFields(const Table& t)
      : word(t.RequireField("word")),
        wordcount(t.RequireField("wordcount")),
        patcount(t.RequireField("patcount")),
        iwordc(t.RequireField("iwordc")),
        latit(t.RequireField("latit")),
        longit(t.RequireField("longit")) {
    t.RequireField("percentile");
    t.RequireField("iperc");
  }
  int word, wordcount, patcount, iwordc, latit, longit;
};

}  // namespace

void BuildPlaceAttributes(Session& s) {
  WorkArea& geo = s.area(1);
  WorkArea& places = s.area(2);
  WorkArea& attributes = s.area(3);
  geo.Use("geo");
  const int geo_latit = geo.table().RequireField("latit");
  const int geo_longit = geo.table().RequireField("longit");
  geo.CopyStructure("geotemp");
  geo.IndexOn(FieldKey("word"), "word1", false);

  attributes.Use("geotemp");
  const AttributeFields f(attributes.table());
  attributes.AppendFrom(s.vwrd);

  places.Use(s.vwrd);
  places.IndexOn(FieldKey("word"), "word", false);
  const Table& pt = places.table();
  const int fwordcount = pt.RequireField("fwordcount");
  const int patcount = pt.RequireField("patcount");
  const int wordcount = pt.RequireField("wordcount");

  for (attributes.GoTop(); !attributes.eof(); attributes.Skip()) {
    const std::string vword(platform::TrimRight(attributes.Text(f.word)));
    Counts counts;
    if (places.Seek(vword)) {
      counts = {places.Number(fwordcount), places.Number(patcount),
                places.Number(wordcount)};
    }
    Coordinates at;
    if (geo.Seek(vword)) at = {geo.Number(geo_latit), geo.Number(geo_longit)};
    attributes.Replace(f.wordcount, counts.fractional);
    attributes.Replace(f.patcount, counts.patents);
    attributes.Replace(f.iwordc, counts.runs);
    attributes.Replace(f.latit, at.latitude);
    attributes.Replace(f.longit, at.longitude);
  }
}

}  // namespace app
