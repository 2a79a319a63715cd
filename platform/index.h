// One index: the records of a table ordered by a key.
//
// Keys are byte strings of a fixed width, compared as unsigned bytes; equal
// keys stand in record-number order. A number key is stored as 8 bytes whose
// byte order is the numbers' order, so one comparison serves both kinds.
// The index keeps every record's key in one buffer, and the first 8 bytes of
// each key beside the key order, so most comparisons of a binary search or a
// sort read one number from a contiguous array. A record's position is found
// by a binary search, and the index is kept current when records are
// appended or their key changes. It is stored in "<file>.idx" in the
// runtime's own format: a magic line, the key text, the key width and kind,
// the record count, then the record numbers in key order.
#ifndef ATLASRUN_PLATFORM_INDEX_H_
#define ATLASRUN_PLATFORM_INDEX_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Table;

// A key expression bound to one table: the key of a record by number.
// `write`, when given, puts the same key fitted to the width (`width` bytes)
// into a buffer without allocating; Write falls back on `of`.
struct BoundKey {
  std::function<std::string(uint32_t recno)> of;
  int width = 0;
  bool numeric = false;
  std::function<void(uint32_t recno, char* out)> write = {};

  // Writes the key of `recno`, cut or padded with blanks to `width` bytes.
  void Write(uint32_t recno, char* out) const;
};

// A key expression as the program gives it: its text, and its compiled form,
// which binds to a table (resolving field positions once).
struct KeyExpr {
  std::string text;
  std::function<BoundKey(const Table&)> bind;
};

// The key expression that concatenates the named fields at full width, as
// "city +state +country"; a single number field gives a number key. A field
// the table lacks is an Error naming table and field.
KeyExpr FieldsKey(std::string text, std::vector<std::string> field_names);

// The 8 bytes that order numbers as their values.
std::string NumberKey(double value);

class Index {
 public:
  // Builds the index of `record_count` records by `key`.
  static std::unique_ptr<Index> Build(std::string file, std::string key_text,
                                      const BoundKey& key,
                                      uint32_t record_count);
  // Reads "<file>.idx". Throws Error naming the file when it is missing,
  // malformed, or was built with another key text or record count. When the
  // file holds exactly `known` (an index of the same records by the same
  // key), returns a copy of it without computing and checking the keys.
  static std::unique_ptr<Index> Load(std::string file,
                                     const std::string& key_text,
                                     const BoundKey& key,
                                     uint32_t record_count,
                                     const Index* known = nullptr);
  // Writes "<file>.idx" (atomically) unless it holds exactly this index
  // already. Throws Error when it cannot.
  void Save() const;
  // A copy of this index that is stored in "<file>.idx".
  std::unique_ptr<Index> Copy(std::string file) const;

  const std::string& file() const { return file_; }
  const std::string& key_text() const { return key_text_; }
  int key_width() const { return width_; }
  bool numeric() const { return numeric_; }
  size_t size() const { return order_.size(); }

  uint32_t RecnoAt(size_t position) const { return order_[position]; }
  std::string_view KeyAt(size_t position) const {
    return KeyOf(order_[position]);
  }
  std::string_view KeyOf(uint32_t recno) const {
    return std::string_view(keys_).substr((recno - 1) * Width(), Width());
  }
  // Position of record `recno` in key order.
  size_t PositionOf(uint32_t recno) const;
  // First position whose key, compared on its first min(|prefix|, width)
  // bytes, is not less than `prefix`.
  size_t LowerBound(std::string_view prefix) const;
  // Whether the key at `position` begins with `prefix` (compared on at most
  // the key width).
  bool Matches(size_t position, std::string_view prefix) const;

  // A record appended to the table, with its key.
  void Insert(uint32_t recno, std::string key);
  // A record whose key may have changed.
  void Update(uint32_t recno, std::string key);

 private:
  Index(std::string file, std::string key_text, int width, bool numeric);

  size_t Width() const { return static_cast<size_t>(width_); }
  // Computes the key of every record 1..record_count.
  void ComputeKeys(const BoundKey& key, uint32_t record_count);
  // Whether (head, key, recno) orders before the same of record `b`.
  bool Less(uint64_t head_a, uint32_t a, uint64_t head_b, uint32_t b) const;
  // First position in [begin, end) whose entry does not order before
  // record `recno` with its present key.
  size_t FirstNotBefore(size_t begin, size_t end, uint32_t recno) const;
  // The bytes Save writes.
  std::string FileBytes() const;

  std::string file_;
  std::string key_text_;
  int width_;
  bool numeric_;
  uint32_t record_slots_ = 0;   // records that have a key in keys_
  std::string keys_;            // record n's key at (n - 1) * width
  std::vector<uint32_t> order_;  // record numbers in key order
  std::vector<uint64_t> heads_;  // the first 8 key bytes, by position
};

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_INDEX_H_
