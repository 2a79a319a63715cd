/*
 * Writes a table to its file one record at a time. The constructor writes a header that counts
 * zero records, and SetInteger fills fields of the current record. Each Append writes that record
 * and resets it to the blank copy. Finish adds the end byte, flushes, rewrites the header with the
 * real count and commits.
 */
#include "platform/table_writer.h"

#include "platform/error.h"
#include "platform/table.h"
#include "platform/value.h"

namespace platform {

TableWriter::TableWriter(const std::string& name, const Layout& layout)
    : name_(name),
      layout_(layout),
      file_(DbfPath(name), Durability::kReplaceable),
      record_(static_cast<size_t>(layout.record_length), ' '),
      blank_(record_) {
  file_.Append(DbfHeader(layout_, 0));
}

void TableWriter::SetInteger(int field, int64_t value) {
  const Field& f = layout_.fields.at(static_cast<size_t>(field));
  const std::optional<std::string> text =
      FormatNumberToFit(static_cast<double>(value), f.length, f.decimals);
  if (!text) {
    throw Error("number field overflow: table " + name_ + ", field " + f.name +
                ", value " + std::to_string(value));
  }
  record_.replace(static_cast<size_t>(f.offset), text->size(), *text);
}

void TableWriter::Append() {
  // count_ is 32 bits, and refusing at UINT32_MAX keeps it from wrapping to 0 in the rewritten
  // header.
  if (count_ == UINT32_MAX) throw Error("table " + name_ + ": too many records");
  file_.Append(record_);
  record_ = blank_;
  ++count_;
}

void TableWriter::Finish() {
  file_.Append(std::string_view(&kDbfEndOfFile, 1));
  file_.Flush();
  file_.WriteAt(0, DbfHeader(layout_, count_));
  file_.Commit();
}

}  // namespace platform
