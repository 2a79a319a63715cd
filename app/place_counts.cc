// The three counts of every place of the window.
//
// `wordcount` and `fwordcount` come from the patent runs: consecutive
// addresses with one `nr` in place order, in practice the addresses of one
// patent at one place; each run adds 1 and 1 / its length. `patcount` comes
// from a walk of the window's patents, each adding 1 to every place it has
// an address at. Afterwards non-US addresses get a blank state again.
#include <string>

#include "app/place_label.h"
#include "app/steps.h"
#include "platform/index.h"
#include "platform/value.h"

namespace app {

using platform::Table;
using platform::WorkArea;

namespace {

void CountPatentRuns(Session& s) {
  WorkArea& places = s.area(1);
  WorkArea& addresses = s.area(2);
  addresses.IndexOn(PlaceKey(), "city2", false);
  const AddressFields fields(addresses.table());
  const int nr = addresses.table().RequireField("nr");
  const int wordcount = places.table().RequireField("wordcount");
  const int fwordcount = places.table().RequireField("fwordcount");

  addresses.GoTop();
  while (!addresses.eof()) {
    const std::string vcity = *PlaceLabel(fields.Read(addresses), LabelRule::kSeek);
    const std::string vnr(addresses.Text(nr));
    double v5a = 0;
    while (addresses.Text(nr) == vnr && !addresses.eof()) {
      v5a += 1;
      addresses.Skip();
    }
    if (places.Seek(vcity)) {
      places.Replace(wordcount, places.Number(wordcount) + 1);
      if (v5a > 0) places.Replace(fwordcount, places.Number(fwordcount) + platform::Divide(1, v5a));
    }
  }
}

void CountPatents(Session& s) {
  WorkArea& places = s.area(1);
  WorkArea& addresses = s.area(2);
  WorkArea& patents = s.area(3);
  addresses.IndexOn(platform::FieldsKey("nr +city +state +country",
                                        {"nr", "city", "state", "country"}),
                    "nr3", false);
  const AddressFields fields(addresses.table());
  const Table& table = addresses.table();
  const int nr = table.RequireField("nr");
  const int city = table.RequireField("city");
  const int state = table.RequireField("state");
  const int country = table.RequireField("country");
  const int patent_nr = patents.table().RequireField("nr");
  const int patcount = places.table().RequireField("patcount");

  for (patents.GoTop(); !patents.eof(); patents.Skip()) {
    const std::string vnr(patents.Text(patent_nr));
    addresses.Seek(vnr);
    while (addresses.Text(nr) == vnr && !addresses.eof()) {
      const std::string vstate(addresses.Text(state));
      const std::string vcity(addresses.Text(city));
      const std::string vcountry(addresses.Text(country));
      const std::string vcity2 =
          *PlaceLabel(fields.Read(addresses), LabelRule::kSeek);
      if (places.Seek(vcity2)) {
        places.Replace(patcount, places.Number(patcount) + 1);
      }
      while (vnr == addresses.Text(nr) && vcity == addresses.Text(city) &&
             vstate == addresses.Text(state) &&
             vcountry == addresses.Text(country) && !addresses.eof()) {
        addresses.Skip();
      }
    }
  }
}

}  // namespace

void CountPlaces(Session& s) {
  CountPatentRuns(s);
  CountPatents(s);
  SetStateOfNonUsAddresses(s.area(2), "  ");
  s.ws.CloseAll();
}

}  // namespace app
