#include "platform/index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/table.h"

namespace platform {

namespace {

constexpr char kMagic[] = "ATLASIDX1\n";
constexpr size_t kMagicLength = sizeof(kMagic) - 1;

// Compares two keys of the same width as unsigned bytes.
int CompareKeys(std::string_view a, std::string_view b) {
  return std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
}

// A key brought to exactly `width` bytes: cut, or padded with blanks.
std::string FitKey(std::string key, int width) {
  key.resize(static_cast<size_t>(width), ' ');
  return key;
}

// The first 8 bytes of a key as a number that orders as the bytes do.
uint64_t KeyHead(std::string_view key) {
  uint64_t head = 0;
  for (size_t i = 0; i < 8; ++i) {
    head = (head << 8) | (i < key.size() ? static_cast<uint8_t>(key[i]) : 0);
  }
  return head;
}

std::string IdxPath(const std::string& file) { return file + ".idx"; }

void PutU32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

// Reads the stored fields of an index file in order, checking that each
// lies within the bytes read.
class IdxReader {
 public:
  IdxReader(const std::string& path, std::string_view bytes)
      : path_(path), bytes_(bytes) {}

  std::string_view Bytes(size_t count, const char* what) {
    if (count > bytes_.size() - offset_) Fail(std::string("truncated ") + what);
    std::string_view result = bytes_.substr(offset_, count);
    offset_ += count;
    return result;
  }
  uint32_t U32(const char* what) {
    std::string_view b = Bytes(4, what);
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
      value = (value << 8) | static_cast<uint8_t>(b[static_cast<size_t>(i)]);
    }
    return value;
  }
  size_t remaining() const { return bytes_.size() - offset_; }

  [[noreturn]] void Fail(const std::string& defect) const {
    throw Error("index file " + path_ + ": " + defect);
  }

 private:
  const std::string& path_;
  std::string_view bytes_;
  size_t offset_ = 0;
};

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("index file " + path + ": cannot be opened");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw Error("index file " + path + ": cannot be read");
  return std::move(bytes).str();
}

}  // namespace

std::string NumberKey(double value) {
  if (value == 0) value = 0;  // -0 and 0 give one key
  uint64_t bits = std::bit_cast<uint64_t>(value);
  bits = (bits & (uint64_t{1} << 63)) ? ~bits : bits | (uint64_t{1} << 63);
  std::string key(8, '\0');
  for (int i = 7; i >= 0; --i) {
    key[static_cast<size_t>(i)] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  return key;
}

KeyExpr FieldsKey(std::string text, std::vector<std::string> field_names) {
  auto bind = [field_names = std::move(field_names)](const Table& table) {
    std::vector<int> fields;
    for (const std::string& name : field_names) {
      fields.push_back(table.RequireField(name));
    }
    const Table* t = &table;
    BoundKey key;
    if (fields.size() == 1 && table.fields()[fields[0]].IsNumeric()) {
      int field = fields[0];
      key.of = [t, field](uint32_t recno) {
        return NumberKey(t->Number(recno, field));
      };
      key.width = 8;
      key.numeric = true;
      return key;
    }
    for (int field : fields) key.width += table.fields()[field].length;
    key.of = [t, fields, width = key.width](uint32_t recno) {
      std::string result;
      result.reserve(static_cast<size_t>(width));
      for (int field : fields) result += t->Text(recno, field);
      return result;
    };
    return key;
  };
  return KeyExpr{std::move(text), std::move(bind)};
}

Index::Index(std::string file, std::string key_text, int width, bool numeric)
    : file_(std::move(file)),
      key_text_(std::move(key_text)),
      width_(width),
      numeric_(numeric) {}

bool Index::Less(uint32_t a, uint32_t b) const {
  int c = CompareKeys(keys_[a - 1], keys_[b - 1]);
  return c < 0 || (c == 0 && a < b);
}

std::unique_ptr<Index> Index::Build(std::string file, std::string key_text,
                                    const BoundKey& key,
                                    uint32_t record_count) {
  std::unique_ptr<Index> index(
      new Index(std::move(file), std::move(key_text), key.width, key.numeric));
  index->keys_.reserve(record_count);
  for (uint32_t recno = 1; recno <= record_count; ++recno) {
    index->keys_.push_back(FitKey(key.of(recno), key.width));
  }
  // Sorting the leading bytes held next to the record numbers keeps most
  // comparisons within one contiguous array.
  struct Entry {
    uint64_t head;
    uint32_t recno;
  };
  std::vector<Entry> entries(record_count);
  for (uint32_t recno = 1; recno <= record_count; ++recno) {
    entries[recno - 1] = {KeyHead(index->keys_[recno - 1]), recno};
  }
  const Index& built = *index;
  std::sort(entries.begin(), entries.end(),
            [&built, whole = key.width <= 8](const Entry& a, const Entry& b) {
              if (a.head != b.head) return a.head < b.head;
              return whole ? a.recno < b.recno : built.Less(a.recno, b.recno);
            });
  index->order_.reserve(record_count);
  for (const Entry& entry : entries) index->order_.push_back(entry.recno);
  return index;
}

void Index::Save() const {
  std::string bytes(kMagic, kMagicLength);
  PutU32(bytes, static_cast<uint32_t>(key_text_.size()));
  bytes += key_text_;
  PutU32(bytes, static_cast<uint32_t>(width_));
  bytes.push_back(numeric_ ? '\1' : '\0');
  PutU32(bytes, static_cast<uint32_t>(order_.size()));
  bytes.reserve(bytes.size() + 4 * order_.size());
  for (uint32_t recno : order_) PutU32(bytes, recno);
  WriteFileAtomically(IdxPath(file_), bytes);
}

std::unique_ptr<Index> Index::Load(std::string file,
                                   const std::string& key_text,
                                   const BoundKey& key,
                                   uint32_t record_count) {
  const std::string path = ResolveName(IdxPath(file));
  const std::string bytes = ReadWholeFile(path);
  IdxReader reader(path, bytes);
  if (reader.Bytes(std::min(kMagicLength, bytes.size()), "header") !=
      std::string_view(kMagic, kMagicLength)) {
    reader.Fail("not an index file of this runtime");
  }
  uint32_t text_length = reader.U32("key text length");
  std::string_view stored_text = reader.Bytes(text_length, "key text");
  if (stored_text != key_text) {
    reader.Fail("built with the key \"" + std::string(stored_text) +
                "\", not \"" + key_text + "\"");
  }
  uint32_t width = reader.U32("key width");
  bool numeric = reader.Bytes(1, "key kind")[0] != '\0';
  if (width != static_cast<uint32_t>(key.width) || numeric != key.numeric) {
    reader.Fail("key width or kind differs from the table's fields");
  }
  uint32_t count = reader.U32("record count");
  if (count != record_count) {
    reader.Fail("holds " + std::to_string(count) + " records, the table " +
                std::to_string(record_count));
  }
  if (reader.remaining() != 4 * static_cast<size_t>(count)) {
    reader.Fail("record list does not match the record count");
  }
  std::unique_ptr<Index> index(
      new Index(std::move(file), key_text, key.width, key.numeric));
  std::vector<bool> seen(count + 1, false);
  index->order_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t recno = reader.U32("record list");
    if (recno < 1 || recno > count || seen[recno]) {
      reader.Fail("record number " + std::to_string(recno) +
                  " out of range or listed twice");
    }
    seen[recno] = true;
    index->order_.push_back(recno);
  }
  index->keys_.reserve(count);
  for (uint32_t recno = 1; recno <= count; ++recno) {
    index->keys_.push_back(FitKey(key.of(recno), key.width));
  }
  for (size_t i = 1; i < count; ++i) {
    if (!index->Less(index->order_[i - 1], index->order_[i])) {
      reader.Fail("out of date: records are not in key order");
    }
  }
  return index;
}

