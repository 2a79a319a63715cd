#include "platform/table_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/table.h"

namespace platform {
namespace {

constexpr size_t kBufferSize = 1 << 20;

}  // namespace

TableWriter::TableWriter(const std::string& name, const Layout& layout)
    : name_(name),
      path_(ResolveName(DbfPath(name))),
      temp_path_(path_ + ".tmp-" + std::to_string(getpid())),
      layout_(layout),
      record_(static_cast<size_t>(layout.record_length), ' '),
      blank_(record_) {
  RegisterTempFile(temp_path_);
  file_ = std::fopen(temp_path_.c_str(), "wb");
  if (file_ == nullptr) {
    std::string reason = std::strerror(errno);
    UnregisterTempFile(temp_path_);
    throw Error("cannot write " + path_ + ": " + reason);
  }
  buffer_.reserve(kBufferSize + record_.size());
  buffer_ = DbfHeader(layout_, 0);
}

TableWriter::~TableWriter() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  std::remove(temp_path_.c_str());
  UnregisterTempFile(temp_path_);
}

void TableWriter::SetInteger(int field, int64_t value) {
  const Field& f = layout_.fields.at(static_cast<size_t>(field));
  // Digits from the last one backwards, then the decimals of the field.
  char digits[24];
  char* start = digits + sizeof(digits);
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--start = '-';
  size_t length = static_cast<size_t>(digits + sizeof(digits) - start);
  size_t decimals = f.decimals > 0 ? static_cast<size_t>(f.decimals) + 1 : 0;
  size_t width = static_cast<size_t>(f.length);
  if (length + decimals > width) {
    throw Error("number field overflow: table " + name_ + ", field " + f.name +
                ", value " + std::to_string(value));
  }
  char* target = record_.data() + f.offset;
  size_t pad = width - length - decimals;
  std::memset(target, ' ', pad);
  std::memcpy(target + pad, start, length);
  if (decimals > 0) {
    target[pad + length] = '.';
    std::memset(target + pad + length + 1, '0', decimals - 1);
  }
}

void TableWriter::SetRecord(std::string_view record) {
  if (record.size() != record_.size()) {
    throw Error("table " + name_ + ": record of " +
                std::to_string(record.size()) + " bytes, " +
                std::to_string(record_.size()) + " expected");
  }
  record_.assign(record);
}

void TableWriter::Append() {
  if (file_ == nullptr) throw Error("table " + name_ + " is already complete");
  if (count_ == UINT32_MAX) throw Error("table " + name_ + ": too many records");
  buffer_.append(record_);
  record_.assign(blank_);
  ++count_;
  if (buffer_.size() >= kBufferSize) Flush();
}

void TableWriter::Flush() {
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
    throw Error("cannot write " + path_ + ": " + std::strerror(errno));
  }
  buffer_.clear();
}

void TableWriter::Finish() {
  if (file_ == nullptr) return;
  buffer_.push_back(0x1A);
  Flush();
  unsigned char count[4];
  for (int i = 0; i < 4; ++i) {
    count[i] = static_cast<unsigned char>((count_ >> (8 * i)) & 0xFF);
  }
  bool ok = std::fseek(file_, 4, SEEK_SET) == 0 &&
            std::fwrite(count, 1, sizeof(count), file_) == sizeof(count);
  std::string reason = ok ? "" : std::strerror(errno);
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    reason = std::strerror(errno);
  }
  if (ok && std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    ok = false;
    reason = std::strerror(errno);
  }
  if (!ok) std::remove(temp_path_.c_str());
  UnregisterTempFile(temp_path_);
  if (!ok) throw Error("cannot write " + path_ + ": " + reason);
  NoteFileWritten(path_);
}

}  // namespace platform
