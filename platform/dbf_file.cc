#include "platform/dbf_file.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <unordered_set>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/value.h"

namespace platform {
namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr char kHeaderTerminator = 0x0D;
constexpr size_t kCodePageByte = 29;
// The header holds the record length in 16 bits.
constexpr int kMaxRecordLength = 65535;

uint32_t ReadLittleEndian(std::string_view bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

void PutLittleEndian(std::string& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) {
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string UpperName(std::string_view name) { return UpperAscii(TrimBoth(name)); }

// The type letters of dBASE and FoxPro tables. Fields of the types that
// nothing here interprets are carried as their bytes.
bool IsKnownType(char upper) {
  return std::strchr("CNFDLMBGIPTYVWQ", upper) != nullptr;
}

// Field names are printable ASCII; anything else marks a damaged header.
bool IsPrintableName(std::string_view name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return c > ' ' && c < 0x7F; });
}

std::string ByteText(unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "0x";
  text += kHex[byte >> 4];
  text += kHex[byte & 0xF];
  if (byte > ' ' && byte < 0x7F) text += std::string(" '") + static_cast<char>(byte) + "'";
  return text;
}

// Checks a field given to MakeLayout against the limits of its type.
void CheckFieldType(const std::string& table_name, int position,
                    const Field& field) {
  auto fail = [&](const std::string& what) {
    throw Error("table " + table_name + ": field# " +
                std::to_string(position) + " " + field.name + ": " + what);
  };
  if (field.length <= 0) fail("width must be at least 1");
  if (field.decimals < 0) fail("decimals must not be negative");
  switch (field.type) {
    case 'C':
      if (field.length > 254) fail("character width above 254");
      break;
    case 'N':
    case 'F':
      if (field.length > 20) fail("number width above 20");
      if (!DecimalsFitWidth(field)) fail("decimals must be less than the width");
      break;
    case 'D':
      if (field.length != 8) fail("date width must be 8");
      break;
    case 'L':
      if (field.length != 1) fail("logical width must be 1");
      break;
    case 'M':
      if (field.length != 10) fail("memo width must be 10");
      break;
    default:
      fail(std::string("unknown field type '") + field.type + "'");
  }
  if (!field.IsNumeric() && field.decimals != 0) {
    fail("decimals given for a field that is not a number");
  }
}

// The position of the 0x0D byte that ends the field descriptors: the first
// descriptor position that holds it. 0 when there is none.
size_t FindTerminator(std::string_view bytes) {
  for (size_t at = kHeaderSize; at < bytes.size(); at += kDescriptorSize) {
    if (bytes[at] == kHeaderTerminator) return at;
  }
  return 0;
}

// Reads the field descriptors between the header and the terminator.
void ReadDescriptors(std::string_view bytes, size_t terminator, Layout& layout,
                     const std::function<void(const std::string&)>& fail) {
  for (size_t at = kHeaderSize; at < terminator; at += kDescriptorSize) {
    const int position = static_cast<int>(layout.fields.size()) + 1;
    if (position > kMaxFields) fail("more than 2046 field descriptors");
    const std::string_view descriptor = bytes.substr(at, kDescriptorSize);
    const std::string_view name = descriptor.substr(0, 11);
    Field field;
    field.name =
        UpperName(name.substr(0, name.find('\0'))).substr(0, kMaxFieldNameLength);
    const std::string number = "field# " + std::to_string(position);
    if (field.name.empty()) fail(number + " has no name");
    if (!IsPrintableName(field.name)) fail(number + " has a name of unprintable bytes");
    const std::string where = "field " + field.name;
    if (!IsLetter(descriptor[11])) fail(where + " has no type letter");
    field.type = UpperAscii(descriptor[11]);
    if (!IsKnownType(field.type)) {
      fail(where + " has the unknown type '" + field.type + "'");
    }
    field.length = static_cast<unsigned char>(descriptor[16]);
    field.decimals = static_cast<unsigned char>(descriptor[17]);
    if (field.length == 0) fail(where + " has width 0");
    field.offset = layout.record_length;
    layout.record_length += field.length;
    layout.fields.push_back(std::move(field));
  }
}

}  // namespace

int Layout::FieldIndex(std::string_view name) const {
  // Field names are held in upper case.
  const std::string wanted = UpperName(name).substr(0, kMaxFieldNameLength);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == wanted) return static_cast<int>(i);
  }
  return -1;
}

bool DecimalsFitWidth(const Field& field) {
  return field.decimals == 0 || field.decimals < field.length;
}

