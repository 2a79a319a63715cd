// The occurrence table (patents by places) and the co-occurrence table
// (places by places), computed from the window's addresses.
//
// The occurrence table has one row per patent record and one column per
// place, and counts the window's addresses of that patent at that place. It
// is almost all zeros, so it is kept as its non-zero cells and written as a
// stream; the co-occurrence counts (the sum over rows of the products of two
// columns) come from the places of each row, never from a walk per pair.
#ifndef ATLASRUN_APP_OCCURRENCE_H_
#define ATLASRUN_APP_OCCURRENCE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dbf_file.h"
#include "platform/table.h"

namespace app {

// A non-zero cell of the occurrence table; `column` counts from 0.
struct OccurrenceCell {
  uint32_t row;
  int column;
  int64_t count;
};

// The non-zero cells, sorted by row and column, one entry per cell.
struct Occurrences {
  uint32_t row_count = 0;
  int column_count = 0;
  std::vector<OccurrenceCell> cells;
};

// An occurrence table waiting to be written: its columns and its cells.
struct OccurrenceTable {
  platform::Layout layout;
  Occurrences occurrences;
};

// Adds up a list of single hits (any order, repeats allowed) into cells.
Occurrences MergeHits(uint32_t row_count, int column_count,
                      std::vector<OccurrenceCell> hits);

// Writes table `name` with `layout`: `row_count` records, every cell the
// number 0 but the non-zero cells of `occurrences`.
void WriteOccurrenceTable(const std::string& name,
                          const platform::Layout& layout,
                          const Occurrences& occurrences);

// Cell (i, j), i != j, of the co-occurrence counts: the sum over rows of
// column i times column j; the diagonal stays 0. Row-major, n by n.
std::vector<int64_t> CooccurrenceCounts(const Occurrences& occurrences);

// Writes table `name` with `layout` (n fields): n records holding `counts`.
// The diagonal is written as 0 at once, the value the output procedure
// gives it, so that its reset finds nothing to change.
void WriteCooccurrenceTable(const std::string& name,
                            const platform::Layout& layout,
                            const std::vector<int64_t>& counts);

// The cells of a table of whole numbers (the co-occurrence table), row by
// row: blanks read 0.
std::vector<int64_t> ReadCounts(const platform::Table& table);

}  // namespace app

#endif  // ATLASRUN_APP_OCCURRENCE_H_
