// A new table written as a stream of records.
//
// For tables too large to hold in memory (the occurrence table reaches
// gigabytes): the header is written first, records are appended one by one
// through a large buffer, and Finish writes the record count into the header
// and the end byte. The stream goes to a temporary file that Finish renames
// over "<name>.dbf", so the name never holds a half-written table.
#ifndef ATLASRUN_PLATFORM_TABLE_WRITER_H_
#define ATLASRUN_PLATFORM_TABLE_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/dbf_file.h"

namespace platform {

class TableWriter {
 public:
  TableWriter(const std::string& name, const Layout& layout);
  ~TableWriter();  // abandons an unfinished table: the temporary file goes

  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // The record being built, all blanks after each Append.
  std::string& record() { return record_; }
  const Layout& layout() const { return layout_; }

  // Stores a whole number right-aligned in `field` of the current record;
  // a number too wide for the field is an Error naming table and field.
  void SetInteger(int field, int64_t value);
  // Sets every field of the current record to the given full record bytes.
  void SetRecord(std::string_view record);

  // Appends the current record and resets it to blanks.
  void Append();
  // Completes the file. Throws Error when it cannot be written.
  void Finish();

 private:
  std::string name_;
  std::string path_;
  std::string temp_path_;
  Layout layout_;
  std::string record_;
  std::string blank_;
  std::string buffer_;
  std::FILE* file_ = nullptr;
  uint32_t count_ = 0;
  void Flush();
};

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_TABLE_WRITER_H_