Layout MakeLayout(const std::string& table_name, std::vector<Field> fields) {
  if (fields.size() > static_cast<size_t>(kMaxFields)) {
    throw Error("table " + table_name + ": " + std::to_string(fields.size()) +
                " fields, at most " + std::to_string(kMaxFields) + " allowed");
  }
  Layout layout;
  std::unordered_set<std::string> names;
  for (size_t i = 0; i < fields.size(); ++i) {
    Field& field = fields[i];
    const int position = static_cast<int>(i) + 1;
    field.name = UpperName(field.name).substr(0, kMaxFieldNameLength);
    field.type = UpperAscii(field.type);
    if (field.name.empty()) {
      throw Error("table " + table_name + ": field# " +
                  std::to_string(position) + " has no name");
    }
    if (!names.insert(field.name).second) {
      throw Error("Field# " + std::to_string(position) + ": field '" +
                  field.name + "' already available (table " + table_name +
                  ")");
    }
    CheckFieldType(table_name, position, field);
    field.offset = layout.record_length;
    layout.record_length += field.length;
    if (layout.record_length > kMaxRecordLength) {
      throw Error("table " + table_name + ": records longer than " +
                  std::to_string(kMaxRecordLength) + " bytes");
    }
    layout.fields.push_back(std::move(field));
  }
  return layout;
}

std::string DbfHeader(const Layout& layout, uint32_t record_count) {
  const size_t field_count = layout.fields.size();
  const size_t header_length = kHeaderSize + kDescriptorSize * field_count + 1;
  std::string header(header_length, '\0');
  header[0] = 0x03;
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  header[1] = static_cast<char>(today.tm_year % 256);
  header[2] = static_cast<char>(today.tm_mon + 1);
  header[3] = static_cast<char>(today.tm_mday);
  PutLittleEndian(header, 4, record_count, 4);
  PutLittleEndian(header, 8, static_cast<uint32_t>(header_length), 2);
  PutLittleEndian(header, 10, static_cast<uint32_t>(layout.record_length), 2);
  header[kCodePageByte] = static_cast<char>(layout.code_page);
  for (size_t i = 0; i < field_count; ++i) {
    const Field& field = layout.fields[i];
    const size_t at = kHeaderSize + kDescriptorSize * i;
    header.replace(at, std::min<size_t>(field.name.size(), 10), field.name, 0, 10);
    header[at + 11] = field.type;
    header[at + 16] = static_cast<char>(field.length);
    header[at + 17] = static_cast<char>(field.decimals);
  }
  header[header_length - 1] = kHeaderTerminator;
  return header;
}

// Where the bytes of a table come from: a file read at offsets, or bytes in
// memory. Every read lies within `size`.
struct DbfFile::Source {
  uint64_t size;
  std::function<void(uint64_t offset, char* data, size_t count)> read;

  char ByteAt(uint64_t offset) const {
    char byte;
    read(offset, &byte, 1);
    return byte;
  }
};

namespace {

using Fail = std::function<void(const std::string&)>;

// The header length is held in 16 bits: the header, and the terminator of
// any table whose header length can be right, lie within these first bytes.
constexpr size_t kMaxHeaderLength = 65535;
// The bytes after the records are copied in pieces of this size.
constexpr size_t kCopyPiece = size_t{1} << 20;

// Whether the header ends in Visual FoxPro's back-link area: 263 bytes after
// the terminator that name the table's database, if it has one.
bool HasBackLink(std::string_view head, size_t header_length, size_t terminator) {
  const auto version = static_cast<unsigned char>(head[0]);
  return version >= 0x30 && version <= 0x32 && header_length == terminator + 1 + 263;
}

// Checks that the header length ends the header where the descriptors end.
// Some writers leave an area after the terminator (Visual FoxPro's
// back-link, dBASE's padding of NUL bytes); anything else there means the
// header length is off and every record would be read shifted. `head` holds
// the first bytes of a file of `file_size` bytes.
void CheckHeaderLength(std::string_view head, uint64_t file_size, size_t header_length,
                       size_t terminator, const Fail& fail) {
  const std::string where = "the header length " + std::to_string(header_length);
  const std::string descriptors_end = std::to_string(terminator + 1);
  if (header_length < terminator + 1) {
    fail(where + " ends inside the field descriptors, which end at byte " + descriptors_end);
  }
  if (header_length > file_size ||
      (!HasBackLink(head, header_length, terminator) &&
       head.substr(terminator + 1, header_length - terminator - 1).find_first_not_of('\0') !=
           std::string_view::npos)) {
    fail(where + " does not match the field descriptors, which end at byte " + descriptors_end);
  }
}

// Checks that the records the header counts fill the file of `size` bytes
// up to its end or to its end mark; `byte_at` reads a byte of the file.
void CheckRecordCount(uint64_t size, const std::function<char(uint64_t)>& byte_at,
                      size_t header_length, size_t record_length, uint32_t record_count,
                      const Fail& fail) {
  const uint64_t records_end = header_length + uint64_t{record_count} * record_length;
  if (records_end == size || (records_end < size && byte_at(records_end) == kDbfEndOfFile)) {
    return;
  }
  // An end mark follows the header: the last byte of a header (of its
  // back-link area) may be 0x1A too.
  const uint64_t end_mark = size > header_length && byte_at(size - 1) == kDbfEndOfFile ? 1 : 0;
  const uint64_t held = (size - header_length - end_mark) / record_length;
  if (held != record_count) {
    fail("the header counts " + std::to_string(record_count) + " records but the file holds " +
         std::to_string(held));
  }
  fail(std::to_string(size - records_end - end_mark) + " bytes follow its " +
       std::to_string(record_count) + " records where the end mark 0x1A belongs");
}

// Sets the date of last update in the bytes of a table file to today.
void SetUpdateDate(std::string& file_bytes) {
  const std::string today = DbfHeader(Layout{}, 0);
  for (size_t i = 1; i <= 3 && i < file_bytes.size(); ++i) file_bytes[i] = today[i];
}

}  // namespace

