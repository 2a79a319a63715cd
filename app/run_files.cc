/*
 * Turns computed windows into files. WriteWindow takes each WindowResult in window order, writes
 * its place table and, for a complete window, its overlay and network files. It keeps only what
 * three windows need: the last window, the last one whose places were counted and the last
 * complete one. Finish then writes, once, the files that each window would replace, so it must run
 * after the last WriteWindow. The window address table and its indexes are rebuilt from the
 * grouping and from the address table that address_file_ delivers.
 */
#include "app/run_files.h"

#include <algorithm>
#include <cstring>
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

size_t FieldWidth(const platform::TableLayout& file, int field) {
  return static_cast<size_t>(file.field(field).length);
}

// The window address table is read from the address table in runs of
// consecutive records of about this many bytes.
constexpr size_t kRecordBytesAtOnce = size_t{1} << 20;

}  // namespace

std::vector<std::string> OutputNames(const Preparation& prep) {
  // The preparation's three index names come first and are the whole list when there is no window;
  // otherwise window "1990", for example, adds "wrd1990.dbf", "pat1990.txt" and "paj1990.txt".
  std::vector<std::string> names = {"patnr.idx", "patnr2.idx", "fyear.idx"};
  if (prep.windows.empty()) return names;
  for (const Window& window : prep.windows) {
    names.push_back("wrd" + window.year_text + ".dbf");
    names.push_back("pat" + window.year_text + ".txt");
    names.push_back("paj" + window.year_text + ".txt");
  }
  // The fourteen shared tables, scratch text and index files that only the last windows leave.
  for (const char* name : {"matrix.dbf", "coocc.dbf", "geotemp.dbf", "temp2a.dbf", "temp.txt",
                           "nr.idx", "nr2.idx", "nr3.idx", "city2.idx", "word.idx",
                           "words.idx", "word1.idx", "word2.idx", "word3.idx"}) {
    names.emplace_back(name);
  }
  return names;
}

OccurrenceFile WriteOccurrenceFile(const CompleteWindow& complete,
                                   const std::atomic<bool>& cancel) {
  // The promise is filled before the function returns, so get() never waits: it only hands over
  // the file or rethrows.
  std::promise<std::unique_ptr<platform::AtomicFile>> written;
  try {
    platform::WithMemoryFor("write the occurrence table matrix.dbf", [&] {
      auto file = std::make_unique<platform::AtomicFile>("matrix.dbf",
                                                         platform::Durability::kReplaceable);
      // WriteOccurrenceTable gives false when cancel stops it; the result then holds null instead
      // of a partly written file.
      const bool whole =
          WriteOccurrenceTable(*file, complete.cells, complete.occurrences, cancel);
      written.set_value(whole ? std::move(file) : nullptr);
    });
  } catch (...) {
    // Any error, including one from WithMemoryFor, is stored rather than thrown, so the caller
    // meets it at get().
    written.set_exception(std::current_exception());
  }
  return written.get_future();
}

void RunFiles::WriteWindow(WindowResult&& result, OccurrenceFile&& occurrences) {
  for (const std::string& warning : result.warnings) platform::Warn(warning);
  const std::string& year = result.window.year_text;
  WriteWholeFile("wrd" + year + ".dbf", {result.place_table});
  // last_ copies the place index here, before the complete branch below moves it into
  // last_complete_; in the other order last_ would get an emptied index.
  last_ = LastWindow{result.window, result.kind(), result.place_index};
  // A too-many-places window has counted its places too, so it can also be the source of "nr3".
  if (result.kind() != WindowResult::Kind::kEmpty) last_counted_ = result.window;
  // incomplete_ only ever turns on: one oversized window marks the whole run.
  if (result.too_many_places) incomplete_ = true;
  if (!result.complete) return;
  const CompleteWindow& complete = *result.complete;
  platform::EraseFile("nr.ntx");
  WriteWholeFile("pat" + year + ".txt", {OverlayFileBytes(complete.overlay_scratch)});
  // The scratch tables go, but never a file that is one of the input
  // tables (such as the target of a link "temp2.dbf").
  platform::EraseMatching("temp*.dbf", InputPaths(run_.tables));
  platform::EraseMatching("wftem*.*", InputPaths(run_.tables));
  WriteWholeFile("paj" + year + ".txt", {complete.network});
  // Replacing last_complete_ drops the previous complete window with its uncommitted occurrence
  // file; only the last one is committed, in Finish.
  last_complete_ = LastComplete{std::move(*result.complete), std::move(result.place_index),
                                std::move(occurrences)};
}

