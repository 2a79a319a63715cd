// The addresses labelled once and grouped by patent, for every window.
//
// An address's labels and keys depend only on its city, state, country and
// whether its country code is exactly "US", begins with "US" or neither; the
// addresses that agree on these form one class, labelled once. The patents
// fall into groups by their `nr` (a window takes or leaves all patents of
// one `nr` together, and so all their addresses); the groups stand in `nr`
// order and hold their addresses in record order, which is the order of a
// window's address table. Addresses without a patent belong to no group.
#ifndef ATLASRUN_APP_GROUPING_H_
#define ATLASRUN_APP_GROUPING_H_

#include <cstdint>
#include <ranges>
#include <string>
#include <vector>

#include "app/inputs.h"
#include "app/preparation.h"

namespace app {

inline constexpr int32_t kNoLabel = -1;

// What the addresses of one class share.
struct AddressClass {
  // Ranks among all classes' keys: of city + state + country with the state
  // placeholder in (the key of the place and count passes), and with it
  // taken out again (the key the occurrence pass leaves behind).
  uint32_t key = 0;
  uint32_t key_without_placeholder = 0;
  // Label ids under the full, seek and state-only rules; the full rule may
  // give kNoLabel.
  int32_t full_label = kNoLabel;
  int32_t seek_label = kNoLabel;
  int32_t state_only_label = kNoLabel;
};

struct Grouping {
  std::vector<std::string> labels;
  std::vector<AddressClass> classes;
  uint32_t key_count = 0;

  // Group g holds the addresses members[first[g]] .. members[first[g + 1]
  // - 1] (record numbers, ascending) of the classes member_class[...].
  std::vector<uint32_t> first;
  std::vector<uint32_t> members;
  std::vector<uint32_t> member_class;
  // The group's row in the occurrence table (0 when its `nr` names none),
  // and one of its patents (for messages).
  std::vector<uint32_t> row;
  std::vector<uint32_t> patent;
  // The groups that name a row, in row order (ties in group order).
  std::vector<uint32_t> groups_by_row;
  // The places a patent of the group counts for `patcount`: the seek
  // labels of its first address at each key, in key order;
  // count_labels[count_first[g]] .. count_labels[count_first[g + 1] - 1].
  std::vector<uint32_t> count_first;
  std::vector<int32_t> count_labels;

  std::vector<uint32_t> group_of_patent;  // by patent record - 1
  uint32_t patent_count = 0;

  // The index files "nr2" (every address by `nr`) and "nr" (every patent by
  // `nr`).
  std::string nr2_index, patents_by_nr_index;

  uint32_t group_count() const { return static_cast<uint32_t>(row.size()); }
  // The positions m of the members of group `group` (into `members` and
  // `member_class`), in order.
  std::ranges::iota_view<uint32_t, uint32_t> Members(uint32_t group) const {
    return std::views::iota(first[group], first[group + 1]);
  }
  // The places a patent of group `group` counts (positions into
  // `count_labels`).
  std::ranges::iota_view<uint32_t, uint32_t> CountedPlaces(uint32_t group) const {
    return std::views::iota(count_first[group], count_first[group + 1]);
  }
  const AddressClass& ClassOfMember(uint32_t m) const { return classes[member_class[m]]; }
};

Grouping GroupAddresses(const InputTables& inputs, const Preparation& prep);

}  // namespace app

#endif  // ATLASRUN_APP_GROUPING_H_
