// Whole table files by name, for the programs that make tables and for the
// tests: the data generators, dbf_roundtrip and the tests that write inputs
// and read back what a run left.
//
// A table is made in memory as a platform::Table and saved whole, with the
// records that should be deleted marked so; it is read back as the program
// reads it, as a platform::DbfFile. Fields are found by name once, before
// the records are filled or read.
#ifndef ATLASRUN_TOOLS_TABLE_FILES_H_
#define ATLASRUN_TOOLS_TABLE_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf_file.h"
#include "platform/table.h"

namespace tools {

// The file name of table `name`: "<name>.dbf".
std::string DbfPath(const std::string& name);

// Position of the field named `field` (letter case ignored); a missing
// field is the Error "table <name>: no field <field>" for a table in memory,
// "<path>: no field <field>" for a table read from its file.
int RequireField(const platform::Table& table, std::string_view field);
int RequireField(const platform::TableLayout& table, std::string_view field);

// Reads table `name` from "<name>.dbf", or, when no file has that exact
// name, from the one whose name differs in letter case only. Throws the
// Errors of platform::DbfFile::Read.
platform::DbfFile ReadTable(const std::string& name);

// Writes `table` whole as "<name>.dbf", replacing what was there, with the
// records numbered in `deleted` marked deleted. A number outside
// 1..record_count is the Error "attempt to change the deleted flag on
// EOF;area <name>"; nothing is written then.
void SaveTable(const platform::Table& table, const std::vector<uint32_t>& deleted = {});

}  // namespace tools

#endif  // ATLASRUN_TOOLS_TABLE_FILES_H_
