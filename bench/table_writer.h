// A new table written as a stream of records, for the benchmark's data.
//
// For tables too large to build in memory first: records are appended one
// by one and reach the file in large writes; Finish puts the record count
// into the header and the table in place of "<name>.dbf".
#ifndef ATLASRUN_BENCH_TABLE_WRITER_H_
#define ATLASRUN_BENCH_TABLE_WRITER_H_

#include <cstdint>
#include <string>

#include "platform/dbf_file.h"
#include "platform/files.h"

namespace bench {

class TableWriter {
 public:
  TableWriter(const std::string& name, const platform::Layout& layout);

  // The record being built, all blanks after each Append.
  std::string& record() { return record_; }
  const platform::Layout& layout() const { return layout_; }

  // Stores a whole number right-aligned in `field` of the current record;
  // a number too wide for the field is an Error naming table and field.
  void SetInteger(int field, int64_t value);
  // Appends the current record and resets it to blanks.
  void Append();
  // Completes the file. Throws Error when it cannot be written.
  void Finish();

 private:
  std::string name_;
  platform::Layout layout_;
  platform::AtomicFile file_;
  std::string record_;
  std::string blank_;
  uint32_t count_ = 0;
};

}  // namespace bench

#endif  // ATLASRUN_BENCH_TABLE_WRITER_H_
