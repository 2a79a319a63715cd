#include "app/run_files.h"

#include <algorithm>
#include <numeric>

#include "app/occurrence.h"
#include "app/overlay.h"
#include "app/place_label.h"
#include "app/window_places.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/index.h"

namespace app {

using platform::Error;
using platform::WriteWholeFile;

namespace {

// The members (positions in the grouping) of a window's address table, in
// its order.
std::vector<uint32_t> MembersOf(const Grouping& grouping, const WindowPatents& patents) {
  std::vector<uint32_t> members;
  for (const uint32_t group : patents.groups) {
    for (uint32_t m = grouping.first[group]; m < grouping.first[group + 1]; ++m) {
      members.push_back(m);
    }
  }
  return members;
}

size_t FieldWidth(const platform::DbfFile& file, int field) {
  return static_cast<size_t>(file.fields()[static_cast<size_t>(field)].length);
}

}  // namespace

void RunFiles::WriteWindow(WindowResult& result) {
  for (const std::string& warning : result.warnings) platform::Warn(warning);
  if (!result.error.empty()) throw Error(result.error);
  const std::string& year = result.window.year_text;
  WriteWholeFile("wrd" + year + ".dbf", {result.place_table});
  last_ = LastWindow{result.window, result.kind, result.place_index};
  switch (result.kind) {
    case WindowResult::Kind::kEmpty:
      break;
    case WindowResult::Kind::kTooManyPlaces:
      incomplete_ = true;
      last_counted_ = result.window;
      break;
    case WindowResult::Kind::kComplete:
      platform::EraseFile("nr.ntx");
      WriteWholeFile("pat" + year + ".txt", {OverlayFileBytes(result.overlay_scratch)});
      // The scratch tables go, but never a file that is one of the input
      // tables (such as the target of a link "temp2.dbf").
      platform::EraseMatching("temp*.dbf", InputFiles());
      platform::EraseMatching("wftem*.*", InputFiles());
      WriteWholeFile("paj" + year + ".txt", {result.network});
      last_counted_ = result.window;
      last_complete_ = std::move(result);
      break;
  }
}

std::vector<std::string> RunFiles::InputFiles() const {
  const InputTables& tables = run_.tables;
  return {tables.patents.file.path(), tables.addresses.file.path(),
          tables.words.file.path(), tables.geo.file.path()};
}

void RunFiles::Finish(PreparedTable occurrences) {
  if (!last_) return;
  const Grouping& grouping = run_.grouping;
  WriteWholeFile("word.idx", {last_->place_index});
  WriteWholeFile("nr2.idx", {grouping.nr2_index});
  WriteAddressIndexes();
  if (last_->kind == WindowResult::Kind::kComplete) {
    WriteWholeFile("temp.txt", {last_complete_->overlay_scratch});
  } else {
    platform::EraseFile("temp.txt");
    WriteAddressTable(last_->window, last_->kind == WindowResult::Kind::kEmpty);
  }
  if (!last_complete_) return;
  const WindowResult& complete = *last_complete_;
  WriteWholeFile("coocc.dbf", {CooccurrenceTableBytes(complete.cells, complete.cooccurrences)});
  WriteWholeFile("geotemp.dbf", {complete.attributes});
  WriteWholeFile("words.idx", {complete.place_index});
  WriteWholeFile("word1.idx", {run_.geo_by_word.FileBytes("word")});
  WriteWholeFile("word2.idx", {complete.attributes_index});
  WriteWholeFile("word3.idx", {complete.place_index});
  if (occurrences.failure) std::rethrow_exception(occurrences.failure);
  if (!occurrences.file) {
    occurrences.file = std::make_unique<platform::AtomicFile>(
        "matrix.dbf", platform::Durability::kReplaceable);
    const std::atomic<bool> never(false);
    WriteOccurrenceTable(*occurrences.file, complete.cells, complete.occurrences, never);
  }
  occurrences.file->Commit();
}

// The window address table as the window left it: the state placeholder
// in, or taken out again once the places were counted.
void RunFiles::WriteAddressTable(const Window& window, bool placeholder) const {
  const AddressTable& addresses = run_.tables.addresses;
  const platform::DbfFile& file = addresses.file;
  const platform::Field& state = file.fields()[static_cast<size_t>(addresses.state)];
  std::string state_value(placeholder ? kStatePlaceholder : "");
  state_value.resize(static_cast<size_t>(state.length), ' ');
  const WindowPatents patents =
      PatentsOfWindow(run_.grouping, run_.prep, window, run_.nryears);
  const std::vector<uint32_t> records = WindowAddresses(run_.grouping, patents);
  std::string bytes = platform::DbfHeader(file.layout(), static_cast<uint32_t>(records.size()));
  for (const uint32_t recno : records) {
    std::string record(file.Record(recno));
    if (TakesStatePlaceholder(file.Raw(recno, addresses.cc))) {
      record.replace(static_cast<size_t>(state.offset), state_value.size(), state_value);
    }
    bytes += record;
  }
  bytes.push_back(platform::kDbfEndOfFile);
  WriteWholeFile("temp2a.dbf", {bytes});
}

// "city2" and "nr" of the last window's address table, "nr3" of the last
// one whose places were counted.
void RunFiles::WriteAddressIndexes() const {
  const Grouping& grouping = run_.grouping;
  const AddressTable& addresses = run_.tables.addresses;
  const size_t key_width = FieldWidth(addresses.file, addresses.city) +
                           FieldWidth(addresses.file, addresses.state) +
                           FieldWidth(addresses.file, addresses.country);
  const size_t nr_width = FieldWidth(addresses.file, addresses.nr);
  auto members_of = [&](const Window& window) {
    return MembersOf(grouping,
                     PatentsOfWindow(grouping, run_.prep, window, run_.nryears));
  };
  auto key_of = [&](uint32_t member) {
    return grouping.classes[grouping.member_class[member]].key;
  };

  const std::vector<uint32_t> last = members_of(last_->window);
  std::vector<uint32_t> by_key(last.size());
  std::iota(by_key.begin(), by_key.end(), 1u);
  std::stable_sort(by_key.begin(), by_key.end(), [&](uint32_t a, uint32_t b) {
    return key_of(last[a - 1]) < key_of(last[b - 1]);
  });
  WriteWholeFile("city2.idx", {platform::IndexFileBytes("city +state +country", key_width,
                                                        false, by_key)});
  if (last_->kind == WindowResult::Kind::kComplete) {
    std::vector<uint32_t> in_order(last.size());
    std::iota(in_order.begin(), in_order.end(), 1u);
    WriteWholeFile("nr.idx", {platform::IndexFileBytes("nr", nr_width, false, in_order)});
  } else {
    WriteWholeFile("nr.idx", {grouping.patents_by_nr_index});
  }

  if (!last_counted_) return;
  // By patent, then by key with the state placeholder taken out: the
  // order after the state of non-US addresses was blanked again.
  const WindowPatents counted =
      PatentsOfWindow(grouping, run_.prep, *last_counted_, run_.nryears);
  std::vector<uint32_t> by_patent_and_key;
  for (const uint32_t group : counted.groups) {
    const uint32_t first = grouping.first[group];
    const size_t at = by_patent_and_key.size();
    for (uint32_t m = first; m < grouping.first[group + 1]; ++m) {
      by_patent_and_key.push_back(static_cast<uint32_t>(at + (m - first) + 1));
    }
    std::stable_sort(by_patent_and_key.begin() + static_cast<long>(at),
                     by_patent_and_key.end(), [&](uint32_t a, uint32_t b) {
                       const uint32_t ma = first + static_cast<uint32_t>(a - at - 1);
                       const uint32_t mb = first + static_cast<uint32_t>(b - at - 1);
                       return grouping.classes[grouping.member_class[ma]].key_without_placeholder <
                              grouping.classes[grouping.member_class[mb]].key_without_placeholder;
                     });
  }
  WriteWholeFile("nr3.idx",
                 {platform::IndexFileBytes("nr +city +state +country", nr_width + key_width,
                                           false, by_patent_and_key)});
}

}  // namespace app