DbfFile DbfFile::Read(const std::string& path) {
  const InputFile input(path);
  const Source source{input.size(), [&input](uint64_t offset, char* data, size_t count) {
                        input.ReadAt(offset, data, count);
                      }};
  return Load(path, input.identity(), source);
}

DbfFile DbfFile::Parse(std::string path, std::string bytes) {
  const Source source{bytes.size(), [&bytes](uint64_t offset, char* data, size_t count) {
                        std::memcpy(data, bytes.data() + offset, count);
                      }};
  return Load(std::move(path), FileIdentity{}, source);
}

DbfFile DbfFile::Load(std::string path, const FileIdentity& file_identity,
                      const Source& source) {
  DbfFile file;
  file.path_ = std::move(path);
  file.file_ = file_identity;
  const Fail fail = [&file](const std::string& what) { throw Error(file.path_ + ": " + what); };
  if (source.size < kHeaderSize) {
    fail("shorter than a table header (" + std::to_string(source.size) + " bytes)");
  }
  std::string head(std::min<uint64_t>(source.size, kMaxHeaderLength), '\0');
  source.read(0, head.data(), head.size());
  file.record_count_ = ReadLittleEndian(head, 4, 4);
  file.header_length_ = ReadLittleEndian(head, 8, 2);
  const size_t record_length = ReadLittleEndian(head, 10, 2);
  file.layout_.code_page = static_cast<uint8_t>(head[kCodePageByte]);

  const size_t terminator = FindTerminator(head);
  if (terminator == 0) fail("no 0x0D byte ends the field descriptors");
  CheckHeaderLength(head, source.size, file.header_length_, terminator, fail);
  ReadDescriptors(head, terminator, file.layout_, fail);
  if (file.layout_.fields.empty()) fail("no fields");
  if (record_length != file.RecordLength()) {
    fail("the record length " + std::to_string(record_length) +
         " does not match the fields, which need " + std::to_string(file.RecordLength()));
  }
  CheckRecordCount(
      source.size, [&source](uint64_t offset) { return source.ByteAt(offset); },
      file.header_length_, record_length, file.record_count_, fail);

  const size_t records_end = file.RecordsEnd();
  head.resize(file.header_length_);
  try {
    file.bytes_ = std::move(head);
    file.bytes_.resize(records_end);
  } catch (const std::bad_alloc&) {
    file.bytes_ = std::string();
    fail("not enough memory to read its " + std::to_string(file.record_count_) +
         " records of " + std::to_string(record_length) + " bytes");
  }
  source.read(file.header_length_, file.bytes_.data() + file.header_length_,
              records_end - file.header_length_);
  for (uint32_t recno = 1; recno <= file.record_count_; ++recno) {
    const char flag = file.bytes_[file.RecordOffset(recno)];
    if (flag != ' ' && flag != '*') {
      fail("record " + std::to_string(recno) + " begins with " +
           ByteText(static_cast<unsigned char>(flag)) +
           " where its deletion flag (' ' or '*') belongs");
    }
  }
  return file;
}

DbfFile::Released DbfFile::Release() && {
  std::string bytes = std::move(bytes_);
  bytes_ = std::string();
  return Released{std::move(*this), std::move(bytes)};
}

TableLayout RewriteTable(const TableLayout& table, std::string bytes) {
  const InputFile original(table.path());
  original.RequireIdentity(table.file());
  SetUpdateDate(bytes);
  AtomicFile file(table.path(), Durability::kDurable);
  file.Append(bytes);
  std::string().swap(bytes);
  std::string piece;
  for (uint64_t at = table.RecordsEnd(); at < original.size(); at += piece.size()) {
    piece.resize(std::min<uint64_t>(kCopyPiece, original.size() - at));
    original.ReadAt(at, piece.data(), piece.size());
    file.Append(piece);
  }
  TableLayout written = table;
  written.file_ = file.CommitReplacing(table.file());
  return written;
}

DbfRecordReader::DbfRecordReader(TableLayout table)
    : table_(std::move(table)), file_(table_.path()) {
  file_.RequireIdentity(table_.file());
}

std::string DbfRecordReader::Records(uint32_t first, uint32_t count) const {
  std::string records(size_t{count} * table_.RecordLength(), '\0');
  file_.ReadAt(table_.RecordOffset(first), records.data(), records.size());
  return records;
}

std::string_view DbfFile::Raw(uint32_t recno, int field) const {
  const Field& f = layout_.field(field);
  return Record(recno).substr(static_cast<size_t>(f.offset),
                              static_cast<size_t>(f.length));
}

double DbfFile::Number(uint32_t recno, int field) const {
  return TextToNumber(TrimBoth(Raw(recno, field)));
}

}  // namespace platform
