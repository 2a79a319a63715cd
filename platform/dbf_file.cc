#include "platform/dbf_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/value.h"

namespace platform {
namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr char kHeaderTerminator = 0x0D;
constexpr char kEndOfFile = 0x1A;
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

// The tables this process read or wrote last, kept while their files keep
// the identity they had then (FileIdentityText, which is "" when unknown): the program reopens the same tables in every year window,
// and a reopened table that no one changed is served from memory.
class ImageCache {
 public:
  static ImageCache& Instance() {
    static ImageCache cache;
    return cache;
  }

  std::optional<DbfImage> Find(const std::string& path) {
    const auto it = images_.find(path);
    if (it == images_.end()) return std::nullopt;
    const std::string identity = FileIdentityText(path);
    if (identity.empty() || identity != it->second.identity) {
      Forget(it);
      return std::nullopt;
    }
    return *it->second.image;
  }

  void Keep(const std::string& path, DbfImage image) {
    const auto old = images_.find(path);
    if (old != images_.end()) Forget(old);
    const std::string identity = FileIdentityText(path);
    if (identity.empty() || image.records.size() > kMaxImageBytes) return;
    if (bytes_ + image.records.size() > kMaxCacheBytes) Clear();
    bytes_ += image.records.size();
    images_.emplace(path, Entry{identity, std::make_shared<const DbfImage>(std::move(image))});
  }

 private:
  static constexpr size_t kMaxImageBytes = size_t{256} << 20;
  static constexpr size_t kMaxCacheBytes = size_t{512} << 20;

  struct Entry {
    std::string identity;
    std::shared_ptr<const DbfImage> image;
  };

  void Forget(std::map<std::string, Entry>::iterator it) {
    bytes_ -= it->second.image->records.size();
    images_.erase(it);
  }
  void Clear() {
    images_.clear();
    bytes_ = 0;
  }

  std::map<std::string, Entry> images_;
  size_t bytes_ = 0;
};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The type letters of dBASE and FoxPro tables. Fields of the types this
// runtime does not interpret are carried as their bytes.
bool IsKnownType(char upper) {
  return std::strchr("CNFDLMBGIPTYVWQ", upper) != nullptr;
}

// Field names are printable ASCII; anything else marks a damaged header.
bool IsPrintableName(std::string_view name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return c > ' ' && c < 0x7F; });
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperName(std::string_view name) {
  std::string upper(TrimBoth(name));
  for (char& c : upper) c = UpperAscii(c);
  return upper;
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
      if (field.decimals > 0 && field.decimals >= field.length) {
        fail("decimals must be less than the width");
      }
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

}  // namespace

Layout MakeLayout(const std::string& table_name, std::vector<Field> fields) {
  if (fields.size() > static_cast<size_t>(kMaxFields)) {
    throw Error("table " + table_name + ": " + std::to_string(fields.size()) +
                " fields, at most " + std::to_string(kMaxFields) + " allowed");
  }
  Layout layout;
  for (size_t i = 0; i < fields.size(); ++i) {
    Field& field = fields[i];
    int position = static_cast<int>(i) + 1;
    field.name = UpperName(field.name).substr(0, kMaxFieldNameLength);
    field.type = UpperAscii(field.type);
    if (field.name.empty()) {
      throw Error("table " + table_name + ": field# " +
                  std::to_string(position) + " has no name");
    }
    for (const Field& earlier : layout.fields) {
      if (earlier.name == field.name) {
        throw Error("Field# " + std::to_string(position) + ": field '" +
                    field.name + "' already available (table " + table_name +
                    ")");
      }
    }
    CheckFieldType(table_name, position, field);
    field.offset = layout.record_length;
    layout.record_length += field.length;
    if (layout.record_length > kMaxRecordLength) {
      throw Error("table " + table_name + ": record longer than " +
                  std::to_string(kMaxRecordLength) + " bytes");
    }
    layout.fields.push_back(std::move(field));
  }
  return layout;
}

