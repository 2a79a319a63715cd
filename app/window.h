// One window of years, computed from the grouping: its places and counts,
// occurrence and co-occurrence tables, place attributes and ranks, and the
// texts of its map-overlay and network files. A window is a value: it
// depends on the run's inputs alone and changes nothing, so windows can be
// computed on several threads and their files written in order afterwards.
#ifndef ATLASRUN_APP_WINDOW_H_
#define ATLASRUN_APP_WINDOW_H_

#include <string>
#include <vector>

#include "app/grouping.h"
#include "app/inputs.h"
#include "app/occurrence.h"
#include "app/preparation.h"
#include "platform/dbf_file.h"
#include "platform/index.h"

namespace app {

// What every window reads.
struct RunInputs {
  const WindowTables& tables;
  const Preparation& prep;
  const Grouping& grouping;
  const platform::Index& geo_by_word;
  double nryears;
};

struct WindowResult {
  enum class Kind {
    kEmpty,          // no place: only the place table
    kTooManyPlaces,  // more places than a table has columns: the place table
    kComplete,       // every file of the window
  };

  Window window;
  Kind kind = Kind::kEmpty;
  std::vector<std::string> warnings;
  // When not empty, the run stops at this window with this error, and the
  // window leaves no file.
  std::string error;

  std::string place_table;        // the bytes of "wrd" + year
  std::string place_index;        // the place table by label ("word")
  // A complete window:
  std::string overlay_scratch;    // "temp.txt"
  std::string network;            // "paj" + year + ".txt"
  std::string attributes;         // the bytes of "geotemp"
  std::string attributes_index;   // "geotemp" by label ("word2")
  // The labels in "geotemp" of the places without coordinates, in place
  // order: the maps leave them out.
  std::vector<std::string> without_coordinates;
  platform::Layout cells;         // the columns of "matrix" and "coocc"
  Occurrences occurrences;
  Cooccurrences cooccurrences;
};

WindowResult ComputeWindow(const RunInputs& run, const Window& window);

}  // namespace app

#endif  // ATLASRUN_APP_WINDOW_H_
