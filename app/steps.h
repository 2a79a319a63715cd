// The steps of one year window, in the order the window runs them.
//
// Each step finds the work areas as the step before it left them and leaves
// them for the next one; the comments of each function name what it expects.
#ifndef ATLASRUN_APP_STEPS_H_
#define ATLASRUN_APP_STEPS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/session.h"

namespace app {

// The window address table "temp2a" and the window's place table
// "wrd" + year. Expects "ti" in area 3 with the window filter.
void BuildWindowPlaces(Session& session);

// `wordcount`, `fwordcount` and `patcount` of every place; closes all.
void CountPlaces(Session& session);

// Writes into `varname` of every place of the place table open in `places`
// the name of its column: "v" followed by its record number.
void NumberPlaces(platform::WorkArea& places);

// The cells of the co-occurrence table `table`, row by row; read once for
// each version of the table.
const std::vector<int64_t>& CooccurrenceCells(Session& session,
                                              const platform::Table& table);

// Numbers the places and writes the occurrence table "matrix" and the
// co-occurrence table "coocc". Returns false, after reporting it, when the
// window has more places than a table can have columns.
bool BuildOccurrenceTables(Session& session);

// Zeroes the diagonal of "coocc" (the first work of the output procedure).
void ResetCooccurrenceDiagonal(Session& session);

// The place attribute table "geotemp": counts and coordinates per place.
void BuildPlaceAttributes(Session& session);

// `percentile` and `iperc` of every shown place of "geotemp".
void RankPlaces(Session& session);

// The scratch text file "temp.txt": header, waypoints and tracks.
void WriteOverlayWaypoints(Session& session);
void WriteOverlayTracks(Session& session);

// Copies the scratch text into "pat" + year + ".txt" and erases the
// window's scratch tables.
void AssembleOverlayFile(Session& session);

// Copies the scratch text `from` into `to`: the first bytes without their
// line breaks, the rest in blocks without the byte 26, and no trailing
// blanks after the last block.
void CopyOverlayText(const std::string& from, const std::string& to);

// The Pajek network file "paj" + year + ".txt".
void WriteNetworkFile(Session& session);

}  // namespace app

#endif  // ATLASRUN_APP_STEPS_H_
