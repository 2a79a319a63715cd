// The DBF (dBASE III) file format on disk.
//
// A file is a 32-byte header, one 32-byte descriptor per field, the byte 0x0D,
// the records (a deletion-flag byte, ' ' or '*', then the fields at fixed
// offsets) and the end byte 0x1A. Reading honours the header's own header
// length and record length, accepts the common version bytes and checks
// every length against the file's size, so a truncated or malformed file is
// an Error naming the file and what is wrong, never a read outside the data.
// Writing produces files that standard DBF readers open.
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

// One field of a table. `offset` is the field's position within a record,
// counted from the deletion-flag byte (so the first field has offset 1).
struct Field {
  std::string name;  // upper case, at most 10 characters
  char type = 'C';   // 'C', 'N', 'F', 'D', 'L'; other dBASE types carried
  int length = 0;
  int decimals = 0;
  int offset = 0;

  bool IsNumeric() const { return type == 'N' || type == 'F'; }
};

// The structure of a table: its fields and the record length they give.
struct Layout {
  std::vector<Field> fields;
  int record_length = 1;  // the deletion flag and every field
};

// Builds a layout from names, types, widths and decimals, in order: names
// are cut to 10 characters and upper-cased; a name given twice is the error
// "Field# %d: field '%s' already available"; more than kMaxFields fields, a
// width of 0, a width or decimals out of range for the type, or an unknown
// type letter (either case accepted) is an Error naming `table_name`.
Layout MakeLayout(const std::string& table_name, std::vector<Field> fields);

// A whole table read from disk: the layout, the version byte and the records
// as one buffer of `record_count * record_length` bytes.
struct DbfImage {
  uint8_t version = 0x03;
  Layout layout;
  uint32_t record_count = 0;
  std::string records;
};

// Reads `path` whole. Throws Error naming the path and the defect.
DbfImage ReadDbf(const std::string& path);

// Parses a DBF image held in memory (the bytes of a file); `path` only names
// it in errors. Used by ReadDbf and by the fuzzer.
DbfImage ParseDbf(const std::string& path, std::string_view bytes);

// The header and field descriptors of a table with `layout` and
// `record_count` records, ending with the 0x0D terminator.
std::string DbfHeader(const Layout& layout, uint32_t record_count);

// Writes `layout` and `records` to `path` as a complete file: written to a
// temporary file in the same directory, flushed, then renamed over `path`, so
// that `path` is at every moment either the old file or the complete new one.
// Throws Error when the file cannot be written.
void WriteDbf(const std::string& path, const Layout& layout,
              uint32_t record_count, std::string_view records);

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_DBF_FILE_H_
