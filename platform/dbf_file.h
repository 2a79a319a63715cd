// The DBF (dBASE III) file format.
//
// A file is a 32-byte header, one 32-byte descriptor per field, the byte
// 0x0D, the records (a deletion-flag byte, ' ' or '*', then the fields at
// fixed offsets) and the end byte 0x1A, after which other programs may
// leave bytes of their own. DbfFile reads the header first, then only the
// records it counts and the byte after them, so that memory follows the
// records, not the file; it reads only regular files (platform/files.h
// InputFile). It checks every part of a file that a reader relies on before
// anything uses it: a file that another program wrote inconsistently (a
// header length or record length that does not fit the descriptors, a
// record count that does not fit the file, a record that starts with
// neither ' ' nor '*') is an Error that names the file and what is wrong,
// never a shifted or cut read. DbfFile keeps the header and records, so
// that RewriteTable can write a table back with only the bytes meant to
// change, the bytes after its records copied from the file as they are.
#ifndef ATLASRUN_PLATFORM_DBF_FILE_H_
#define ATLASRUN_PLATFORM_DBF_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

// At most this many fields: the header length (32 bytes per field plus 33)
// is held in 16 bits.
inline constexpr int kMaxFields = 2046;
inline constexpr int kMaxFieldNameLength = 10;
inline constexpr char kDbfEndOfFile = 0x1A;

// One field of a table. `offset` is the field's position within a record,
// counted from the deletion-flag byte (so the first field has offset 1).
struct Field {
  std::string name;  // upper case, at most 10 characters
  char type = 'C';   // C, N, F, D, L, M, or another dBASE or FoxPro letter
  int length = 0;
  int decimals = 0;
  int offset = 0;

  bool IsNumeric() const { return type == 'N' || type == 'F'; }
};

// The structure of a table: its fields, the record length they give, and
// the code page of its texts (header byte 29, the language driver id; 0
// when none is named), which a table made from another's structure keeps.
struct Layout {
  std::vector<Field> fields;
  int record_length = 1;  // the deletion flag and every field
  uint8_t code_page = 0;

  // The field at `position` (0-based, as FieldIndex gives it).
  const Field& field(int position) const { return fields.at(static_cast<size_t>(position)); }
  // Position of the field named `name` (letter case ignored, first 10
  // characters), or -1.
  int FieldIndex(std::string_view name) const;
};

// Whether number field `field` has fewer decimals than its width (or none):
// the rule for the decimals of every number field a table is written with.
bool DecimalsFitWidth(const Field& field);

// Builds a layout from names, types, widths and decimals, in order: names
// are cut to 10 characters and upper-cased; a name given twice is the error
// "Field# %d: field '%s' already available"; more than kMaxFields fields,
// records longer than 65535 bytes, a width of 0, a width or decimals out of
// range for the type, or a type other than C, N, F, D, L and M (either case)
// is an Error naming `table_name`.
Layout MakeLayout(const std::string& table_name, std::vector<Field> fields);

// The header and field descriptors of a new table with `layout` (its code
// page included) and `record_count` records, dated today, ending with the
// 0x0D terminator.
std::string DbfHeader(const Layout& layout, uint32_t record_count);

// A table file's structure without its records: its path, fields, record
// count and header length, and which file it is. This is what stays of a
// DbfFile once its bytes are released: it hands out no record; those can be
// read again from the file (DbfRecordReader) while it is still that file.
class TableLayout {
 public:
  const std::string& path() const { return path_; }
  const Layout& layout() const { return layout_; }
  const std::vector<Field>& fields() const { return layout_.fields; }
  const Field& field(int position) const { return layout_.field(position); }
  uint32_t record_count() const { return record_count_; }
  int FieldIndex(std::string_view name) const { return layout_.FieldIndex(name); }
  // The file as read, or as written last; none for a table parsed from
  // bytes in memory.
  const FileIdentity& file() const { return file_; }

  size_t RecordLength() const { return static_cast<size_t>(layout_.record_length); }
  // Where record `recno` (1..record_count) begins in the file.
  size_t RecordOffset(uint32_t recno) const {
    return header_length_ + (recno - size_t{1}) * RecordLength();
  }

 protected:
  TableLayout() = default;

 private:
  size_t RecordsEnd() const { return header_length_ + record_count_ * RecordLength(); }

  friend class DbfFile;
  friend TableLayout RewriteTable(const TableLayout& table, std::string bytes);

  std::string path_;
  Layout layout_;
  uint32_t record_count_ = 0;
  size_t header_length_ = 0;
  FileIdentity file_;
};

// A table file read and checked, with its header and records in memory.
class DbfFile : public TableLayout {
 public:
  // Reads and checks file `path`. Throws Error "<path>: <defect>", the
  // Errors of InputFile, or "<path>: not enough memory to read its <n>
  // records of <length> bytes".
  static DbfFile Read(const std::string& path);
  // Checks the bytes of a file held in memory; `path` names it in errors.
  static DbfFile Parse(std::string path, std::string bytes);

  // The bytes of record `recno` (1..record_count), flag byte included.
  std::string_view Record(uint32_t recno) const {
    return std::string_view(bytes_).substr(RecordOffset(recno), RecordLength());
  }
  std::string_view Raw(uint32_t recno, int field) const;
  // A number field's value; blanks and text that is no number read 0.
  double Number(uint32_t recno, int field) const;
  bool Deleted(uint32_t recno) const { return Record(recno)[0] == '*'; }

  // The header and the records, as read (record `recno` at
  // RecordOffset(recno)). Bytes may be changed in place (a record's flag, a
  // field's bytes) to write the table back with only those bytes changed.
  const std::string& bytes() const { return bytes_; }
  std::string& mutable_bytes() { return bytes_; }
  // A table taken apart once its records are no longer read: its layout,
  // and its header and records to be freed on their own.
  struct Released;
  Released Release() &&;

 private:
  struct Source;

  DbfFile() = default;
  static DbfFile Load(std::string path, const FileIdentity& file, const Source& source);

  std::string bytes_;
};

struct DbfFile::Released {
  TableLayout layout;
  std::string bytes;
};

// Writes table `table` (read earlier) anew, atomically and durably: `bytes`,
// its header and records with the date of last update set to today, then
// the bytes after its records (the end mark and whatever follows it),
// copied from the file in pieces. The file must still be the one that was
// read when the copy starts and when the new file takes its place;
// otherwise nothing changes and the Error is "<path> changed while atlasrun
// was running". Returns the layout of the new file.
TableLayout RewriteTable(const TableLayout& table, std::string bytes);

// The records of a table read from its file, a few at a time: for a table
// whose bytes were released.
class DbfRecordReader {
 public:
  // Opens the file of `table`. Throws the Errors of InputFile, or "<path>
  // changed while atlasrun was running" when it is no longer the file that
  // `table` describes.
  explicit DbfRecordReader(TableLayout table);

  // The bytes of records `first` to `first` + `count` - 1, one after the
  // other, flag bytes included.
  std::string Records(uint32_t first, uint32_t count) const;

 private:
  TableLayout table_;
  InputFile file_;
};

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_DBF_FILE_H_
