// A window's addresses, its place table and the places' counts.
//
// The window's addresses are those of the patent groups that have a patent
// in the window. Their distinct keys (city + state + country, the state
// placeholder in), in key order, are the window's places, each labelled by
// the full rule from the key's first address. The counts: `wordcount` and
// `fwordcount` from the patent runs (consecutive addresses of one `nr` in
// key order; each run adds 1 and 1 / its length to the place its first
// address's seek label finds), `patcount` from the window's patents (each
// adds 1 to every place its addresses find). A label finds the first place,
// in label order, whose label begins with it, as a seek does.
#ifndef ATLASRUN_APP_WINDOW_PLACES_H_
#define ATLASRUN_APP_WINDOW_PLACES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/grouping.h"
#include "app/inputs.h"
#include "app/preparation.h"
#include "platform/index.h"
#include "platform/table.h"

namespace app {

// The patent groups of a window, in `nr` order, with the number of the
// window's patents in each.
struct WindowPatents {
  std::vector<uint32_t> groups;
  std::vector<uint32_t> counts;
};

WindowPatents PatentsOfWindow(const Grouping& grouping, const Preparation& prep,
                              const Window& window, double nryears);

// The window's address table, in order: the addresses' positions among the
// grouping's members (their record numbers are grouping.members[...]).
std::vector<uint32_t> WindowMembers(const Grouping& grouping, const WindowPatents& patents);

// The window's place table, and the places that labels find in it.
class Places {
 public:
  // The label pass: one place per distinct key of the window's addresses,
  // into the table "wrd" + `window` (the window's year). Labels cut to the
  // width of `word` add a warning.
  Places(const Grouping& grouping, const WindowPatents& patents,
         const PlaceTemplate& words, const std::string& window,
         std::vector<std::string>& warnings);

  uint32_t size() const { return table_.record_count(); }
  platform::Table& table() { return table_; }
  const platform::Table& table() const { return table_; }
  // The label of place `place` (0-based), as stored.
  std::string_view Label(int32_t place) const {
    return table_.Raw(static_cast<uint32_t>(place) + 1, word_field_);
  }
  // The places in label order ("word").
  const platform::Index& by_word() const { return by_word_; }
  // The place (0-based) that label `label` finds, or -1.
  int32_t Find(int32_t label) const;

 private:
  const Grouping& grouping_;
  int word_field_;
  platform::Table table_;
  platform::Index by_word_;
  mutable std::vector<int32_t> found_;  // by label id; -2 not yet sought
};

// Fills `wordcount`, `fwordcount` and `patcount` of every place. The counts
// are made first and checked after, field by field in the order they are
// stored: a field too narrow for a count is an Error naming the field of
// "words" and the count that needs the most room.
void CountPlaces(const Grouping& grouping, const WindowPatents& patents,
                 const PlaceTemplate& words, Places& places);

// Writes into `varname` of every place "v" followed by its record number.
// Names cut to the width of `varname` add a warning.
void NumberPlaces(const PlaceTemplate& words, Places& places,
                  std::vector<std::string>& warnings);

}  // namespace app

#endif  // ATLASRUN_APP_WINDOW_PLACES_H_