DbfImage ParseDbf(const std::string& path, std::string_view bytes) {
  auto fail = [&](const std::string& what) {
    throw Error("table file " + path + " is damaged: " + what);
  };
  if (bytes.size() < kHeaderSize) fail("shorter than a header");
  DbfImage image;
  image.version = static_cast<uint8_t>(bytes[0]);
  image.record_count = ReadLittleEndian(bytes, 4, 4);
  size_t header_length = ReadLittleEndian(bytes, 8, 2);
  size_t record_length = ReadLittleEndian(bytes, 10, 2);
  if (header_length < kHeaderSize + 1) fail("header length too small");
  if (header_length > bytes.size()) fail("header length past the end of the file");

  // Descriptors run to the terminator byte or to the header length.
  for (size_t at = kHeaderSize;
       at < header_length && bytes[at] != kHeaderTerminator;
       at += kDescriptorSize) {
    int position = static_cast<int>(image.layout.fields.size()) + 1;
    if (position > kMaxFields) fail("more than 2046 fields");
    if (at + kDescriptorSize > header_length) {
      fail("header length " + std::to_string(header_length) +
           " ends inside the field descriptors (no terminator)");
    }
    std::string_view descriptor = bytes.substr(at, kDescriptorSize);
    Field field;
    std::string_view name = descriptor.substr(0, 11);
    field.name = UpperName(name.substr(0, name.find('\0')))
                     .substr(0, kMaxFieldNameLength);
    const std::string number = "field# " + std::to_string(position);
    if (field.name.empty()) fail(number + " has no name");
    if (!IsPrintableName(field.name)) {
      fail(number + " has a name of unprintable bytes");
    }
    const std::string where = number + " " + field.name;
    if (!IsLetter(descriptor[11])) fail(where + " has no type letter");
    field.type = UpperAscii(descriptor[11]);
    if (!IsKnownType(field.type)) {
      fail(where + " has the unknown type '" + field.type + "'");
    }
    field.length = static_cast<unsigned char>(descriptor[16]);
    field.decimals = static_cast<unsigned char>(descriptor[17]);
    field.offset = image.layout.record_length;
    if (field.length == 0) fail(where + " has width 0");
    image.layout.record_length += field.length;
    if (static_cast<size_t>(image.layout.record_length) > record_length) {
      fail(where + " extends past the record length");
    }
    image.layout.fields.push_back(std::move(field));
  }
  if (image.layout.fields.empty()) fail("no fields");
  image.layout.record_length = static_cast<int>(record_length);

  uint64_t records_size = uint64_t{image.record_count} * record_length;
  if (header_length + records_size > bytes.size()) {
    fail("truncated: " + std::to_string(image.record_count) + " records of " +
         std::to_string(record_length) + " bytes after a header of " +
         std::to_string(header_length) + " bytes need " +
         std::to_string(header_length + records_size) + " bytes, the file has " +
         std::to_string(bytes.size()));
  }
  image.records.assign(bytes.substr(header_length, records_size));
  return image;
}

namespace {

DbfImage ReadDbfFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw Error("cannot open table file " + path + ": " + std::strerror(errno));
  }
  std::string bytes;
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    bytes.append(buffer, got);
  }
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw Error("cannot read table file " + path);
  return ParseDbf(path, bytes);
}

}  // namespace

DbfImage ReadDbf(const std::string& path) {
  if (std::optional<DbfImage> cached = ImageCache::Instance().Find(path)) {
    return std::move(*cached);
  }
  DbfImage image = ReadDbfFile(path);
  ImageCache::Instance().Keep(path, image);
  return image;
}

std::string DbfHeader(const Layout& layout, uint32_t record_count) {
  size_t field_count = layout.fields.size();
  size_t header_length = kHeaderSize + kDescriptorSize * field_count + 1;
  std::string header(header_length, '\0');
  header[0] = 0x03;
  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  header[1] = static_cast<char>(today.tm_year % 256);
  header[2] = static_cast<char>(today.tm_mon + 1);
  header[3] = static_cast<char>(today.tm_mday);
  PutLittleEndian(header, 4, record_count, 4);
  PutLittleEndian(header, 8, static_cast<uint32_t>(header_length), 2);
  PutLittleEndian(header, 10, static_cast<uint32_t>(layout.record_length), 2);
  for (size_t i = 0; i < field_count; ++i) {
    const Field& field = layout.fields[i];
    size_t at = kHeaderSize + kDescriptorSize * i;
    header.replace(at, std::min<size_t>(field.name.size(), 10), field.name, 0, 10);
    header[at + 11] = field.type;
    header[at + 16] = static_cast<char>(field.length);
    header[at + 17] = static_cast<char>(field.decimals);
  }
  header[header_length - 1] = kHeaderTerminator;
  return header;
}

void WriteDbf(const std::string& path, const Layout& layout,
              uint32_t record_count, std::string_view records) {
  std::string header = DbfHeader(layout, record_count);
  const char end = kEndOfFile;
  WriteFileAtomically(path, {header, records, std::string_view(&end, 1)});
  ImageCache::Instance().Keep(
      path, DbfImage{0x03, layout, record_count, std::string(records)});
}

}  // namespace platform
