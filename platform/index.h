// One index: the records of a table ordered by a key.
//
// Keys are byte strings of one fixed width, compared as unsigned bytes;
// equal keys stand in record-number order. A number key is stored as the 8
// bytes of PutNumberKey, whose byte order is the numbers' order, so one
// comparison serves both kinds. A seek finds the first record, in key
// order, whose key begins with a text compared on at most the key width.
// The index file "<file>.idx" is this program's private format, read by no
// other tool (nor by this program, which builds its indexes anew): a magic
// line, the key text, the key width and kind, the record count, then the
// record numbers in key order.
#ifndef ATLASRUN_PLATFORM_INDEX_H_
#define ATLASRUN_PLATFORM_INDEX_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Puts into `out` the 8 bytes that order numbers as their values.
void PutNumberKey(double value, char* out);

// The bytes of an index file: records `order` (in key order) by a key of
// `width` bytes, given as `key_text`.
std::string IndexFileBytes(std::string_view key_text, size_t width,
                           bool numeric, const std::vector<uint32_t>& order);

class Index;

// The index of field `field` of every record of `table` (a DbfFile or a
// Table): by the field's bytes, or for a number field by its value.
template <typename TableLike>
Index IndexOfField(const TableLike& table, int field);

class Index {
 public:
  Index() = default;
  // Orders the records whose keys `keys` holds, `width` bytes each, record 1
  // first. `numeric` marks keys made by PutNumberKey.
  static Index Build(std::string keys, size_t width, bool numeric = false);

  size_t size() const { return order_.size(); }
  size_t key_width() const { return width_; }
  uint32_t RecnoAt(size_t position) const { return order_[position]; }
  std::string_view KeyAt(size_t position) const { return KeyOf(order_[position]); }
  std::string_view KeyOf(uint32_t recno) const {
    return std::string_view(keys_).substr((recno - 1) * width_, width_);
  }

  // First position whose key, compared on its first min(|prefix|, width)
  // bytes, is not less than `prefix`.
  size_t LowerBound(std::string_view prefix) const;
  // Whether the key at `position` begins with `prefix` (compared on at most
  // the key width).
  bool Matches(size_t position, std::string_view prefix) const;
  // The first record in key order whose key begins with `text`, or 0.
  uint32_t Seek(std::string_view text) const;

  const std::vector<uint32_t>& order() const { return order_; }
  // The bytes of the index file, with `key_text` as the key's text.
  std::string FileBytes(std::string_view key_text) const {
    return IndexFileBytes(key_text, width_, numeric_, order_);
  }

 private:
  std::string keys_;
  size_t width_ = 0;
  bool numeric_ = false;
  std::vector<uint32_t> order_;
  std::vector<uint64_t> heads_;  // the first 8 key bytes at each position
};

template <typename TableLike>
Index IndexOfField(const TableLike& table, int field) {
  const auto& f = table.field(field);
  const size_t width = f.IsNumeric() ? 8 : static_cast<size_t>(f.length);
  std::string keys(size_t{table.record_count()} * width, ' ');
  for (uint32_t recno = 1; recno <= table.record_count(); ++recno) {
    char* out = keys.data() + (recno - 1) * width;
    if (f.IsNumeric()) {
      PutNumberKey(table.Number(recno, field), out);
    } else {
      table.Raw(recno, field).copy(out, width);
    }
  }
  return Index::Build(std::move(keys), width, f.IsNumeric());
}

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_INDEX_H_
