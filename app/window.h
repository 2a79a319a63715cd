// One window of years, computed from the grouping: its places and counts,
// occurrence and co-occurrence tables, place attributes and ranks, and the
// texts of its map-overlay and network files. A window is a value: it
// depends on the run's inputs alone and changes nothing, so windows can be
// computed on several threads and their files written in order afterwards.
#ifndef ATLASRUN_APP_WINDOW_H_
#define ATLASRUN_APP_WINDOW_H_

#include <optional>
#include <string>
#include <vector>

#include "app/grouping.h"
#include "app/inputs.h"
#include "app/occurrence.h"
#include "app/preparation.h"
#include "platform/dbf_file.h"
#include "platform/error.h"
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

// What a window whose places fit a table's columns adds to its place table:
// the map-overlay and network texts, the place attribute table and the
// occurrence and co-occurrence tables.
struct CompleteWindow {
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

// A computed window: the place table that every window leaves, and, when
// its places fit a table's columns, the rest of its files.
struct WindowResult {
  enum class Kind {
    kEmpty,          // no place: only the place table
    kTooManyPlaces,  // more places than a table has columns: the place table
    kComplete,       // every file of the window
  };

  Window window;
  std::vector<std::string> warnings;
  std::string place_table;        // the bytes of "wrd" + year
  std::string place_index;        // the place table by label ("word")
  bool too_many_places = false;
  std::optional<CompleteWindow> complete;

  Kind kind() const {
    return complete ? Kind::kComplete : too_many_places ? Kind::kTooManyPlaces : Kind::kEmpty;
  }
};

// A window that stops the run: its error, tagged with the window, and the
// warnings it gave before it, which come out ahead of the error.
class WindowFailure : public platform::Error {
 public:
  WindowFailure(Window window, const std::string& message, std::vector<std::string> warnings)
      : platform::Error(message), window_(std::move(window)), warnings_(std::move(warnings)) {}

  const Window& window() const { return window_; }
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  Window window_;
  std::vector<std::string> warnings_;
};

// Computes `window`; throws WindowFailure when the window stops the run
// (a value that does not fit, an `nr` that names no row, too little memory).
WindowResult ComputeWindow(const RunInputs& run, const Window& window);

}  // namespace app

#endif  // ATLASRUN_APP_WINDOW_H_
