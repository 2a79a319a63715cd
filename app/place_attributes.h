// The place attribute table "geotemp" of a window, and its percentile ranks.
//
// It has the structure of the geocode table "geo" and a record per place, in
// place order. A record takes the values of the fields that the place table
// also has, then the place's counts (`wordcount` the fractional count,
// `patcount`, `iwordc` the number of patent runs) from the first place whose
// label begins with its label, and `latit` and `longit` from the first
// geocode label that begins with it (0 and 0 when none does). The shown
// places (`patcount` at least 1) are ranked: the share of shown places with
// a strictly lower fractional count (`percentile`) and number of patent
// runs (`iperc`).
#ifndef ATLASRUN_APP_PLACE_ATTRIBUTES_H_
#define ATLASRUN_APP_PLACE_ATTRIBUTES_H_

#include <string>
#include <vector>

#include "app/inputs.h"
#include "app/window_places.h"
#include "platform/index.h"
#include "platform/table.h"

namespace app {

// The patent count from which a place is shown.
inline constexpr double kShownFrom = 1;

// Whether a place of the table has coordinates: it is on the maps.
inline bool HasCoordinates(double latitude, double longitude) {
  return !(latitude == 0 && longitude == 0);
}

// The values are made first and checked after, field by field in the order
// they are stored (the carried numbers, then `wordcount`, `patcount`,
// `iwordc`, `latit`, `longit`): a field too narrow for a value is an Error
// naming the field of "geo" and the value that needs the most room. A label cut to the width of `word` adds a warning.
platform::Table PlaceAttributes(const Places& places, const PlaceTemplate& words,
                                const GeocodeTable& geo,
                                const platform::Index& geo_by_word,
                                std::vector<std::string>& warnings);

// Fills `percentile` and `iperc` of the shown places, checked as
// PlaceAttributes checks its values.
void RankPlaces(const GeocodeTable& geo, platform::Table& attributes);

}  // namespace app

#endif  // ATLASRUN_APP_PLACE_ATTRIBUTES_H_
