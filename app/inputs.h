// The four input tables of a run, opened and checked before anything is
// written.
//
// OpenInputTables reads "ti", "temp2", "words" and "geo" from the current
// directory (the name's letter case ignored when the exact name is
// missing), checks each as a DBF file (platform/dbf_file.h) and checks what
// the run relies on: the fields it reads are present with the types it
// needs, `nr` is as wide in the patents as in the addresses, `patnr` is of
// one kind in both, `state` holds the placeholder "XX", every number field
// the run writes into has fewer decimals than its width, and every value it
// reads from a number field (`fyear`, `latit`, `longit`, a `patnr` of
// numbers) is empty (blanks or asterisks) or a number, `fyear` a whole one.
// Every defect is an Error naming the file and the field (and the record,
// for a value).
#ifndef ATLASRUN_APP_INPUTS_H_
#define ATLASRUN_APP_INPUTS_H_

#include <string>
#include <vector>

#include "platform/dbf_file.h"

namespace app {

// "ti": one record per patent.
struct PatentTable {
  platform::DbfFile file;
  int patnr, nr, fyear;
};

// The fields of "temp2" that the run reads, by position.
struct AddressFields {
  int patnr = 0, nr = 0, city = 0, state = 0, country = 0, cc = 0;
};

// "temp2": one record per inventor address.
struct AddressTable : AddressFields {
  platform::DbfFile file;
};

// "temp2" once its records are grouped: its fields and the file that holds
// it, but no record.
struct AddressLayout : AddressFields {
  platform::TableLayout file;
};

// "words": the structure of every window's place table.
struct PlaceTemplate {
  platform::DbfFile file;
  int word, wordcount, fwordcount, patcount, varname;
};

// "geo": coordinates by place label, and the structure of the place
// attribute table.
struct GeocodeTable {
  platform::DbfFile file;
  int word, latit, longit, wordcount, patcount, iwordc, percentile, iperc;
};

struct InputTables {
  PatentTable patents;
  AddressTable addresses;
  PlaceTemplate words;
  GeocodeTable geo;
};

// The tables as the windows read them: the addresses only as far as the
// grouping (app/grouping.h) holds them, their table's records let go.
struct WindowTables {
  PatentTable patents;
  AddressLayout addresses;
  PlaceTemplate words;
  GeocodeTable geo;
};

InputTables OpenInputTables();

// The tables as the windows read them, and the header and records of the
// address table, taken out to be written back and freed on their own.
struct ReleasedTables {
  WindowTables tables;
  std::string address_bytes;
};
ReleasedTables ReleaseAddresses(InputTables tables);

// The files of the four tables, as opened.
template <typename Tables>
std::vector<std::string> InputPaths(const Tables& tables) {
  return {tables.patents.file.path(), tables.addresses.file.path(), tables.words.file.path(),
          tables.geo.file.path()};
}

// The paths of the four input tables, found as OpenInputTables finds them;
// nothing is read.
std::vector<std::string> InputTablePaths();

}  // namespace app

#endif  // ATLASRUN_APP_INPUTS_H_