void RunFiles::Finish() {
  // With no window, nothing is written here.
  if (!last_) return;
  const Grouping& grouping = run_.grouping;
  WriteWholeFile("word.idx", {last_->place_index});
  WriteWholeFile("nr2.idx", {grouping.nr2_index});
  // WindowResult carries no address list, so the last window's members are recomputed from the
  // grouping.
  const std::vector<uint32_t> last_members =
      WindowMembers(grouping, PatentsOfWindow(grouping, run_.prep, last_->window, run_.nryears));
  WriteAddressIndexes(last_members);
  // After a complete last window, last_complete_ is that same window, so its scratch text is the
  // right "temp.txt", and "temp2a" is not written here; otherwise an older temp.txt is erased and
  // temp2a is built, keeping the placeholder only for a window with no place.
  if (last_->kind == WindowResult::Kind::kComplete) {
    WriteWholeFile("temp.txt", {last_complete_->window.overlay_scratch});
  } else {
    platform::EraseFile("temp.txt");
    WriteAddressTable(last_members, last_->kind == WindowResult::Kind::kEmpty);
  }
  // The rest comes from the last complete window, which may be earlier than the last window; with
  // none, these files are not written.
  if (!last_complete_) return;
  const CompleteWindow& complete = last_complete_->window;
  WriteWholeFile("coocc.dbf", {CooccurrenceTableBytes(complete.cells, complete.cooccurrences)});
  WriteWholeFile("geotemp.dbf", {complete.attributes});
  WriteWholeFile("words.idx", {last_complete_->place_index});
  WriteWholeFile("word1.idx", {run_.geo_by_word.FileBytes("word")});
  WriteWholeFile("word2.idx", {complete.attributes_index});
  WriteWholeFile("word3.idx", {last_complete_->place_index});
  OccurrenceFile& occurrences = last_complete_->occurrences;
  // An invalid future means the table was not written ahead; it is written now with a flag that
  // never cancels.
  if (!occurrences.valid()) {
    const std::atomic<bool> never(false);
    occurrences = WriteOccurrenceFile(complete, never);
  }
  // get() rethrows any error of the write before Commit is reached.
  occurrences.get()->Commit();
}

// The window address table of `members` as the window left it: the state
// placeholder in, or taken out again once the places were counted. Its
// records come from the address table as the run left it on disk.
void RunFiles::WriteAddressTable(const std::vector<uint32_t>& members, bool placeholder) const {
  const AddressLayout& addresses = run_.tables.addresses;
  // Building the reader calls get() on the shared future, so this waits until the address table's
  // rewrite is done.
  const platform::DbfRecordReader reader(address_file_.get());
  const platform::Field& state = addresses.file.field(addresses.state);
  const platform::Field& cc = addresses.file.field(addresses.cc);
  // The text for state: the placeholder or blanks, padded with spaces or cut to the field's width.
  std::string state_value(placeholder ? kStatePlaceholder : "");
  state_value.resize(static_cast<size_t>(state.length), ' ');
  const size_t record_length = addresses.file.RecordLength();
  // Records per read, never below one: with 200-byte records, 1048576 / 200 gives 5242.
  const size_t most_at_once = std::max<size_t>(1, kRecordBytesAtOnce / record_length);
  // Maps a member index to its record number in the address table.
  const std::vector<uint32_t>& recnos = run_.grouping.members;

  platform::AtomicFile file("temp2a.dbf", platform::Durability::kReplaceable);
  // The header's record count is the member count; the loop below appends one record per member.
  file.Append(platform::DbfHeader(addresses.file.layout(), static_cast<uint32_t>(members.size())));
  // Each pass reads one run of members whose record numbers follow one another, capped at
  // most_at_once: members at records 7, 8, 9 and 12 take two reads, 3 records from 7 and 1 from
  // 12.
  for (size_t begin = 0, end = 0; begin < members.size(); begin = end) {
    end = begin + 1;
    while (end < members.size() && end - begin < most_at_once &&
           recnos[members[end]] == recnos[members[end - 1]] + 1) {
      ++end;
    }
    std::string records =
        reader.Records(recnos[members[begin]], static_cast<uint32_t>(end - begin));
    for (size_t at = 0; at < records.size(); at += record_length) {
      char* record = records.data() + at;
      // Only records whose cc value calls for the placeholder get their state overwritten; the
      // others keep the state as read.
      if (TakesStatePlaceholder({record + cc.offset, static_cast<size_t>(cc.length)})) {
        std::memcpy(record + state.offset, state_value.data(), state_value.size());
      }
    }
    file.Append(records);
  }
  // The end-of-file byte must follow the last record before the file is committed.
  file.Append(std::string_view(&platform::kDbfEndOfFile, 1));
  file.Commit();
}

