/*
 * Maps table names to "<name>.dbf" files and turns missing fields into Errors. SaveTable takes the
 * table's file bytes whole, writes '*' into the flag byte of each listed record, and only then
 * writes the file once.
 */
#include "tools/table_files.h"

#include "platform/error.h"
#include "platform/files.h"

namespace tools {

std::string DbfPath(const std::string& name) { return name + ".dbf"; }

int RequireField(const platform::Table& table, std::string_view field) {
  const int index = table.FieldIndex(field);
  if (index < 0) {
    throw platform::Error("table " + table.name() + ": no field " + std::string(field));
  }
  return index;
}

int RequireField(const platform::TableLayout& table, std::string_view field) {
  const int index = table.FieldIndex(field);
  if (index < 0) throw platform::Error(table.path() + ": no field " + std::string(field));
  return index;
}

platform::DbfFile ReadTable(const std::string& name) {
  return platform::DbfFile::Read(platform::ResolveName(DbfPath(name)));
}

void SaveTable(const platform::Table& table, const std::vector<uint32_t>& deleted) {
  std::string bytes = table.FileBytes();
  const size_t record_length = static_cast<size_t>(table.layout().record_length);
  // The records stand between the header and the end mark.
  const size_t records = bytes.size() - 1 - table.record_count() * record_length;
  // Example: a 97-byte header and 3 records of 20 bytes give 158 bytes, so the records start at
  // 158 - 1 - 60 = 97.
  for (const uint32_t recno : deleted) {
    // Marks go only into the local copy of the bytes, so throwing here leaves the file on disk as
    // it was.
    if (recno < 1 || recno > table.record_count()) {
      throw platform::Error("attempt to change the deleted flag on EOF;area " + table.name());
    }
    bytes[records + (recno - 1) * record_length] = '*';
  }
  platform::WriteWholeFile(DbfPath(table.name()), {bytes});
}

}  // namespace tools
