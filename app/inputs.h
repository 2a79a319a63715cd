// The four input tables of a run, opened and checked before anything is
// written.
//
// OpenInputTables reads "ti", "temp2", "words" and "geo" from the current
// directory (the name's letter case ignored when the exact name is
// missing), checks each as a DBF file (platform/dbf_file.h) and checks what
// the run relies on: the fields it reads are present with the types it
// needs, `nr` is as wide in the patents as in the addresses, `patnr` is of
// one kind in both, and `state` holds the placeholder "XX". Every defect is
// an Error naming the file and the field.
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

// "temp2": one record per inventor address.
struct AddressTable {
  platform::DbfFile file;
  int patnr, nr, city, state, country, cc;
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

InputTables OpenInputTables();

// The paths of the four input tables, found as OpenInputTables finds them;
// nothing is read.
std::vector<std::string> InputTablePaths();

}  // namespace app

#endif  // ATLASRUN_APP_INPUTS_H_
