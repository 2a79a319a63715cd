#include "app/grouping.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "app/field_text.h"
#include "app/place_label.h"
#include "platform/index.h"
#include "platform/parallel.h"
#include "platform/value.h"

namespace app {

using platform::DbfFile;

namespace {

// How an address's country code decides its labels: kept apart from the
// United States (state placeholder), beginning with "US" but not exactly
// "US", or exactly "US".
enum UsKind : uint8_t { kNotUs = 0, kBeginsWithUs = 1, kUs = 2 };

// The fields of one address, at full width.
struct AddressView {
  std::string_view city, state, country, cc;
  UsKind us;
};

AddressView ViewOf(const AddressTable& table, uint32_t recno) {
  const DbfFile& f = table.file;
  AddressView view{f.Raw(recno, table.city), f.Raw(recno, table.state),
                   f.Raw(recno, table.country), f.Raw(recno, table.cc), kNotUs};
  if (!TakesStatePlaceholder(view.cc)) {
    view.us = IsUnitedStates(view.cc) ? kUs : kBeginsWithUs;
  }
  return view;
}

uint64_t Hash(uint64_t hash, std::string_view bytes) {
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// The addresses of each class, found by a hash of what labels them.
class ClassTable {
 public:
  explicit ClassTable(const AddressTable& table) : table_(table), slots_(1024, 0) {}

  uint32_t ClassOf(uint32_t recno) {
    const AddressView a = ViewOf(table_, recno);
    uint64_t hash = Hash(14695981039346656037ull, a.city);
    if (a.us != kNotUs) hash = Hash(hash, a.state);
    hash = Hash(Hash(hash, a.country), std::string_view(reinterpret_cast<const char*>(&a.us), 1));
    size_t slot = hash & (slots_.size() - 1);
    for (; slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
      const uint32_t c = slots_[slot] - 1;
      if (hashes_[c] == hash && Same(a, ViewOf(table_, representatives_[c]))) return c;
    }
    const auto c = static_cast<uint32_t>(representatives_.size());
    representatives_.push_back(recno);
    hashes_.push_back(hash);
    slots_[slot] = c + 1;
    if (2 * representatives_.size() > slots_.size()) Grow();
    return c;
  }

  const std::vector<uint32_t>& representatives() const { return representatives_; }

 private:
  static bool Same(const AddressView& a, const AddressView& b) {
    return a.us == b.us && a.city == b.city && a.country == b.country &&
           (a.us == kNotUs || a.state == b.state);
  }

  void Grow() {
    std::vector<uint32_t> slots(slots_.size() * 2, 0);
    for (uint32_t c = 0; c < representatives_.size(); ++c) {
      size_t slot = hashes_[c] & (slots.size() - 1);
      while (slots[slot] != 0) slot = (slot + 1) & (slots.size() - 1);
      slots[slot] = c + 1;
    }
    slots_ = std::move(slots);
  }

  const AddressTable& table_;
  std::vector<uint32_t> slots_;  // class + 1, or 0 for a free slot
  std::vector<uint32_t> representatives_;
  std::vector<uint64_t> hashes_;
};

// The class of every address with a patent (0 for the others), found on
// several threads, each over its part of the addresses; the classes are
// numbered in the order of their first address, which `representatives`
// receives.
std::vector<uint32_t> ClassifyAddresses(const AddressTable& table,
                                        const std::vector<uint32_t>& patent_of_address,
                                        std::vector<uint32_t>& representatives) {
  const uint32_t count = table.file.record_count();
  const size_t parts = std::clamp<size_t>(count / 16384, 1, platform::WorkerCount());
  std::vector<uint32_t> class_of_address(count, 0);
  std::vector<ClassTable> part_classes(parts, ClassTable(table));
  platform::ParallelFor(parts, [&](size_t part) {
    const auto begin = static_cast<uint32_t>(count * part / parts);
    const auto end = static_cast<uint32_t>(count * (part + 1) / parts);
    for (uint32_t recno = begin + 1; recno <= end; ++recno) {
      if (patent_of_address[recno - 1] == 0) continue;
      class_of_address[recno - 1] = part_classes[part].ClassOf(recno);
    }
  });
  // One numbering for all parts, in part order.
  ClassTable classes(table);
  std::vector<std::vector<uint32_t>> numbering(parts);
  for (size_t part = 0; part < parts; ++part) {
    for (const uint32_t recno : part_classes[part].representatives()) {
      numbering[part].push_back(classes.ClassOf(recno));
    }
  }
  platform::ParallelFor(parts, [&](size_t part) {
    const auto begin = static_cast<uint32_t>(count * part / parts);
    const auto end = static_cast<uint32_t>(count * (part + 1) / parts);
    for (uint32_t recno = begin + 1; recno <= end; ++recno) {
      if (patent_of_address[recno - 1] == 0) continue;
      class_of_address[recno - 1] = numbering[part][class_of_address[recno - 1]];
    }
  });
  representatives = classes.representatives();
  return class_of_address;
}

// Interns labels: the same text gets the same id.
class Labels {
 public:
  explicit Labels(std::vector<std::string>& texts) : texts_(texts) {}
  int32_t Id(const std::optional<std::string>& label) {
    if (!label) return kNoLabel;
    const auto [it, added] = ids_.try_emplace(*label, static_cast<int32_t>(texts_.size()));
    if (added) texts_.push_back(*label);
    return it->second;
  }

 private:
  std::vector<std::string>& texts_;
  std::unordered_map<std::string, int32_t> ids_;
};

// Gives each text its rank among the distinct texts, in byte order.
std::vector<uint32_t> Ranks(const std::vector<std::string>& texts,
                            std::vector<std::string>& distinct) {
  distinct = texts;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<uint32_t> ranks;
  ranks.reserve(texts.size());
  for (const std::string& text : texts) {
    ranks.push_back(static_cast<uint32_t>(
        std::lower_bound(distinct.begin(), distinct.end(), text) - distinct.begin()));
  }
  return ranks;
}

// Labels every class from its first address, and ranks its keys.
void LabelClasses(const AddressTable& table, const std::vector<uint32_t>& representatives,
                  Grouping& g) {
  Labels labels(g.labels);
  std::vector<std::string> keys, blank_keys;
  for (const uint32_t recno : representatives) {
    const AddressView a = ViewOf(table, recno);
    const size_t state_width = a.state.size();
    std::string placeholder(kStatePlaceholder);
    placeholder.resize(state_width, ' ');
    const std::string blank(state_width, ' ');
    const std::string_view state = a.us == kNotUs ? std::string_view(placeholder) : a.state;
    const std::string_view state_after = a.us == kNotUs ? std::string_view(blank) : a.state;
    AddressClass c;
    c.full_label = labels.Id(PlaceLabel({a.city, state, a.country, a.cc}, LabelRule::kFull));
    c.seek_label = labels.Id(PlaceLabel({a.city, state, a.country, a.cc}, LabelRule::kSeek));
    c.state_only_label =
        labels.Id(PlaceLabel({a.city, state_after, a.country, a.cc}, LabelRule::kStateOnly));
    g.classes.push_back(c);
    keys.push_back(std::string(a.city).append(state).append(a.country));
    blank_keys.push_back(std::string(a.city).append(state_after).append(a.country));
  }
  std::vector<std::string> distinct_keys, distinct_blank_keys;
  const std::vector<uint32_t> key_ranks = Ranks(keys, distinct_keys);
  const std::vector<uint32_t> blank_ranks = Ranks(blank_keys, distinct_blank_keys);
  for (size_t c = 0; c < g.classes.size(); ++c) {
    g.classes[c].key = key_ranks[c];
    g.classes[c].key_without_placeholder = blank_ranks[c];
  }
  g.key_count = static_cast<uint32_t>(distinct_keys.size());
}

// Stable counting sort: the items 1..n (record numbers) ordered by bucket.
std::vector<uint32_t> SortByBucket(const std::vector<uint32_t>& bucket_of, size_t buckets,
                                   std::vector<uint32_t>* first = nullptr) {
  std::vector<uint32_t> start(buckets + 1, 0);
  for (const uint32_t b : bucket_of) ++start[b + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  if (first != nullptr) *first = start;
  std::vector<uint32_t> sorted(bucket_of.size());
  for (uint32_t i = 0; i < bucket_of.size(); ++i) sorted[start[bucket_of[i]]++] = i + 1;
  return sorted;
}

// The places that each group's patent counts: per group, the seek label of
// the first address (by record number) at each key, in key order.
void FindCountedPlaces(Grouping& g) {
  g.count_first.assign(1, 0);
  std::vector<std::pair<uint32_t, uint32_t>> by_key;  // key, member index
  for (uint32_t group = 0; group < g.group_count(); ++group) {
    by_key.clear();
    for (const uint32_t m : g.Members(group)) {
      by_key.emplace_back(g.ClassOfMember(m).key, m);
    }
    std::sort(by_key.begin(), by_key.end());
    for (size_t i = 0; i < by_key.size(); ++i) {
      if (i > 0 && by_key[i].first == by_key[i - 1].first) continue;
      g.count_labels.push_back(g.ClassOfMember(by_key[i].second).seek_label);
    }
    g.count_first.push_back(static_cast<uint32_t>(g.count_labels.size()));
  }
}

// The groups: the patents' distinct `nr` values in order, each with its
// row of the occurrence table.
void GroupPatents(const platform::Index& by_nr, Grouping& g) {
  g.group_of_patent.assign(g.patent_count, 0);
  for (size_t position = 0; position < by_nr.size(); ++position) {
    const uint32_t recno = by_nr.RecnoAt(position);
    if (position == 0 || by_nr.KeyAt(position) != by_nr.KeyAt(position - 1)) {
      g.row.push_back(RecordAfterFirstCharacter(by_nr.KeyAt(position), g.patent_count));
      g.patent.push_back(recno);
    }
    g.group_of_patent[recno - 1] = static_cast<uint32_t>(g.row.size() - 1);
  }
  for (uint32_t group = 0; group < g.group_count(); ++group) {
    if (g.row[group] != 0) g.groups_by_row.push_back(group);
  }
  std::stable_sort(g.groups_by_row.begin(), g.groups_by_row.end(),
                   [&g](uint32_t a, uint32_t b) { return g.row[a] < g.row[b]; });
}

// The index file "nr2": every address by its new `nr`. An address of a group
// sorts with the group; one without a patent has a blank `nr`, which sorts
// with the group of a blank `nr`, or between two groups.
std::string AddressesByNr(const platform::Index& by_nr, const std::vector<uint32_t>& patent_of_address,
                          const Grouping& g) {
  const std::string blank(by_nr.key_width(), ' ');
  const size_t blank_position = by_nr.LowerBound(blank);
  const uint32_t groups = g.group_count();
  const uint32_t blank_bucket =
      blank_position == by_nr.size()
          ? 2 * groups
          : 2 * g.group_of_patent[by_nr.RecnoAt(blank_position) - 1] +
                (by_nr.Matches(blank_position, blank) ? 1 : 0);
  std::vector<uint32_t> bucket(patent_of_address.size());
  for (size_t a = 0; a < patent_of_address.size(); ++a) {
    const uint32_t patent = patent_of_address[a];
    bucket[a] = patent == 0 ? blank_bucket : 2 * g.group_of_patent[patent - 1] + 1;
  }
  return platform::IndexFileBytes("nr", by_nr.key_width(), false,
                                  SortByBucket(bucket, 2 * size_t{groups} + 1));
}

// The members of each group (the addresses of its patents, in record
// order) and their classes.
void GroupMembers(const AddressTable& addresses, const std::vector<uint32_t>& patent_of_address,
                  Grouping& g) {
  std::vector<uint32_t> representatives;
  const std::vector<uint32_t> class_of_address =
      ClassifyAddresses(addresses, patent_of_address, representatives);
  const uint32_t groups = g.group_count();
  std::vector<uint32_t> bucket(patent_of_address.size(), groups);  // `groups`: none
  for (size_t a = 0; a < patent_of_address.size(); ++a) {
    if (patent_of_address[a] != 0) bucket[a] = g.group_of_patent[patent_of_address[a] - 1];
  }
  std::vector<uint32_t> sorted = SortByBucket(bucket, size_t{groups} + 1, &g.first);
  g.first.pop_back();  // the bucket of the addresses without a patent
  sorted.resize(g.first.back());
  g.members = std::move(sorted);
  g.member_class.reserve(g.members.size());
  for (const uint32_t recno : g.members) g.member_class.push_back(class_of_address[recno - 1]);
  LabelClasses(addresses, representatives, g);
}

}  // namespace

Grouping GroupAddresses(const InputTables& inputs, const Preparation& prep) {
  Grouping g;
  g.patent_count = inputs.patents.file.record_count();
  const platform::Index by_nr = platform::IndexOfField(inputs.patents.file, inputs.patents.nr);
  g.patents_by_nr_index = by_nr.FileBytes("nr");
  GroupPatents(by_nr, g);
  g.nr2_index = AddressesByNr(by_nr, prep.patent_of_address, g);
  GroupMembers(inputs.addresses, prep.patent_of_address, g);
  FindCountedPlaces(g);
  return g;
}

}  // namespace app
