#include "platform/index.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/parallel.h"

namespace platform {

namespace {

constexpr char kMagic[] = "ATLASIDX1\n";
constexpr size_t kMagicLength = sizeof(kMagic) - 1;

constexpr size_t kHeadBytes = 8;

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

void PutU32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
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

}  // namespace

void PutNumberKey(double value, char* out) {
  if (value == 0) value = 0;  // -0 and 0 give one key
  uint64_t bits = std::bit_cast<uint64_t>(value);
  bits = (bits & (uint64_t{1} << 63)) ? ~bits : bits | (uint64_t{1} << 63);
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
}


namespace {

// Whether entry `a` orders before entry `b`: by key, then record number.
bool Before(const SortEntry& a, const SortEntry& b, const char* keys, size_t width) {
  if (a.head != b.head) return a.head < b.head;
  if (width > kHeadBytes) {
    const int c = std::memcmp(keys + (a.recno - 1) * width + kHeadBytes,
                              keys + (b.recno - 1) * width + kHeadBytes, width - kHeadBytes);
    if (c != 0) return c < 0;
  }
  return a.recno < b.recno;
}

// Sorts large runs of entries in parts on several threads, then merges
// the sorted parts two by two.
void SortInParts(std::vector<SortEntry>& entries, const char* keys, size_t width) {
  constexpr size_t kSmallest = size_t{1} << 16;
  const size_t parts = std::clamp<size_t>(entries.size() / kSmallest, 1, WorkerCount());
  std::vector<size_t> bounds;
  for (size_t p = 0; p <= parts; ++p) bounds.push_back(entries.size() * p / parts);
  ParallelFor(parts, [&](size_t p) {
    SortByKey(entries.data() + bounds[p], entries.data() + bounds[p + 1], keys, width, 0);
  });
  std::vector<SortEntry> merged(entries.size());
  while (bounds.size() > 2) {
    std::vector<size_t> next;
    for (size_t p = 0; p + 1 < bounds.size(); p += 2) next.push_back(bounds[p]);
    next.push_back(entries.size());
    ParallelFor(bounds.size() / 2, [&](size_t pair) {
      const size_t begin = bounds[2 * pair];
      const size_t middle = bounds[std::min(2 * pair + 1, bounds.size() - 1)];
      const size_t end = bounds[std::min(2 * pair + 2, bounds.size() - 1)];
      std::merge(entries.begin() + static_cast<long>(begin),
                 entries.begin() + static_cast<long>(middle),
                 entries.begin() + static_cast<long>(middle),
                 entries.begin() + static_cast<long>(end),
                 merged.begin() + static_cast<long>(begin),
                 [keys, width](const SortEntry& a, const SortEntry& b) {
                   return Before(a, b, keys, width);
                 });
    });
    entries.swap(merged);
    bounds = std::move(next);
  }
}

}  // namespace

Index Index::Build(std::string keys, size_t width, bool numeric) {
  Index index;
  index.keys_ = std::move(keys);
  index.width_ = width;
  index.numeric_ = numeric;
  const size_t count = width == 0 ? 0 : index.keys_.size() / width;
  std::vector<SortEntry> entries(count);
  for (size_t i = 0; i < count; ++i) {
    const auto recno = static_cast<uint32_t>(i + 1);
    entries[i] = {KeyHead(index.KeyOf(recno)), recno};
  }
  SortInParts(entries, index.keys_.data(), width);
  index.order_.reserve(count);
  index.heads_.reserve(count);
  for (const SortEntry& entry : entries) {
    index.order_.push_back(entry.recno);
    index.heads_.push_back(entry.head);
  }
  return index;
}

// Compares the heads first and the rest of the prefix only where they tie.
// A prefix shorter than 8 bytes has a head padded with zero bytes, so a key
// is before it exactly when the key's head is less.
size_t Index::LowerBound(std::string_view prefix) const {
  prefix = prefix.substr(0, std::min(prefix.size(), width_));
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
  prefix = prefix.substr(0, std::min(prefix.size(), width_));
  return position < order_.size() &&
         KeyAt(position).substr(0, prefix.size()) == prefix;
}

uint32_t Index::Seek(std::string_view text) const {
  const size_t position = LowerBound(text);
  return Matches(position, text) ? order_[position] : 0;
}

std::string IndexFileBytes(std::string_view key_text, size_t width,
                           bool numeric, const std::vector<uint32_t>& order) {
  std::string bytes(kMagic, kMagicLength);
  PutU32(bytes, static_cast<uint32_t>(key_text.size()));
  bytes += key_text;
  PutU32(bytes, static_cast<uint32_t>(width));
  bytes.push_back(numeric ? '\1' : '\0');
  PutU32(bytes, static_cast<uint32_t>(order.size()));
  bytes.reserve(bytes.size() + 4 * order.size());
  for (uint32_t recno : order) PutU32(bytes, recno);
  return bytes;
}

}  // namespace platform
