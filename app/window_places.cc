/*
 * Builds one window's place table and its counts from the grouping and the year-sorted patents.
 * PatentsOfWindow picks the groups with a patent in the window, and WindowMembers and the Places
 * constructor walk those groups' members. The constructor appends one labelled place per key and
 * then indexes the labels. Find memoizes the seeks in that index, and CountPlaces uses it to route
 * every run and patent to a 0-based place. NumberPlaces then names the records, so both need the
 * constructed Places.
 */
#include "app/window_places.h"

#include <algorithm>

#include "app/messages.h"
#include "platform/value.h"

namespace app {

using platform::Field;
using platform::Table;

WindowPatents PatentsOfWindow(const Grouping& grouping, const Preparation& prep,
                              const Window& window, double nryears) {
  const std::vector<double>& years = prep.years;
  // The window is inclusive: first_year 1990 with nryears 5 ends at 1994, which upper_bound keeps.
  const double last_year = window.first_year + (nryears - 1);
  // Needs prep.years sorted ascending and parallel to patents_by_year, so a position in one
  // indexes the other.
  const auto first = std::lower_bound(years.begin(), years.end(), window.first_year);
  const auto end = std::upper_bound(first, years.end(), last_year);
  std::vector<uint32_t> count(grouping.group_count(), 0);
  for (auto year = first; year < end; ++year) {
    const uint32_t patent = prep.patents_by_year[static_cast<size_t>(year - years.begin())];
    // Patent numbers are 1-based, hence the minus one into group_of_patent.
    ++count[grouping.group_of_patent[patent - 1]];
  }
  WindowPatents patents;
  // Walking group ids upward puts groups in ascending order and drops groups with no patent in the
  // window.
  for (uint32_t group = 0; group < count.size(); ++group) {
    if (count[group] == 0) continue;
    patents.groups.push_back(group);
    patents.counts.push_back(count[group]);
  }
  return patents;
}

std::vector<uint32_t> WindowMembers(const Grouping& grouping, const WindowPatents& patents) {
  std::vector<uint32_t> members;
  for (const uint32_t group : patents.groups) {
    for (const uint32_t m : grouping.Members(group)) {
      members.push_back(m);
    }
  }
  return members;
}

Places::Places(const Grouping& grouping, const WindowPatents& patents,
               const PlaceTemplate& words, const std::string& window,
               std::vector<std::string>& warnings)
    : grouping_(grouping),
      word_field_(words.word),
      table_("wrd" + window, words.file.layout()),
      found_(grouping.labels.size(), -2) {
  // The first address of each key, in the window's address order.
  std::vector<int32_t> first_class(grouping.key_count, -1);
  for (const uint32_t group : patents.groups) {
    for (const uint32_t m : grouping.Members(group)) {
      const uint32_t c = grouping.member_class[m];
      int32_t& first = first_class[grouping.classes[c].key];
      // Groups and members are visited in window address order, so only the first address met for
      // a key sets its class.
      if (first < 0) first = static_cast<int32_t>(c);
    }
  }
  const Field& word = words.file.field(words.word);
  // first_class is indexed by key, so places are appended in key order; keys with no address stay
  // -1 and are skipped.
  for (const int32_t c : first_class) {
    if (c < 0) continue;
    const int32_t label = grouping.classes[static_cast<size_t>(c)].full_label;
    // A key whose first address has no full label gets no place at all.
    if (label == kNoLabel) continue;
    const std::string& text = grouping.labels[static_cast<size_t>(label)];
    // A cut label still keeps its record; only a warning is added.
    if (!table_.SetText(table_.AppendBlank(), words.word, text)) {
      warnings.push_back(CutWarning(words.file, word, text));
    }
  }
  // The index is built only after every place is appended, so it covers them all.
  by_word_ = platform::IndexOfField(table_, words.word);
}

int32_t Places::Find(int32_t label) const {
  int32_t& place = found_[static_cast<size_t>(label)];
  // found_ is mutable, so a const Find caches each label's seek once; the 1-based record from Seek
  // becomes 0-based, and a seek result of 0 gives -1.
  if (place == -2) {
    place = static_cast<int32_t>(
                by_word_.Seek(grouping_.labels[static_cast<size_t>(label)])) - 1;
  }
  return place;
}

namespace {

// The window's addresses in key order (ties in address-table order): their
// groups and classes.
struct KeyOrder {
  std::vector<uint32_t> group;
  std::vector<uint32_t> address_class;
};

KeyOrder AddressesInKeyOrder(const Grouping& grouping, const WindowPatents& patents) {
  // A counting sort by key: start[k+1] counts key k, and the prefix sum turns counts {2,1} into
  // starts {0,2,3}.
  std::vector<uint32_t> start(grouping.key_count + 1, 0);
  size_t total = 0;
  for (const uint32_t group : patents.groups) {
    for (const uint32_t m : grouping.Members(group)) {
      ++start[grouping.ClassOfMember(m).key + 1];
      ++total;
    }
  }
  for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  KeyOrder order{std::vector<uint32_t>(total), std::vector<uint32_t>(total)};
  for (const uint32_t group : patents.groups) {
    for (const uint32_t m : grouping.Members(group)) {
      const uint32_t c = grouping.member_class[m];
      // Taking the slot and then advancing keeps addresses of one key in traversal order, so the
      // sort is stable.
      const uint32_t at = start[grouping.classes[c].key]++;
      order.group[at] = group;
      order.address_class[at] = c;
    }
  }
  return order;
}

// Checks that the counts of the places that store them (whose `raised` is
// not 0) fit `field` of "words"; `what` says what they are.
template <typename Number>
void CheckCounts(const PlaceTemplate& words, int field, const std::vector<Number>& counts,
                 const std::vector<uint64_t>& raised, const char* what,
                 const Places& places) {
  std::vector<double> stored;
  std::vector<int32_t> stored_at;
  for (size_t p = 0; p < counts.size(); ++p) {
    // Only places that will store the count are checked, matching the blank-if-zero rule when
    // storing.
    if (raised[p] == 0) continue;
    stored.push_back(static_cast<double>(counts[p]));
    stored_at.push_back(static_cast<int32_t>(p));
  }
  CheckFieldFits(words.file, words.file.field(field), stored, what,
                 [&](size_t i) { return places.Label(stored_at[i]); });
}

}  // namespace

void CountPlaces(const Grouping& grouping, const WindowPatents& patents,
                 const PlaceTemplate& words, Places& places) {
  const int decimals = words.file.field(words.fwordcount).decimals;
  std::vector<uint64_t> runs(places.size(), 0), patent_count(places.size(), 0);
  // Each sum rounded to the decimals of `fwordcount` after every addition,
  // as storing it there does.
  std::vector<double> fractional(places.size(), 0);

  // Patent runs: consecutive addresses of one `nr` (one group) in key order.
  const KeyOrder order = AddressesInKeyOrder(grouping, patents);
  // A run is a stretch of consecutive entries with one group; entries of group 5 at keys A, A, B
  // in key order form a single run of length 3.
  for (size_t begin = 0, end; begin < order.group.size(); begin = end) {
    end = begin + 1;
    while (end < order.group.size() && order.group[end] == order.group[begin]) ++end;
    const int32_t label = grouping.classes[order.address_class[begin]].seek_label;
    const int32_t place = places.Find(label);
    if (place < 0) continue;
    ++runs[static_cast<size_t>(place)];
    double& sum = fractional[static_cast<size_t>(place)];
    // Rounding after each addition follows what the stored field holds: with 2 decimals, three
    // runs of length 3 sum to 0.33, 0.66, 0.99, not 1.
    sum = platform::TextToNumber(platform::FormatNumber(
        sum + platform::Divide(1, static_cast<double>(end - begin)), 0, decimals));
  }

  // The window's patents, each at the places of its addresses.
  for (size_t i = 0; i < patents.groups.size(); ++i) {
    const uint32_t group = patents.groups[i];
    // Each of the group's patents in the window adds 1 to every place its counted labels find.
    for (uint32_t patent = 0; patent < patents.counts[i]; ++patent) {
      for (const uint32_t l : grouping.CountedPlaces(group)) {
        const int32_t place = places.Find(grouping.count_labels[l]);
        if (place >= 0) ++patent_count[static_cast<size_t>(place)];
      }
    }
  }

  CheckCounts(words, words.wordcount, runs, runs, "the number of patent runs", places);
  // fwordcount is stored only where runs is nonzero, so runs decides which fractional sums are
  // checked.
  CheckCounts(words, words.fwordcount, fractional, runs, "the fractional count", places);
  CheckCounts(words, words.patcount, patent_count, patent_count, "the patent count", places);
  // A count never raised stays blank.
  Table& table = places.table();
  for (uint32_t p = 0; p < places.size(); ++p) {
    if (runs[p] > 0) {
      // Table records are 1-based, so place p is record p + 1.
      table.SetNumber(p + 1, words.wordcount, static_cast<double>(runs[p]));
      table.SetNumber(p + 1, words.fwordcount, fractional[p]);
    }
    if (patent_count[p] > 0) {
      table.SetNumber(p + 1, words.patcount, static_cast<double>(patent_count[p]));
    }
  }
}

void NumberPlaces(const PlaceTemplate& words, Places& places,
                  std::vector<std::string>& warnings) {
  const Field& varname = words.file.field(words.varname);
  for (uint32_t recno = 1; recno <= places.size(); ++recno) {
    const std::string name = "v" + std::to_string(recno);
    if (!places.table().SetText(recno, words.varname, name)) {
      warnings.push_back(CutWarning(words.file, varname, name));
    }
  }
}

}  // namespace app
