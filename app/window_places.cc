#include "app/window_places.h"

#include <algorithm>

#include "app/messages.h"
#include "platform/error.h"
#include "platform/value.h"

namespace app {

using platform::Field;
using platform::Table;

WindowPatents PatentsOfWindow(const Grouping& grouping, const Preparation& prep,
                              const Window& window, double nryears) {
  const std::vector<double>& years = prep.years;
  const double last_year = window.first_year + (nryears - 1);
  const auto first = std::lower_bound(years.begin(), years.end(), window.first_year);
  const auto end = std::upper_bound(first, years.end(), last_year);
  std::vector<uint32_t> count(grouping.group_count(), 0);
  for (auto year = first; year < end; ++year) {
    const uint32_t patent = prep.patents_by_year[static_cast<size_t>(year - years.begin())];
    ++count[grouping.group_of_patent[patent - 1]];
  }
  WindowPatents patents;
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
    for (uint32_t m = grouping.first[group]; m < grouping.first[group + 1]; ++m) {
      members.push_back(m);
    }
  }
  return members;
}

Places::Places(const Grouping& grouping, const WindowPatents& patents,
               const PlaceTemplate& words, const std::string& table_name,
               std::vector<std::string>& warnings)
    : grouping_(grouping),
      word_field_(words.word),
      table_(table_name, words.file.layout()),
      found_(grouping.labels.size(), -2) {
  // The first address of each key, in the window's address order.
  std::vector<int32_t> first_class(grouping.key_count, -1);
  for (const uint32_t group : patents.groups) {
    for (uint32_t m = grouping.first[group]; m < grouping.first[group + 1]; ++m) {
      const uint32_t c = grouping.member_class[m];
      int32_t& first = first_class[grouping.classes[c].key];
      if (first < 0) first = static_cast<int32_t>(c);
    }
  }
  const Field& word = words.file.fields()[static_cast<size_t>(words.word)];
  for (const int32_t c : first_class) {
    if (c < 0) continue;
    const int32_t label = grouping.classes[static_cast<size_t>(c)].full_label;
    if (label == kNoLabel) continue;
    const std::string& text = grouping.labels[static_cast<size_t>(label)];
    if (!table_.SetText(table_.AppendBlank(), words.word, text)) {
      warnings.push_back(CutWarning(words.file, word, text));
    }
  }
  by_word_ = platform::IndexOfField(table_, words.word);
}

int32_t Places::Find(int32_t label) const {
  int32_t& place = found_[static_cast<size_t>(label)];
  if (place == -2) {
    place = static_cast<int32_t>(
                by_word_.Seek(grouping_.labels[static_cast<size_t>(label)])) - 1;
  }
  return place;
}

namespace {

// A whole-number count of a number field, raised by one at a time as the
// runtime stores it, checked against what the field can show.
class Counter {
 public:
  Counter(const platform::DbfFile& file, const Field& field, const Places& places)
      : file_(file), field_(field), places_(places),
        limit_(platform::LargestWholeNumber(field.length, field.decimals)),
        counts_(places.size(), 0) {}

  void Add(int32_t place) {
    uint64_t& count = ++counts_[static_cast<size_t>(place)];
    if (count > limit_) {
      throw platform::Error(OverflowMessage(file_, field_, static_cast<double>(count),
                                            PlaceText(places_, place)));
    }
  }
  uint64_t count(uint32_t place) const { return counts_[place]; }
  // Stores every count that was raised; the others stay blank.
  void Store(Table& table, int field) const {
    for (uint32_t p = 0; p < counts_.size(); ++p) {
      if (counts_[p] > 0) table.SetNumber(p + 1, field, static_cast<double>(counts_[p]));
    }
  }

 private:
  const platform::DbfFile& file_;
  const Field& field_;
  const Places& places_;
  uint64_t limit_;
  std::vector<uint64_t> counts_;
};

// The window's addresses in key order (ties in address-table order): their
// groups and classes.
struct KeyOrder {
  std::vector<uint32_t> group;
  std::vector<uint32_t> address_class;
};

KeyOrder AddressesInKeyOrder(const Grouping& grouping, const WindowPatents& patents) {
  std::vector<uint32_t> start(grouping.key_count + 1, 0);
  size_t total = 0;
  for (const uint32_t group : patents.groups) {
    for (uint32_t m = grouping.first[group]; m < grouping.first[group + 1]; ++m) {
      ++start[grouping.classes[grouping.member_class[m]].key + 1];
      ++total;
    }
  }
  for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  KeyOrder order{std::vector<uint32_t>(total), std::vector<uint32_t>(total)};
  for (const uint32_t group : patents.groups) {
    for (uint32_t m = grouping.first[group]; m < grouping.first[group + 1]; ++m) {
      const uint32_t c = grouping.member_class[m];
      const uint32_t at = start[grouping.classes[c].key]++;
      order.group[at] = group;
      order.address_class[at] = c;
    }
  }
  return order;
}

}  // namespace

void CountPlaces(const Grouping& grouping, const WindowPatents& patents,
                 const PlaceTemplate& words, Places& places) {
  const auto& fields = words.file.fields();
  const Field& fwordcount = fields[static_cast<size_t>(words.fwordcount)];
  Counter runs(words.file, fields[static_cast<size_t>(words.wordcount)], places);
  Counter patent_count(words.file, fields[static_cast<size_t>(words.patcount)], places);
  std::vector<double> fractional(places.size(), 0);

  // Patent runs: consecutive addresses of one `nr` (one group) in key order.
  const KeyOrder order = AddressesInKeyOrder(grouping, patents);
  for (size_t begin = 0, end; begin < order.group.size(); begin = end) {
    end = begin + 1;
    while (end < order.group.size() && order.group[end] == order.group[begin]) ++end;
    const int32_t label = grouping.classes[order.address_class[begin]].seek_label;
    const int32_t place = places.Find(label);
    if (place < 0) continue;
    runs.Add(place);
    double& share = fractional[static_cast<size_t>(place)];
    const double sum = share + platform::Divide(1, static_cast<double>(end - begin));
    const std::optional<std::string> stored =
        platform::FormatNumberToFit(sum, fwordcount.length, fwordcount.decimals);
    if (!stored) {
      throw platform::Error(
          OverflowMessage(words.file, fwordcount, sum, PlaceText(places, place)));
    }
    share = platform::TextToNumber(*stored);
  }

  // The window's patents, each at the places of its addresses.
  for (size_t i = 0; i < patents.groups.size(); ++i) {
    const uint32_t group = patents.groups[i];
    for (uint32_t patent = 0; patent < patents.counts[i]; ++patent) {
      for (uint32_t l = grouping.count_first[group]; l < grouping.count_first[group + 1]; ++l) {
        const int32_t place = places.Find(grouping.count_labels[l]);
        if (place >= 0) patent_count.Add(place);
      }
    }
  }

  Table& table = places.table();
  runs.Store(table, words.wordcount);
  patent_count.Store(table, words.patcount);
  for (uint32_t p = 0; p < places.size(); ++p) {
    if (runs.count(p) > 0) table.SetNumber(p + 1, words.fwordcount, fractional[p]);
  }
}

void NumberPlaces(const PlaceTemplate& words, Places& places,
                  std::vector<std::string>& warnings) {
  const Field& varname = words.file.fields()[static_cast<size_t>(words.varname)];
  for (uint32_t recno = 1; recno <= places.size(); ++recno) {
    const std::string name = "v" + std::to_string(recno);
    if (!places.table().SetText(recno, words.varname, name)) {
      warnings.push_back(CutWarning(words.file, varname, name));
    }
  }
}

}  // namespace app
