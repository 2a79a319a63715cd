// The preparation of a run: every address takes the `nr` of its patent, and
// the years of the patents give the windows.
//
// An address's patent is the first patent, in `patnr` order (ties in record
// order), whose `patnr` begins with the address's `patnr`, both compared on
// the shorter of the two widths. An address
// whose `patnr` no patent has takes a blank `nr`. An address whose `nr` is
// blank, for that reason or because its patent's is, is in no window. Every
// distinct year of the patents, in ascending order, starts a window of
// `nryears` years, until the first year whose window would end after the
// largest year.
#ifndef ATLASRUN_APP_PREPARATION_H_
#define ATLASRUN_APP_PREPARATION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/inputs.h"

namespace app {

// A window of years: its first year, as a number and as the text that names
// its files.
struct Window {
  double first_year = 0;
  std::string year_text;
};

// Records of a table that a warning names: how many, and the first few.
struct RecordExamples {
  static constexpr size_t kShown = 3;
  uint32_t count = 0;
  std::vector<uint32_t> first;  // in record order

  void Add(uint32_t recno) {
    if (first.size() < kShown) first.push_back(recno);
    ++count;
  }
};

struct Preparation {
  // By address (record number - 1): the record of the patent whose `nr` it
  // takes, or 0 when the `nr` it takes is blank (no patent has its `patnr`,
  // or its patent's `nr` is blank).
  std::vector<uint32_t> patent_of_address;
  uint32_t addresses_without_patent = 0;
  uint32_t addresses_of_blank_nr = 0;
  // Patents whose `nr` is neither blank nor a letter followed by their own
  // record number (they may share a row of the occurrence table), and
  // patents whose `fyear` is empty (year 0).
  RecordExamples patents_with_other_nr;
  RecordExamples patents_without_year;
  // Whether the rewrite of `nr` changes the address table, and whether the
  // patent table holds records flagged as deleted.
  bool addresses_changed = false;
  bool patents_deleted = false;
  // The patents in year order (ties by record number), and their years.
  std::vector<uint32_t> patents_by_year;
  std::vector<double> years;
  std::vector<Window> windows;
  // The index files that the preparation leaves: "patnr", "patnr2" and
  // "fyear".
  std::string patnr_index, patnr2_index, fyear_index;
};

// Prepares the tables of `inputs`: the new `nr` values are written into the
// address table's bytes in memory.
Preparation Prepare(InputTables& inputs, double nryears);

// The header and records of the patent table with the deleted flag of
// every record cleared.
std::string RecalledPatents(const PatentTable& patents);

}  // namespace app

#endif  // ATLASRUN_APP_PREPARATION_H_
