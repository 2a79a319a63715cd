// What the main procedure and the output procedure share.
//
// A Session holds the three work areas, the line output (console and
// alternate file) and the run's working values: the window length, the
// window's first year as number and text, and the name of the window's place
// table. Every step of a window takes the session and finds the work areas
// as the step before it left them.
#ifndef ATLASRUN_APP_SESSION_H_
#define ATLASRUN_APP_SESSION_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/occurrence.h"
#include "platform/console.h"
#include "platform/text_output.h"
#include "platform/work_area.h"

namespace app {

struct Session {
  Session(platform::Console& console_in)
      : console(console_in), out(console_in) {}

  platform::Console& console;
  platform::Workspace ws;
  platform::TextOutput out;

  double vsize = 1;      // patent-count threshold of a shown place
  double nryears = 5;    // years in a window
  double endyear = 0;    // the largest year of the patent table
  double nyear = 0;      // first year of the current window
  std::string vyear;     // the same year as text
  std::string vwrd;      // name of the window's place table: "wrd" + vyear

  // Set when a window could not be completed (too many places); the run
  // goes on but ends with a non-zero exit code.
  bool incomplete = false;

  // The occurrence table of the latest window, written when the run ends:
  // every window's table replaces the one before it, so only the last one
  // is ever seen, and it is the largest file of a run.
  std::optional<OccurrenceTable> last_occurrences;

  // The cells of the co-occurrence table as last read, with the content id
  // of the table they were read from.
  std::string cells_source;
  std::vector<int64_t> cells;

  // Seconds spent per phase of the run, reported on standard error when
  // the environment sets ATLASRUN_PHASE_TIMES.
  std::map<std::string, double> phase_seconds;

  platform::WorkArea& area(int number) { return ws.area(number); }
};

// Adds the time since `start` to `phase` and returns the current time.
std::chrono::steady_clock::time_point EndPhase(
    Session& session, const char* phase,
    std::chrono::steady_clock::time_point start);

// Writes the last window's occurrence table, if one is waiting.
void WriteLastOccurrences(Session& session);

// The patent-count filter of the shown places: "patcount >=vsize".
platform::Condition ShownPlaceFilter(const Session& session,
                                     const platform::Table& table);

// The key expression of a single field, with the field's name as its text.
platform::KeyExpr FieldKey(const std::string& field);

// A number field's value as text: at the field's own width and decimals,
// blanks removed.
std::string FieldText(const platform::Table& table, int field, double value);

// The record number that `text` carries after its first character (a
// patent's `nr` names its row so, a column name "v12" its record); 0, the
// end of file, when that is not a number from 1 to `record_count`.
uint32_t RecordAfterFirstCharacter(std::string_view text,
                                   uint32_t record_count);

// The size of a count on the map and in the network: the natural logarithm
// of 1 + `count` as text with two decimals.
std::string LogText(double count);

}  // namespace app

#endif  // ATLASRUN_APP_SESSION_H_
