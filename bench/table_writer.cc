/*
 * Streams a table into a replaceable file without building it in memory. The constructor writes a
 * header that counts 0 records. SetInteger, or direct edits through record(), fill the current
 * record, and Append writes it and resets it to blanks. Finish, called after the last Append, adds
 * the end mark, rewrites the header with the real count and commits.
 */
#include "bench/table_writer.h"

#include "platform/error.h"
#include "tools/table_files.h"

namespace bench {

TableWriter::TableWriter(const std::string& name, const platform::Layout& layout)
    : name_(name),
      layout_(layout),
      file_(tools::DbfPath(name), platform::Durability::kReplaceable),
      record_(static_cast<size_t>(layout.record_length), ' '),
      blank_(record_) {
  // A count of 0 holds the header's place until Finish writes the same-length header over it.
  file_.Append(platform::DbfHeader(layout_, 0));
}

void TableWriter::SetInteger(int field, int64_t value) {
  const platform::Field& f = layout_.fields.at(static_cast<size_t>(field));
  // The digits from the last one back, so that every integer keeps them all.
  char digits[24];
  char* start = digits + sizeof(digits);
  // Negating in unsigned arithmetic keeps INT64_MIN from overflowing; -42 gives magnitude 42.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--start = '-';
  std::string text(start, digits + sizeof(digits));
  // With length 6 and 1 decimal, -42 becomes "-42.0", padded to " -42.0".
  if (f.decimals > 0) text.append(".").append(static_cast<size_t>(f.decimals), '0');
  if (text.size() > static_cast<size_t>(f.length)) {
    throw platform::Error("number field overflow: table " + name_ + ", field " + f.name +
                          ", value " + std::to_string(value));
  }
  const size_t pad = static_cast<size_t>(f.length) - text.size();
  record_.replace(static_cast<size_t>(f.offset), static_cast<size_t>(f.length),
                  std::string(pad, ' ') + text);
}

void TableWriter::Append() {
  // The header holds the count in 4 bytes.
  if (count_ == UINT32_MAX) throw platform::Error("table " + name_ + ": too many records");
  file_.Append(record_);
  record_ = blank_;
  ++count_;
}

void TableWriter::Finish() {
  file_.Append(std::string_view(&platform::kDbfEndOfFile, 1));
  file_.Flush();
  file_.WriteAt(0, platform::DbfHeader(layout_, count_));
  file_.Commit();
}

}  // namespace bench
