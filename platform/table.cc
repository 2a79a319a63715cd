/*
 * Keeps a table's records in memory as one string of fixed-length records, record n starting at (n
 * - 1) * record_length. Fields are slices at the offset and length that the layout gives. Reads
 * outside 1..record_count see a record of spaces, while writes there throw. FileBytes writes the
 * DBF header, then the records, then the end-of-file byte.
 */
#include "platform/table.h"

#include <algorithm>
#include <cstring>

#include "platform/error.h"
#include "platform/value.h"

namespace platform {

Table::Table(std::string name, Layout layout)
    : name_(std::move(name)),
      layout_(std::move(layout)),
      blank_record_(static_cast<size_t>(layout_.record_length), ' ') {}

std::string_view Table::RawRecord(uint32_t recno) const {
  const size_t length = static_cast<size_t>(layout_.record_length);
  // Record 0, or any number past the count, reads as the blank record, so Raw and Number on it see
  // spaces rather than failing.
  if (recno < 1 || recno > record_count_) return blank_record_;
  return std::string_view(records_).substr((recno - 1) * length, length);
}

std::string_view Table::Raw(uint32_t recno, int field) const {
  const Field& f = layout_.field(field);
  return RawRecord(recno).substr(static_cast<size_t>(f.offset),
                                 static_cast<size_t>(f.length));
}

double Table::Number(uint32_t recno, int field) const {
  return TextToNumber(TrimBoth(Raw(recno, field)));
}

char* Table::MutableField(uint32_t recno, int field) {
  const Field& f = layout_.field(field);
  if (recno < 1 || recno > record_count_) {
    throw Error("attempt to replace FIELD on EOF;area " + name_ + " (field " +
                f.name + ")");
  }
  return records_.data() +
         (recno - 1) * static_cast<size_t>(layout_.record_length) + f.offset;
}

bool Table::SetText(uint32_t recno, int field, std::string_view value) {
  const Field& f = layout_.field(field);
  if (f.IsNumeric()) {
    throw Error("type mismatch: text stored in number field " + f.name +
                " of table " + name_);
  }
  char* target = MutableField(recno, field);
  const size_t width = static_cast<size_t>(f.length);
  // Text longer than the field is cut to the field width, and the rest is padded with spaces. With
  // width 5, "abcde  " returns true because only spaces were cut, while "abcdefg" returns false.
  const size_t kept = std::min(width, value.size());
  if (kept > 0) std::memcpy(target, value.data(), kept);
  std::memset(target + kept, ' ', width - kept);
  return TrimRight(value.substr(kept)).empty();
}

bool Table::SetNumber(uint32_t recno, int field, double value) {
  const Field& f = layout_.field(field);
  if (!f.IsNumeric()) {
    throw Error("type mismatch: number stored in field " + f.name +
                " of table " + name_);
  }
  char* target = MutableField(recno, field);
  const std::optional<std::string> text =
      FormatNumberToFit(value, f.length, f.decimals);
  // A number that cannot be formatted to fit the field's length and decimals leaves the field
  // blank and reports false.
  if (!text) {
    std::memset(target, ' ', static_cast<size_t>(f.length));
    return false;
  }
  std::memcpy(target, text->data(), text->size());
  return true;
}

uint32_t Table::AppendBlank() {
  // Record numbers are uint32_t, so the count stops at UINT32_MAX.
  if (record_count_ == UINT32_MAX) {
    throw Error("table " + name_ + ": too many records");
  }
  records_.append(blank_record_);
  // Returns the new record's number; for an empty table the first call returns 1.
  return ++record_count_;
}

std::string Table::FileBytes() const {
  std::string bytes = DbfHeader(layout_, record_count_);
  bytes.reserve(bytes.size() + records_.size() + 1);
  bytes += records_;
  bytes.push_back(kDbfEndOfFile);
  return bytes;
}

}  // namespace platform
