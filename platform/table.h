// An open table, held whole in memory.
//
// A Table is read from "<name>.dbf" in the current directory, changed in
// memory and written back (whole, atomically) by Save when anything changed.
// Records are numbered from 1. Fields are addressed by position (0-based),
// found once by name with FieldIndex/RequireField, so inner loops never look
// names up. Reads of record 0 or past the end give blank values, as the
// runtime's end-of-file position does. Stores follow the runtime's rules:
// numbers rounded half away from zero to the field's decimals (a number too
// wide is an Error and the field is left blank), texts cut to the width (a
// warning when the cut part is not all blanks).
#ifndef ATLASRUN_PLATFORM_TABLE_H_
#define ATLASRUN_PLATFORM_TABLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf_file.h"

namespace platform {

class Table {
 public:
  // Opens "<name>.dbf" (name as given, ".dbf" added). Throws Error when the
  // file is missing or malformed.
  static std::unique_ptr<Table> Open(const std::string& name);

  // Creates "<name>.dbf" anew with `layout` and no records (replacing a file
  // of that name) and returns it open.
  static std::unique_ptr<Table> Create(const std::string& name,
                                       const Layout& layout);

  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& name() const { return name_; }
  const Layout& layout() const { return layout_; }
  const std::vector<Field>& fields() const { return layout_.fields; }
  int field_count() const { return static_cast<int>(layout_.fields.size()); }
  uint32_t record_count() const { return record_count_; }

  // Position of the field named `name` (case-insensitive, first 10
  // characters), or -1.
  int FieldIndex(std::string_view name) const;
  // Like FieldIndex, but a missing field is an Error naming table and field.
  int RequireField(std::string_view name) const;
  // Name of field `position` counted from 1, or "" outside 1..field_count.
  std::string FieldName(int position) const;

  // The field's bytes in record `recno` as stored (padded); all blanks for a
  // record number outside 1..record_count.
  std::string_view Raw(uint32_t recno, int field) const;
  // Character value, padded to the width (blanks outside the records).
  std::string_view Text(uint32_t recno, int field) const { return Raw(recno, field); }
  // Numeric value; a blank or unreadable number field reads 0.
  double Number(uint32_t recno, int field) const;
  bool Deleted(uint32_t recno) const;

  // Stores into record `recno` (1..record_count; anything else is the Error
  // "attempt to replace FIELD on EOF;area <name>").
  void SetText(uint32_t recno, int field, std::string_view value);
  void SetNumber(uint32_t recno, int field, double value);
  void SetBlank(uint32_t recno, int field);
  void SetDeleted(uint32_t recno, bool deleted);

  // Appends a blank record (every field blank, not deleted); returns its
  // number.
  uint32_t AppendBlank();
  // Appends a record given as its full bytes (flag byte included).
  uint32_t AppendRaw(std::string_view record);
  // The full bytes of a record, flag byte included.
  std::string_view RawRecord(uint32_t recno) const;

  // Writes the table back to its file when it changed since it was opened or
  // last saved. Throws Error when the file cannot be written.
  void Save();
  bool dirty() const { return dirty_; }
  // Names the table's present records: while they are exactly those of the
  // table's file as last read or written, that file's identity
  // (FileIdentityText); after a change, a name of its own in this process,
  // given on first request and dropped at the next change. Two tables with
  // the same content id have the same layout and records.
  const std::string& content_id() const;

 private:
  Table(std::string name, Layout layout);
  char* MutableField(uint32_t recno, int field);
  void Store(char* target, std::string_view bytes);
  // Records that the table now differs from its file.
  void MarkChanged();

  std::string name_;
  std::string fields_source_;  // see NoteFieldsSource; "" for none
  Layout layout_;
  uint8_t version_ = 0x03;
  uint32_t record_count_ = 0;
  std::string records_;
  std::string blank_record_;
  bool dirty_ = false;
  mutable std::string content_id_;
};

// The file name of table `name`: "<name>.dbf".
std::string DbfPath(const std::string& name);

// Notes that table `copy` was made with the fields of table `source` (by
// CopyTo or CopyStructure): a field it lacks is missing from `source`, so a
// missing-field error names `source` as well (the table a user can fix).
// Creating `copy` anew forgets it.
void NoteFieldsSource(const std::string& copy, const std::string& source);

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_TABLE_H_
