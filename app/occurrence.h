// A window's occurrence table (patents by places) and co-occurrence table
// (places by places).
//
// The occurrence table has one row per patent record and one column per
// place; a cell counts the window's addresses of that patent at that place.
// It is almost all zeros, so it is kept as its non-zero cells and written,
// when at all, as a stream. The co-occurrence count of two places, the sum
// over rows of the products of their cells, comes from the places of each
// row, never from a walk over all rows per pair.
#ifndef ATLASRUN_APP_OCCURRENCE_H_
#define ATLASRUN_APP_OCCURRENCE_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/grouping.h"
#include "app/inputs.h"
#include "app/window_places.h"
#include "platform/dbf_file.h"
#include "platform/files.h"

namespace app {

// The width of the cells of both tables.
inline constexpr int kCellWidth = 6;

// The non-zero cells, row by row in ascending row order; within a row by
// ascending column (0-based). Row i of `rows` holds the cells
// first[i] .. first[i + 1] - 1.
struct Occurrences {
  uint32_t row_count = 0;
  uint32_t column_count = 0;
  std::vector<uint32_t> rows;
  std::vector<uint32_t> first{0};
  std::vector<uint32_t> columns;
  std::vector<uint32_t> counts;

  // Appends a cell; rows come in ascending order, columns within a row too.
  void Add(uint32_t row, uint32_t column, uint32_t count);
};

// The co-occurrence counts, place by place: for place p the other places it
// shares a row with and the count, others[first[p]] .. others[first[p + 1]
// - 1] in ascending order. The diagonal is 0 and not held.
struct Cooccurrences {
  std::vector<uint32_t> first{0};
  std::vector<uint32_t> others;
  std::vector<uint32_t> counts;
};

// The occurrence table's structure: one number column kCellWidth wide per
// place, named by the place's `varname`. Names that come out equal are an
// Error naming `varname` of "words".
platform::Layout OccurrenceLayout(const Places& places, const PlaceTemplate& words);

// Every address of the window adds 1 in its patent's row, at the place its
// state-only label finds. A label that finds a place while the `nr` names no
// row (its number after the first character is not a record of the patent
// table) is the error "attempt to replace FIELD on EOF;area matrix", as a
// store into a record that does not exist; a cell
// too wide is an Error naming the largest cell (the first of equals).
Occurrences CollectOccurrences(const Grouping& grouping, const WindowPatents& patents,
                               const Places& places, const PatentTable& table);

// The co-occurrence counts (capped at UINT32_MAX; whether they fit a cell
// is for the caller to check before writing them).
Cooccurrences CountCooccurrences(const Occurrences& occurrences);

// Writes the table with `layout` into `file` (which the caller commits): a
// record per row, every cell the number 0 but the non-zero cells. Records
// are filled ahead on other threads and go to the file in order, in writes
// of about 1 MiB. Stops early, unfinished, and returns false when `cancel`
// turns true.
bool WriteOccurrenceTable(platform::AtomicFile& file, const platform::Layout& layout,
                          const Occurrences& occurrences,
                          const std::atomic<bool>& cancel);

// The bytes of the co-occurrence table: a record per place, the diagonal 0;
// every count must fit a cell.
std::string CooccurrenceTableBytes(const platform::Layout& layout,
                                   const Cooccurrences& cooccurrences);

}  // namespace app

#endif  // ATLASRUN_APP_OCCURRENCE_H_
