// The window address table and the window's place table.
//
// The addresses of the window's patents are copied through a relation into
// the filtered patent table; non-US addresses get the state placeholder "XX"
// so that one city and country make one key whatever state they came with;
// a unique index on city, state and country then shows one address per
// place, and each gives the place its label.
#include <string>

#include "app/place_label.h"
#include "app/steps.h"
#include "platform/files.h"
#include "platform/index.h"
#include "platform/value.h"

namespace app {

using platform::Table;
using platform::WorkArea;

namespace {

// Creates the empty place table "wrd" + year from the template "words" and
// opens it in area 1, indexed on its label.
void CreatePlaceTable(Session& s) {
  WorkArea& places = s.area(1);
  places.Use("words");
  s.vwrd = "wrd" + s.vyear;
  places.CopyStructure(s.vwrd);
  places.Use(s.vwrd);
  places.table().RequireField("word");
  places.IndexOn(FieldKey("word"), "word", false);
}

// Copies the addresses whose `nr` is the `nr` of a patent of the window
// into "temp2a", and opens it in area 2.
void CopyWindowAddresses(Session& s) {
  WorkArea& patents = s.area(3);
  WorkArea& addresses = s.area(2);
  addresses.Use("temp2");
  addresses.IndexOn(FieldKey("nr"), "nr2", false);
  addresses.ClearRelations();
  addresses.SetRelation(s.ws.alias("c"), FieldKey("nr"));
  platform::EraseFile("temp2a.dbf");
  const int address_nr = addresses.table().RequireField("nr");
  const int patent_nr = patents.table().RequireField("nr");
  addresses.CopyTo("temp2a", [&] {
    return platform::ExactEquals(addresses.Text(address_nr),
                                 patents.Text(patent_nr));
  });
  addresses.Use("temp2a");
}

// Appends one place per distinct key, labelled by its first address.
void LabelPlaces(Session& s) {
  WorkArea& places = s.area(1);
  WorkArea& addresses = s.area(2);
  const AddressFields fields(addresses.table());
  const int word = places.table().RequireField("word");
  for (addresses.GoTop(); !addresses.eof(); addresses.Skip()) {
    const auto label = PlaceLabel(fields.Read(addresses), LabelRule::kFull);
    if (!label) continue;
    places.AppendBlank();
    places.Replace(word, *label);
  }
}

}  // namespace

void BuildWindowPlaces(Session& s) {
  WorkArea& patents = s.area(3);
  patents.GoTop();
  patents.IndexOn(FieldKey("nr"), "nr", false);
  CreatePlaceTable(s);
  CopyWindowAddresses(s);
  SetStateOfNonUsAddresses(s.area(2), "XX");

  s.ws.settings().unique = true;
  s.area(2).IndexOn(PlaceKey(), "city2", true);
  platform::EraseFile("temp.txt");
  LabelPlaces(s);
  s.ws.settings().unique = false;
}

}  // namespace app
