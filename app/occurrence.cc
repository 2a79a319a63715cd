/*
 * Builds a window's occurrence table from the address grouping and derives the co-occurrence table
 * from it. Both are kept sparse and written as DBF records of fixed kCellWidth cells.
 * CollectOccurrences walks the groups row by row and counts addresses per place.
 * CountCooccurrences regroups those cells by column and sums the products for each pair of places.
 * WriteOccurrenceTable and CooccurrenceTableBytes expand the cells into records in which every
 * unlisted cell is 0.
 */
#include "app/occurrence.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/parallel.h"
#include "platform/value.h"

namespace app {

using platform::Error;
using platform::Field;
using platform::Layout;

namespace {

// Puts `value` right-aligned into a cell at `at`.
void PutCell(char* at, uint64_t value) {
  // Digits are written leftward from the cell's right edge, then the rest is blanked; e.g. 42 in a
  // 6-wide cell is four blanks and "42". A value with more than kCellWidth digits keeps only its
  // last kCellWidth digits.
  char* digit = at + kCellWidth;
  do {
    *--digit = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && digit > at);
  std::memset(at, ' ', static_cast<size_t>(digit - at));
}

// A record of `columns` cells that all hold 0.
std::string ZeroRecord(uint32_t columns) {
  // A leading flag byte comes first, left blank, then each cell as blanks ending in 0. Because of
  // that leading byte, position (c+1)*kCellWidth is the last byte of cell c.
  std::string record(1 + size_t{columns} * kCellWidth, ' ');
  for (uint32_t c = 0; c < columns; ++c) record[size_t{c + 1} * kCellWidth] = '0';
  return record;
}

}  // namespace

void Occurrences::Add(uint32_t row, uint32_t column, uint32_t count) {
  // A new row opens a range that starts where the previous row ended, so `first` always has one
  // more entry than `rows`.
  if (rows.empty() || rows.back() != row) {
    rows.push_back(row);
    first.push_back(first.back());
  }
  columns.push_back(column);
  counts.push_back(count);
  ++first.back();
}

// Column names come from each place's `varname`, right-trimmed. An Error from MakeLayout is
// rethrown naming the `varname` field of "words" and its width, with the original text appended.
Layout OccurrenceLayout(const Places& places, const PlaceTemplate& words) {
  std::vector<Field> fields;
  for (uint32_t recno = 1; recno <= places.size(); ++recno) {
    fields.push_back({std::string(platform::TrimRight(
                          places.table().Raw(recno, words.varname))),
                      'N', kCellWidth, 0, 0});
  }
  try {
    return platform::MakeLayout("matrix", std::move(fields));
  } catch (const Error& e) {
    const Field& varname = words.file.field(words.varname);
    throw Error(words.file.path() + ": field " + varname.name + " (" +
                std::to_string(varname.length) + ") is too narrow to name the " +
                std::to_string(places.size()) + " places' columns: " + e.what());
  }
}

Occurrences CollectOccurrences(const Grouping& grouping, const WindowPatents& patents,
                               const Places& places, const PatentTable& table) {
  // Gives the place of an address through the state-only label of its class; the result is
  // negative when no place has that label.
  auto place_of = [&](uint32_t member) {
    return places.Find(grouping.ClassOfMember(member).state_only_label);
  };
  // A patent whose `nr` names no row may have no address at a place.
  std::vector<uint8_t> in_window(grouping.group_count(), 0);
  for (const uint32_t group : patents.groups) {
    in_window[group] = 1;
    // Row 0 means the group's `nr` named no patent record. That is an error only when one of the
    // group's addresses falls at a place.
    if (grouping.row[group] != 0) continue;
    for (const uint32_t m : grouping.Members(group)) {
      if (place_of(m) < 0) continue;
      const uint32_t patent = grouping.patent[group];
      throw Error("attempt to replace FIELD on EOF;area matrix: the nr '" +
                  std::string(platform::TrimRight(table.file.Raw(patent, table.nr))) +
                  "' of record " + std::to_string(patent) + " of " + table.file.path() +
                  " names no record of it (a letter and a number from 1 to " +
                  std::to_string(table.file.record_count()) + ")");
    }
  }

  Occurrences occurrences;
  // `row_count` is every patent record, not only the window's, so the table has one record per
  // patent.
  occurrences.row_count = grouping.patent_count;
  occurrences.column_count = places.size();
  std::vector<uint32_t> cells;  // the column of each address, one by one
  // The largest cell, the first of equals: only it is named when it is too
  // wide.
  uint32_t largest = 0, largest_row = 0, largest_column = 0;
  const std::vector<uint32_t>& by_row = grouping.groups_by_row;
  // Each pass of the outer loop takes the consecutive groups of one row and counts only those in
  // the window. In-window row-0 groups with an address at a place have already thrown above, so
  // row 0 gets no cell.
  for (size_t i = 0; i < by_row.size();) {
    const uint32_t row = grouping.row[by_row[i]];
    cells.clear();
    for (; i < by_row.size() && grouping.row[by_row[i]] == row; ++i) {
      const uint32_t group = by_row[i];
      if (!in_window[group]) continue;
      for (const uint32_t m : grouping.Members(group)) {
        const int32_t place = place_of(m);
        if (place >= 0) cells.push_back(static_cast<uint32_t>(place));
      }
    }
    // Sorting makes equal places adjacent and the columns ascending, as Add requires; e.g. places
    // 3, 1, 3 give cells (1, count 1) and (3, count 2).
    std::sort(cells.begin(), cells.end());
    for (size_t c = 0; c < cells.size();) {
      const uint32_t column = cells[c];
      uint32_t count = 0;
      for (; c < cells.size() && cells[c] == column; ++c) ++count;
      if (count > largest) {
        largest = count;
        largest_row = row;
        largest_column = column;
      }
      occurrences.Add(row, column, count);
    }
  }
  // Only the largest count is compared with the biggest whole number a kCellWidth-digit cell
  // holds.
  if (largest > platform::LargestWholeNumber(kCellWidth, 0)) {
    throw Error("number field overflow: matrix, row " + std::to_string(largest_row) + ": " +
                std::to_string(largest) + " addresses at place '" +
                std::string(platform::TrimRight(
                    places.Label(static_cast<int32_t>(largest_column)))) +
                "' do not fit a cell of " + std::to_string(kCellWidth) + " digits");
  }
  return occurrences;
}

Cooccurrences CountCooccurrences(const Occurrences& occurrences) {
  const uint32_t n = occurrences.column_count;
  // The cells by column: the rows (positions in `rows`) and counts.
  std::vector<uint32_t> column_first(n + 1, 0);
  // This is a counting sort. Each column's cells are first counted into the slot after it, and the
  // prefix sums then make column_first[c] the start of column c.
  for (const uint32_t column : occurrences.columns) ++column_first[column + 1];
  for (uint32_t c = 0; c < n; ++c) column_first[c + 1] += column_first[c];
  std::vector<uint32_t> column_rows(occurrences.columns.size());
  std::vector<uint32_t> column_counts(occurrences.columns.size());
  {
    // `at` is the next free slot of each column. Walking the rows in order leaves each column's
    // rows ascending.
    std::vector<uint32_t> at(column_first.begin(), column_first.end() - 1);
    // `r` is an index into `rows`, not a row number, so `first[r]` addresses its cells directly.
    for (uint32_t r = 0; r < occurrences.rows.size(); ++r) {
      for (uint32_t i = occurrences.first[r]; i < occurrences.first[r + 1]; ++i) {
        const uint32_t slot = at[occurrences.columns[i]]++;
        column_rows[slot] = r;
        column_counts[slot] = occurrences.counts[i];
      }
    }
  }

  Cooccurrences result;
  std::vector<uint64_t> sum(n, 0);
  std::vector<uint32_t> touched;
  // For place p, every row that holds p adds, for each other place q in that row, the product of
  // the two cells. For example, a row with 2 addresses at p and 3 at q adds 6 to the pair.
  for (uint32_t p = 0; p < n; ++p) {
    touched.clear();
    for (uint32_t i = column_first[p]; i < column_first[p + 1]; ++i) {
      const uint32_t r = column_rows[i];
      const uint64_t count = column_counts[i];
      for (uint32_t j = occurrences.first[r]; j < occurrences.first[r + 1]; ++j) {
        const uint32_t q = occurrences.columns[j];
        if (q == p) continue;
        // A zero sum marks q as untouched for this p. Counts are at least 1, so a touched q never
        // stays at 0.
        if (sum[q] == 0) touched.push_back(q);
        sum[q] += count * occurrences.counts[j];
      }
    }
    std::sort(touched.begin(), touched.end());
    for (const uint32_t q : touched) {
      result.others.push_back(q);
      result.counts.push_back(static_cast<uint32_t>(
          std::min<uint64_t>(sum[q], UINT32_MAX)));
      // Clearing only the touched entries leaves `sum` all zeros for the next place without a pass
      // over all n.
      sum[q] = 0;
    }
    // After the loop, `first` has n + 1 entries.
    result.first.push_back(static_cast<uint32_t>(result.others.size()));
  }
  return result;
}

namespace {

// Records `begin` to `end` - 1 of the occurrence table, into `buffer`.
void FillRecords(const Occurrences& occurrences, const std::string& zero, uint32_t begin,
                 uint32_t end, std::string& buffer) {
  // Starts from zero records and overwrites the listed cells. Rows are 1-based record numbers, and
  // row r sits r - begin records into the buffer.
  buffer.clear();
  for (uint32_t row = begin; row < end; ++row) buffer += zero;
  const auto& rows = occurrences.rows;
  // `rows` is ascending, so lower_bound finds the first stored row at or after `begin`.
  for (auto r = std::lower_bound(rows.begin(), rows.end(), begin); r != rows.end() && *r < end;
       ++r) {
    const size_t i = static_cast<size_t>(r - rows.begin());
    char* record = buffer.data() + size_t{*r - begin} * zero.size();
    for (uint32_t c = occurrences.first[i]; c < occurrences.first[i + 1]; ++c) {
      PutCell(record + 1 + size_t{occurrences.columns[c]} * kCellWidth, occurrences.counts[c]);
    }
  }
}

}  // namespace

bool WriteOccurrenceTable(platform::AtomicFile& file, const Layout& layout,
                          const Occurrences& occurrences,
                          const std::atomic<bool>& cancel) {
  const std::string zero = ZeroRecord(occurrences.column_count);
  // Rows per part keep each write near 1 MiB, with at least 1 row when a record exceeds that. For
  // example, 100 places give 601-byte records and 1744 rows per part.
  const uint32_t rows_per_part =
      static_cast<uint32_t>(std::max<size_t>(1, (size_t{1} << 20) / zero.size()));
  // A rounded-up division, so the last part may hold fewer rows.
  const uint32_t parts = (occurrences.row_count + rows_per_part - 1) / rows_per_part;
  const std::string header = platform::DbfHeader(layout, occurrences.row_count);
  file.WriteAt(0, header);
  uint64_t offset = header.size();

  // The parts are filled ahead on two threads and written one after the
  // other: the file system takes one write into a file at a time, and more
  // fillers only take memory bandwidth from the write. Their buffers are
  // used again, as fresh memory costs more than the filling.
  std::mutex spare_mutex;
  std::vector<std::string> spare;
  auto fill = [&](size_t part) {
    const uint32_t begin = 1 + static_cast<uint32_t>(part) * rows_per_part;
    const uint32_t end = std::min(occurrences.row_count + 1, begin + rows_per_part);
    std::string buffer;
    {
      std::lock_guard<std::mutex> lock(spare_mutex);
      if (!spare.empty()) {
        buffer = std::move(spare.back());
        spare.pop_back();
      }
    }
    FillRecords(occurrences, zero, begin, end, buffer);
    return buffer;
  };
  // Parts reach `write` in part order, so `offset` advances one part at a time. The used buffer
  // goes back to `spare` for a later fill.
  auto write = [&](size_t, std::string&& buffer) {
    file.WriteAt(offset, buffer);
    offset += buffer.size();
    std::lock_guard<std::mutex> lock(spare_mutex);
    spare.push_back(std::move(buffer));
  };
  // When cancelled, this returns before the end-of-file byte is written.
  if (!platform::ComputeInOrder<std::string>(parts, fill, write, 2, &cancel)) return false;
  file.WriteAt(offset, std::string_view(&platform::kDbfEndOfFile, 1));
  return true;
}

std::string CooccurrenceTableBytes(const Layout& layout,
                                   const Cooccurrences& cooccurrences) {
  // There is one column per place, so the table is square: n records of n cells.
  const auto n = static_cast<uint32_t>(layout.fields.size());
  const std::string zero = ZeroRecord(n);
  std::string bytes = platform::DbfHeader(layout, n);
  bytes.reserve(bytes.size() + size_t{n} * zero.size() + 1);
  for (uint32_t p = 0; p < n; ++p) {
    const size_t at = bytes.size();
    bytes += zero;
    // Place p never appears among its own `others`, so its diagonal cell keeps the 0 from the zero
    // record.
    for (uint32_t i = cooccurrences.first[p]; i < cooccurrences.first[p + 1]; ++i) {
      PutCell(bytes.data() + at + 1 + size_t{cooccurrences.others[i]} * kCellWidth,
              cooccurrences.counts[i]);
    }
  }
  bytes.push_back(platform::kDbfEndOfFile);
  return bytes;
}

}  // namespace app
