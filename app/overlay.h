// The map-overlay file of a window.
//
// Its lines are written first into the scratch text "temp.txt", each
// preceded by a line feed: the header, a waypoint per shown place with
// coordinates, coloured by the percentile class of its fractional count, an
// empty line, then for every pair of located places that share patents, in
// label order, a track of two lines and an empty line. The map-overlay file
// is a copy of the scratch text made in pieces: its first 10 bytes lose
// their line breaks (the line feed ahead of the header), the rest, read in
// blocks of 512, loses every byte 26, and the last block its trailing
// blanks.
#ifndef ATLASRUN_APP_OVERLAY_H_
#define ATLASRUN_APP_OVERLAY_H_

#include <string>
#include <string_view>

#include "app/inputs.h"
#include "app/occurrence.h"
#include "app/window_places.h"
#include "platform/dbf_file.h"
#include "platform/index.h"
#include "platform/table.h"

namespace app {

// The scratch text of a window, from its place attribute table (and that
// table by label), its places (whose `varname` gives each place its column),
// the co-occurrence table's structure and counts.
std::string OverlayScratchText(const platform::Table& attributes,
                               const platform::Index& by_label, const GeocodeTable& geo,
                               const Places& places, const PlaceTemplate& words,
                               const platform::Layout& cells,
                               const Cooccurrences& cooccurrences);

// The map-overlay file of scratch text `scratch`: the first 10 bytes
// without their line breaks, the rest in blocks of 512 without the byte 26,
// and no trailing blanks after the last block.
std::string OverlayFileBytes(std::string_view scratch);

}  // namespace app

#endif  // ATLASRUN_APP_OVERLAY_H_
