// The DBF (dBASE III) file format.
//
// A file is a 32-byte header, one 32-byte descriptor per field, the byte
// 0x0D, the records (a deletion-flag byte, ' ' or '*', then the fields at
// fixed offsets) and the end byte 0x1A. DbfFile reads a file whole and checks
// every part of it that a reader relies on before anything uses it: a file
// that another program wrote inconsistently (a header length or record
// length that does not fit the descriptors, a record count that does not fit
// the file, a record that starts with neither ' ' nor '*') is an Error that
// names the file and what is wrong, never a shifted or cut read. DbfFile keeps
// the file's bytes, so a table can be written back with only the bytes meant
// to change.
#ifndef ATLASRUN_PLATFORM_DBF_FILE_H_
#define ATLASRUN_PLATFORM_DBF_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Sets the date of last update in the bytes of a table file to today.
void SetUpdateDate(std::string& file_bytes);

// A table file read whole and checked.
class DbfFile {
 public:
  // Reads and checks file `path`. Throws Error "<path>: <defect>".
  static DbfFile Read(const std::string& path);
  // Checks the bytes of a file held in memory; `path` names it in errors.
  static DbfFile Parse(std::string path, std::string bytes);

  const std::string& path() const { return path_; }
  const Layout& layout() const { return layout_; }
  const std::vector<Field>& fields() const { return layout_.fields; }
  uint32_t record_count() const { return record_count_; }
  int FieldIndex(std::string_view name) const {
    return layout_.FieldIndex(name);
  }

  // The bytes of record `recno` (1..record_count), flag byte included.
  std::string_view Record(uint32_t recno) const {
    return std::string_view(bytes_).substr(RecordOffset(recno), RecordLength());
  }
  std::string_view Raw(uint32_t recno, int field) const;
  // A number field's value; blanks and text that is no number read 0.
  double Number(uint32_t recno, int field) const;
  bool Deleted(uint32_t recno) const { return Record(recno)[0] == '*'; }

  // The file as read. Bytes may be changed in place (the date, a record's
  // flag, a field's bytes) to write the table back with only those bytes
  // changed.
  const std::string& bytes() const { return bytes_; }
  std::string& mutable_bytes() { return bytes_; }
  // Takes the bytes out, to free them once the records are no longer read:
  // afterwards only the path and the fields may be used.
  std::string ReleaseBytes() { return std::move(bytes_); }
  size_t RecordOffset(uint32_t recno) const {
    return header_length_ + (recno - 1) * RecordLength();
  }
  size_t RecordLength() const {
    return static_cast<size_t>(layout_.record_length);
  }

 private:
  DbfFile() = default;

  std::string path_;
  std::string bytes_;
  Layout layout_;
  uint32_t record_count_ = 0;
  size_t header_length_ = 0;
};

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_DBF_FILE_H_
