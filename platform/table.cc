#include "platform/table.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/value.h"

namespace platform {
namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto upper = [](char c) {
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    return upper(x) == upper(y);
  });
}

std::string ShortestText(double value) {
  char buffer[64];
  std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

// Table name -> the table whose fields it was made with.
std::map<std::string, std::string>& FieldsSources() {
  static std::map<std::string, std::string> sources;
  return sources;
}

std::string FieldsSourceOf(const std::string& name) {
  const auto& sources = FieldsSources();
  const auto it = sources.find(name);
  return it == sources.end() ? "" : it->second;
}

}  // namespace

void NoteFieldsSource(const std::string& copy, const std::string& source) {
  const std::string root = FieldsSourceOf(source);
  FieldsSources()[copy] = root.empty() ? source : root;
}

std::string DbfPath(const std::string& name) { return name + ".dbf"; }

Table::Table(std::string name, Layout layout)
    : name_(std::move(name)),
      layout_(std::move(layout)),
      blank_record_(static_cast<size_t>(layout_.record_length), ' ') {}

std::unique_ptr<Table> Table::Open(const std::string& name) {
  const std::string path = ResolveName(DbfPath(name));
  // The identity is known only when the file stayed the same while read.
  const std::string identity = FileIdentityText(path);
  DbfImage image = ReadDbf(path);
  std::unique_ptr<Table> table(new Table(name, std::move(image.layout)));
  if (FileIdentityText(path) == identity) table->content_id_ = identity;
  table->fields_source_ = FieldsSourceOf(name);
  table->version_ = image.version;
  table->record_count_ = image.record_count;
  table->records_ = std::move(image.records);
  return table;
}

std::unique_ptr<Table> Table::Create(const std::string& name,
                                     const Layout& layout) {
  std::unique_ptr<Table> table(new Table(name, layout));
  const std::string path = ResolveName(DbfPath(name));
  WriteDbf(path, layout, 0, {});
  table->content_id_ = FileIdentityText(path);
  FieldsSources().erase(name);
  return table;
}

int Table::FieldIndex(std::string_view name) const {
  std::string_view wanted = TrimBoth(name).substr(0, kMaxFieldNameLength);
  for (size_t i = 0; i < layout_.fields.size(); ++i) {
    if (SameNameIgnoringCase(layout_.fields[i].name, wanted)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int Table::RequireField(std::string_view name) const {
  int index = FieldIndex(name);
  if (index < 0) {
    const std::string made_from =
        fields_source_.empty() ? "" : " (made from " + fields_source_ + ")";
    throw Error("table " + name_ + made_from + ": no field " +
                std::string(name));
  }
  return index;
}

std::string Table::FieldName(int position) const {
  if (position < 1 || position > field_count()) return "";
  return layout_.fields[static_cast<size_t>(position - 1)].name;
}

std::string_view Table::RawRecord(uint32_t recno) const {
  size_t length = static_cast<size_t>(layout_.record_length);
  if (recno < 1 || recno > record_count_) return blank_record_;
  return std::string_view(records_).substr((recno - 1) * length, length);
}

std::string_view Table::Raw(uint32_t recno, int field) const {
  const Field& f = layout_.fields.at(static_cast<size_t>(field));
  return RawRecord(recno).substr(static_cast<size_t>(f.offset),
                                 static_cast<size_t>(f.length));
}

double Table::Number(uint32_t recno, int field) const {
  return TextToNumber(TrimBoth(Raw(recno, field)));
}

bool Table::Deleted(uint32_t recno) const { return RawRecord(recno)[0] == '*'; }

char* Table::MutableField(uint32_t recno, int field) {
  const Field& f = layout_.fields.at(static_cast<size_t>(field));
  if (recno < 1 || recno > record_count_) {
    throw Error("attempt to replace FIELD on EOF;area " + name_ + " (field " +
                f.name + ")");
  }
  return records_.data() +
         (recno - 1) * static_cast<size_t>(layout_.record_length) + f.offset;
}

void Table::SetText(uint32_t recno, int field, std::string_view value) {
  const Field& f = layout_.fields.at(static_cast<size_t>(field));
  if (f.IsNumeric()) {
    throw Error("type mismatch: text stored in number field " + f.name +
                " of table " + name_);
  }
  char* target = MutableField(recno, field);
  size_t width = static_cast<size_t>(f.length);
  size_t kept = std::min(width, value.size());
  std::string stored(value.substr(0, kept));
  stored.resize(width, ' ');
  Store(target, stored);
  if (!TrimRight(value.substr(kept)).empty()) {
    Warn("character field overflow: table " + name_ + ", field " + f.name +
         ", value '" + std::string(value) + "' cut to " + std::to_string(width) +
         " characters");
  }
}

void Table::SetNumber(uint32_t recno, int field, double value) {
  const Field& f = layout_.fields.at(static_cast<size_t>(field));
  if (!f.IsNumeric()) {
    throw Error("type mismatch: number stored in field " + f.name +
                " of table " + name_);
  }
  char* target = MutableField(recno, field);
  std::optional<std::string> text =
      FormatNumberToFit(value, f.length, f.decimals);
  if (!text) {
    Store(target, std::string(static_cast<size_t>(f.length), ' '));
    throw Error("number field overflow: table " + name_ + ", field " + f.name +
                ", value " + ShortestText(value));
  }
  Store(target, *text);
}

void Table::SetBlank(uint32_t recno, int field) {
  const Field& f = layout_.fields.at(static_cast<size_t>(field));
  Store(MutableField(recno, field), std::string(static_cast<size_t>(f.length), ' '));
}

void Table::Store(char* target, std::string_view bytes) {
  // A store that changes nothing leaves the table clean, so that a table
  // whose values are only confirmed is not written again.
  if (std::memcmp(target, bytes.data(), bytes.size()) == 0) return;
  std::memcpy(target, bytes.data(), bytes.size());
  MarkChanged();
}

const std::string& Table::content_id() const {
  if (content_id_.empty()) {
    static uint64_t changed_states = 0;
    content_id_ = "memory:" + std::to_string(++changed_states);
  }
  return content_id_;
}

void Table::MarkChanged() {
  dirty_ = true;
  content_id_.clear();
}

void Table::SetDeleted(uint32_t recno, bool deleted) {
  if (recno < 1 || recno > record_count_) {
    throw Error("attempt to change the deleted flag on EOF;area " + name_);
  }
  records_[(recno - 1) * static_cast<size_t>(layout_.record_length)] =
      deleted ? '*' : ' ';
  MarkChanged();
}

uint32_t Table::AppendBlank() { return AppendRaw(blank_record_); }

uint32_t Table::AppendRaw(std::string_view record) {
  if (record.size() != blank_record_.size()) {
    throw Error("table " + name_ + ": record of " +
                std::to_string(record.size()) + " bytes appended, " +
                std::to_string(blank_record_.size()) + " expected");
  }
  if (record_count_ == UINT32_MAX) {
    throw Error("table " + name_ + ": too many records");
  }
  records_.append(record);
  MarkChanged();
  return ++record_count_;
}

void Table::Save() {
  if (!dirty_) return;
  const std::string path = ResolveName(DbfPath(name_));
  WriteDbf(path, layout_, record_count_, records_);
  dirty_ = false;
  content_id_ = FileIdentityText(path);
}

}  // namespace platform