size_t Index::PositionOf(uint32_t recno) const {
  if (recno < 1 || recno > keys_.size()) return order_.size();
  auto it = std::lower_bound(
      order_.begin(), order_.end(), recno,
      [this](uint32_t entry, uint32_t wanted) { return Less(entry, wanted); });
  return static_cast<size_t>(it - order_.begin());
}

size_t Index::LowerBound(std::string_view prefix) const {
  prefix = prefix.substr(0, std::min(prefix.size(), static_cast<size_t>(width_)));
  auto it = std::partition_point(
      order_.begin(), order_.end(), [this, prefix](uint32_t recno) {
        return CompareKeys(keys_[recno - 1].substr(0, prefix.size()), prefix) < 0;
      });
  return static_cast<size_t>(it - order_.begin());
}

bool Index::Matches(size_t position, std::string_view prefix) const {
  prefix = prefix.substr(0, std::min(prefix.size(), static_cast<size_t>(width_)));
  return position < order_.size() &&
         KeyAt(position).substr(0, prefix.size()) == prefix;
}

void Index::Insert(uint32_t recno, std::string key) {
  if (recno > keys_.size()) keys_.resize(recno, std::string(width_, ' '));
  keys_[recno - 1] = FitKey(std::move(key), width_);
  order_.insert(order_.begin() + static_cast<long>(PositionOf(recno)), recno);
}

void Index::Update(uint32_t recno, std::string key) {
  if (recno < 1 || recno > keys_.size()) {
    throw Error("index file " + IdxPath(file_) + ": no record " +
                std::to_string(recno) + " to update");
  }
  key = FitKey(std::move(key), width_);
  if (keys_[recno - 1] == key) return;
  const size_t old_position = PositionOf(recno);
  keys_[recno - 1] = std::move(key);
  // The other entries are still in order; find where this one now belongs
  // among them and rotate it there.
  auto begin = order_.begin();
  auto old_it = begin + static_cast<long>(old_position);
  auto is_less = [this](uint32_t entry, uint32_t wanted) {
    return Less(entry, wanted);
  };
  if (old_it + 1 != order_.end() && Less(*(old_it + 1), recno)) {
    auto to = std::lower_bound(old_it + 1, order_.end(), recno, is_less);
    std::rotate(old_it, old_it + 1, to);
  } else if (old_it != begin && Less(recno, *(old_it - 1))) {
    auto to = std::lower_bound(begin, old_it, recno, is_less);
    std::rotate(to, old_it, old_it + 1);
  }
}

}  // namespace platform