// "city2" and "nr" of the last window's address table (of `last_members`),
// "nr3" of the last one whose places were counted.
void RunFiles::WriteAddressIndexes(const std::vector<uint32_t>& last_members) const {
  const AddressLayout& addresses = run_.tables.addresses;
  // The index key joins city, state and country, so its width is the sum of the three widths, for
  // example 30 + 2 + 20 = 52.
  const size_t key_width = FieldWidth(addresses.file, addresses.city) +
                           FieldWidth(addresses.file, addresses.state) +
                           FieldWidth(addresses.file, addresses.country);
  const size_t nr_width = FieldWidth(addresses.file, addresses.nr);
  WriteWholeFile("city2.idx", {platform::IndexFileBytes("city +state +country", key_width,
                                                        false, AddressesByKey(last_members))});
  // After a complete last window, "nr" indexes the window table in record order, 1 to n; otherwise
  // the grouping's own index is written unchanged.
  if (last_->kind == WindowResult::Kind::kComplete) {
    std::vector<uint32_t> in_order(last_members.size());
    std::iota(in_order.begin(), in_order.end(), 1u);
    WriteWholeFile("nr.idx", {platform::IndexFileBytes("nr", nr_width, false, in_order)});
  } else {
    WriteWholeFile("nr.idx", {run_.grouping.patents_by_nr_index});
  }
  // If no window ever counted its places, "nr3" is not written.
  if (!last_counted_) return;
  const WindowPatents counted =
      PatentsOfWindow(run_.grouping, run_.prep, *last_counted_, run_.nryears);
  WriteWholeFile("nr3.idx", {platform::IndexFileBytes("nr +city +state +country",
                                                      nr_width + key_width, false,
                                                      AddressesByPatentAndKey(counted))});
}

// The window address table of `members` (record numbers 1, 2, ...) in key
// order, the state placeholder in.
std::vector<uint32_t> RunFiles::AddressesByKey(const std::vector<uint32_t>& members) const {
  const Grouping& grouping = run_.grouping;
  // Window table record numbers start at 1, hence members[a - 1]; the stable sort keeps record
  // order among equal keys.
  std::vector<uint32_t> order(members.size());
  std::iota(order.begin(), order.end(), 1u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return grouping.ClassOfMember(members[a - 1]).key <
           grouping.ClassOfMember(members[b - 1]).key;
  });
  return order;
}

// The window's address table by patent, then by key with the state
// placeholder taken out: the order after the state of the addresses outside
// the United States was blanked again.
std::vector<uint32_t> RunFiles::AddressesByPatentAndKey(const WindowPatents& patents) const {
  const Grouping& grouping = run_.grouping;
  std::vector<uint32_t> order;
  // Each patent group fills and sorts only its own slice of order, so groups stay in patent order
  // and only addresses within a group are ordered by key.
  for (const uint32_t group : patents.groups) {
    const uint32_t first = grouping.first[group];
    const auto at = static_cast<uint32_t>(order.size());
    // A group's members are numbered from at + 1 on: with at = 4 and first = 10, members 10, 11
    // and 12 become records 5, 6 and 7.
    for (const uint32_t m : grouping.Members(group)) order.push_back(at + m - first + 1);
    // key() undoes that numbering: record 6 maps back to member 10 + 6 - 4 - 1 = 11.
    auto key = [&](uint32_t recno) {
      return grouping.ClassOfMember(first + recno - at - 1).key_without_placeholder;
    };
    std::stable_sort(order.begin() + at, order.end(),
                     [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
  }
  return order;
}

}  // namespace app
