// A table held in memory.
//
// A Table is a layout and its records, built in memory and handed out whole
// by FileBytes. Records are numbered from 1. Fields are addressed by
// position (0-based), found once by name with FieldIndex, so inner loops
// never look names up. Stores follow the rules of the fields: numbers
// rounded half away from zero to the field's decimals and right-aligned (a
// number too wide leaves the field blank and is reported to the caller),
// texts cut to the width (reported when the cut part is not all blanks);
// the caller decides what a refused or cut value means.
#ifndef ATLASRUN_PLATFORM_TABLE_H_
#define ATLASRUN_PLATFORM_TABLE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf_file.h"

namespace platform {

class Table {
 public:
  // An empty table `name` with `layout`.
  Table(std::string name, Layout layout);

  const std::string& name() const { return name_; }
  const Layout& layout() const { return layout_; }
  const std::vector<Field>& fields() const { return layout_.fields; }
  const Field& field(int position) const { return layout_.field(position); }
  int field_count() const { return static_cast<int>(layout_.fields.size()); }
  uint32_t record_count() const { return record_count_; }

  // Position of the field named `name` (letter case ignored, first 10
  // characters), or -1.
  int FieldIndex(std::string_view name) const { return layout_.FieldIndex(name); }

  // The field's bytes in record `recno` as stored (padded); all blanks for a
  // record number outside 1..record_count.
  std::string_view Raw(uint32_t recno, int field) const;
  std::string_view Text(uint32_t recno, int field) const { return Raw(recno, field); }
  // Numeric value; a blank or unreadable number field reads 0.
  double Number(uint32_t recno, int field) const;

  // Stores into record `recno` (1..record_count; anything else is the Error
  // "attempt to replace FIELD on EOF;area <name>"). A text into a number
  // field, or a number into another field, is an Error.
  // Returns false when a part that is not all blanks was cut off.
  bool SetText(uint32_t recno, int field, std::string_view value);
  // Returns false, leaving the field blank, when the number is too wide.
  bool SetNumber(uint32_t recno, int field, double value);

  // Appends a blank record (every field blank, not deleted); returns its
  // number.
  uint32_t AppendBlank();

  // The whole file: header, records and end mark.
  std::string FileBytes() const;

 private:
  // The bytes of a record, flag byte included; all blanks for a record
  // number outside 1..record_count.
  std::string_view RawRecord(uint32_t recno) const;
  char* MutableField(uint32_t recno, int field);

  std::string name_;
  Layout layout_;
  uint32_t record_count_ = 0;
  std::string records_;
  std::string blank_record_;
};

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_TABLE_H_
