#include "platform/index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/stat.h>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/table.h"

namespace platform {

namespace {

constexpr char kMagic[] = "ATLASIDX1\n";
constexpr size_t kMagicLength = sizeof(kMagic) - 1;

constexpr size_t kHeadBytes = 8;

// Puts `key` into the `width` bytes at `out`: cut, or padded with blanks.
void PutFitted(std::string_view key, size_t width, char* out) {
  const size_t kept = std::min(key.size(), width);
  std::memcpy(out, key.data(), kept);
  std::memset(out + kept, ' ', width - kept);
}

// The first 8 bytes of a key as a number that orders as the bytes do.
uint64_t KeyHead(std::string_view key) {
  unsigned char bytes[kHeadBytes] = {};
  if (!key.empty()) {
    std::memcpy(bytes, key.data(), std::min(key.size(), kHeadBytes));
  }
  uint64_t head = 0;
  for (unsigned char byte : bytes) head = (head << 8) | byte;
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

// Whether file `path` exists and holds exactly `bytes`.
bool FileHolds(const std::string& path, std::string_view bytes) {
  const int handle = FileOpenRead(path);
  if (handle < 0) return false;
  struct stat info;
  bool same = fstat(handle, &info) == 0 &&
              static_cast<uint64_t>(info.st_size) == bytes.size();
  if (same) {
    // One byte more than expected shows a file that grew meanwhile.
    std::string stored(bytes.size() + 1, '\0');
    same = FileRead(handle, stored.data(), stored.size()) ==
               static_cast<long>(bytes.size()) &&
           std::string_view(stored).substr(0, bytes.size()) == bytes;
  }
  FileClose(handle);
  return same;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("index file " + path + ": cannot be opened");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw Error("index file " + path + ": cannot be read");
  return std::move(bytes).str();
}

// A record number beside 8 bytes of its key, from some offset on.
struct SortEntry {
  uint64_t head;
  uint32_t recno;
};

// Whether the entries' keys all agree from byte `offset` on.
bool SameRest(const SortEntry* first, const SortEntry* last, const char* keys,
              size_t width, size_t offset) {
  const char* model = keys + (first->recno - 1) * width + offset;
  return std::all_of(first + 1, last, [=](const SortEntry& entry) {
    return std::memcmp(keys + (entry.recno - 1) * width + offset, model,
                       width - offset) == 0;
  });
}

// Sorts entries whose heads hold the key bytes [offset, offset + 8) of
// fixed-width keys, held in `keys` by record number: by those bytes, then
// each run that ties on them by the next 8 bytes, and so on; equal keys by
// record number. Comparing numbers held next to the record numbers keeps
// most comparisons within one contiguous array. Each entry's head is left
// as it was given. A run of equal keys, common in tables of addresses, is
// found by one pass and ordered by record number at once.
void SortByKey(SortEntry* first, SortEntry* last, const char* keys,
               size_t width, size_t offset) {
  const size_t next = offset + kHeadBytes;
  if (next >= width) {
    std::sort(first, last, [](const SortEntry& a, const SortEntry& b) {
      return a.head != b.head ? a.head < b.head : a.recno < b.recno;
    });
    return;
  }
  std::sort(first, last, [](const SortEntry& a, const SortEntry& b) {
    return a.head < b.head;
  });
  for (SortEntry* run = first; run != last;) {
    const uint64_t head = run->head;
    SortEntry* run_end = run + 1;
    while (run_end != last && run_end->head == head) ++run_end;
    if (run_end - run > 1 && SameRest(run, run_end, keys, width, next)) {
      std::sort(run, run_end, [](const SortEntry& a, const SortEntry& b) {
        return a.recno < b.recno;
      });
    } else if (run_end - run > 1) {
      for (SortEntry* entry = run; entry != run_end; ++entry) {
        const char* key = keys + (entry->recno - 1) * width;
        entry->head = KeyHead(std::string_view(key + next, width - next));
      }
      SortByKey(run, run_end, keys, width, next);
      for (SortEntry* entry = run; entry != run_end; ++entry) {
        entry->head = head;
      }
    }
    run = run_end;
  }
}

// The 8 bytes of NumberKey(value), put at `out`.
void PutNumberKey(double value, char* out) {
  if (value == 0) value = 0;  // -0 and 0 give one key
  uint64_t bits = std::bit_cast<uint64_t>(value);
  bits = (bits & (uint64_t{1} << 63)) ? ~bits : bits | (uint64_t{1} << 63);
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
}

}  // namespace

std::string NumberKey(double value) {
  std::string key(8, '\0');
  PutNumberKey(value, key.data());
  return key;
}

void BoundKey::Write(uint32_t recno, char* out) const {
  if (write) {
    write(recno, out);
  } else {
    PutFitted(of(recno), static_cast<size_t>(width), out);
  }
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
      key.write = [t, field](uint32_t recno, char* out) {
        PutNumberKey(t->Number(recno, field), out);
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
    key.write = [t, fields](uint32_t recno, char* out) {
      for (int field : fields) {
        const std::string_view value = t->Text(recno, field);
        std::memcpy(out, value.data(), value.size());
        out += value.size();
      }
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

void Index::ComputeKeys(const BoundKey& key, uint32_t record_count) {
  record_slots_ = record_count;
  keys_.assign(size_t{record_count} * Width(), ' ');
  for (uint32_t recno = 1; recno <= record_count; ++recno) {
    key.Write(recno, keys_.data() + (recno - 1) * Width());
  }
}

bool Index::Less(uint64_t head_a, uint32_t a, uint64_t head_b,
                 uint32_t b) const {
  if (head_a != head_b) return head_a < head_b;
  if (Width() > kHeadBytes) {
    const int c = std::memcmp(KeyOf(a).data() + kHeadBytes,
                              KeyOf(b).data() + kHeadBytes,
                              Width() - kHeadBytes);
    if (c != 0) return c < 0;
  }
  return a < b;
}

size_t Index::FirstNotBefore(size_t begin, size_t end, uint32_t recno) const {
  const uint64_t head = KeyHead(KeyOf(recno));
  while (begin < end) {
    const size_t middle = begin + (end - begin) / 2;
    if (Less(heads_[middle], order_[middle], head, recno)) {
      begin = middle + 1;
    } else {
      end = middle;
    }
  }
  return begin;
}

std::unique_ptr<Index> Index::Build(std::string file, std::string key_text,
                                    const BoundKey& key,
                                    uint32_t record_count) {
  std::unique_ptr<Index> index(
      new Index(std::move(file), std::move(key_text), key.width, key.numeric));
  index->ComputeKeys(key, record_count);
  std::vector<SortEntry> entries(record_count);
  for (uint32_t recno = 1; recno <= record_count; ++recno) {
    entries[recno - 1] = {KeyHead(index->KeyOf(recno)), recno};
  }
  SortByKey(entries.data(), entries.data() + entries.size(),
            index->keys_.data(), index->Width(), 0);
  index->order_.reserve(record_count);
  index->heads_.reserve(record_count);
  for (const SortEntry& entry : entries) {
    index->order_.push_back(entry.recno);
    index->heads_.push_back(entry.head);
  }
  return index;
}

std::unique_ptr<Index> Index::Copy(std::string file) const {
  std::unique_ptr<Index> copy(new Index(*this));
  copy->file_ = std::move(file);
  return copy;
}

std::string Index::FileBytes() const {
  std::string bytes(kMagic, kMagicLength);
  PutU32(bytes, static_cast<uint32_t>(key_text_.size()));
  bytes += key_text_;
  PutU32(bytes, static_cast<uint32_t>(width_));
  bytes.push_back(numeric_ ? '\1' : '\0');
  PutU32(bytes, static_cast<uint32_t>(order_.size()));
  bytes.reserve(bytes.size() + 4 * order_.size());
  for (uint32_t recno : order_) PutU32(bytes, recno);
  return bytes;
}

// An index file that holds these bytes already is left as it is, so an
// unchanged index costs no write.
void Index::Save() const {
  const std::string path = IdxPath(file_);
  const std::string bytes = FileBytes();
  if (FileHolds(path, bytes)) return;
  WriteFileAtomically(path, bytes);
}

std::unique_ptr<Index> Index::Load(std::string file,
                                   const std::string& key_text,
                                   const BoundKey& key,
                                   uint32_t record_count,
                                   const Index* known) {
  const std::string path = ResolveName(IdxPath(file));
  const std::string bytes = ReadWholeFile(path);
  if (known != nullptr && known->key_text_ == key_text &&
      known->width_ == key.width && known->numeric_ == key.numeric &&
      known->size() == record_count && bytes == known->FileBytes()) {
    return known->Copy(std::move(file));
  }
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
  index->ComputeKeys(key, count);
  index->heads_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    index->heads_.push_back(KeyHead(index->KeyAt(i)));
    if (i > 0 && !index->Less(index->heads_[i - 1], index->order_[i - 1],
                              index->heads_[i], index->order_[i])) {
      reader.Fail("out of date: records are not in key order");
    }
  }
  return index;
}

size_t Index::PositionOf(uint32_t recno) const {
  if (recno < 1 || recno > record_slots_) return order_.size();
  return FirstNotBefore(0, order_.size(), recno);
}

// Compares the heads first and the rest of the prefix only where they tie.
// A prefix shorter than 8 bytes has a head padded with zero bytes, so a key
// is before it exactly when the key's head is less.
size_t Index::LowerBound(std::string_view prefix) const {
  prefix = prefix.substr(0, std::min(prefix.size(), Width()));
  if (prefix.empty()) return 0;
  const uint64_t wanted = KeyHead(prefix);
  const std::string_view rest =
      prefix.substr(std::min(prefix.size(), kHeadBytes));
  size_t begin = 0;
  size_t end = order_.size();
  while (begin < end) {
    const size_t middle = begin + (end - begin) / 2;
    const uint64_t head = heads_[middle];
    const bool before =
        head != wanted
            ? head < wanted
            : !rest.empty() &&
                  std::memcmp(KeyAt(middle).data() + kHeadBytes, rest.data(),
                              rest.size()) < 0;
    if (before) {
      begin = middle + 1;
    } else {
      end = middle;
    }
  }
  return begin;
}

bool Index::Matches(size_t position, std::string_view prefix) const {
  prefix = prefix.substr(0, std::min(prefix.size(), Width()));
  return position < order_.size() &&
         KeyAt(position).substr(0, prefix.size()) == prefix;
}

void Index::Insert(uint32_t recno, std::string key) {
  if (recno < 1) {
    throw Error("index file " + IdxPath(file_) + ": no record 0 to insert");
  }
  if (recno > record_slots_) {
    keys_.resize(size_t{recno} * Width(), ' ');
    record_slots_ = recno;
  }
  PutFitted(key, Width(), keys_.data() + (recno - 1) * Width());
  const size_t position = FirstNotBefore(0, order_.size(), recno);
  order_.insert(order_.begin() + static_cast<long>(position), recno);
  heads_.insert(heads_.begin() + static_cast<long>(position),
                KeyHead(KeyOf(recno)));
}

void Index::Update(uint32_t recno, std::string key) {
  if (recno < 1 || recno > record_slots_) {
    throw Error("index file " + IdxPath(file_) + ": no record " +
                std::to_string(recno) + " to update");
  }
  key.resize(Width(), ' ');
  if (KeyOf(recno) == key) return;
  const size_t from = PositionOf(recno);
  PutFitted(key, Width(), keys_.data() + (recno - 1) * Width());
  const uint64_t head = KeyHead(key);
  // The other entries are still in order; find where this one now belongs
  // among them and rotate it there.
  const size_t count = order_.size();
  size_t to = from;
  if (from + 1 < count &&
      Less(heads_[from + 1], order_[from + 1], head, recno)) {
    to = FirstNotBefore(from + 1, count, recno) - 1;
  } else if (from > 0 &&
             Less(head, recno, heads_[from - 1], order_[from - 1])) {
    to = FirstNotBefore(0, from, recno);
  }
  auto move = [from, to](auto& entries) {
    auto at = [&entries](size_t position) {
      return entries.begin() + static_cast<long>(position);
    };
    if (to > from) std::rotate(at(from), at(from + 1), at(to + 1));
    if (to < from) std::rotate(at(to), at(from), at(from + 1));
  };
  move(order_);
  move(heads_);
  heads_[to] = head;
}

}  // namespace platform
