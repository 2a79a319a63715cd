// One index: the records of a table ordered by a key.
//
// Keys are byte strings of a fixed width, compared as unsigned bytes; equal
// keys stand in record-number order. A number key is stored as 8 bytes whose
// byte order is the numbers' order, so one comparison serves both kinds.
// The index keeps each record's key, so a record's position is found by a
// binary search, and it is kept current when records are appended or their
// key changes. It is stored in "<file>.idx" in the runtime's own format: a
// magic line, the key text, the key width and kind, the record count, then
// the record numbers in key order.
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
struct BoundKey {
  std::function<std::string(uint32_t recno)> of;
  int width = 0;
  bool numeric = false;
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
  // malformed, or was built with another key text or record count.
  static std::unique_ptr<Index> Load(std::string file,
                                     const std::string& key_text,
                                     const BoundKey& key,
                                     uint32_t record_count);
  // Writes "<file>.idx" (atomically). Throws Error when it cannot.
  void Save() const;

  const std::string& file() const { return file_; }
  const std::string& key_text() const { return key_text_; }
  int key_width() const { return width_; }
  bool numeric() const { return numeric_; }
  size_t size() const { return order_.size(); }

  uint32_t RecnoAt(size_t position) const { return order_[position]; }
  std::string_view KeyAt(size_t position) const { return keys_[order_[position] - 1]; }
  std::string_view KeyOf(uint32_t recno) const { return keys_[recno - 1]; }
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
  bool Less(uint32_t a, uint32_t b) const;

  std::string file_;
  std::string key_text_;
  int width_;
  bool numeric_;
  std::vector<std::string> keys_;  // by record number - 1
  std::vector<uint32_t> order_;    // record numbers in key order
};

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_INDEX_H_
