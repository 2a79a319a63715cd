#include "app/preparation.h"

#include <algorithm>
#include <cstring>
#include <future>

#include "app/field_text.h"
#include "platform/index.h"
#include "platform/value.h"

namespace app {

using platform::DbfFile;
using platform::Index;

namespace {

// For every address, the first patent in `patnr` order whose key begins
// with the address's key, both compared on the shorter width: a merge of
// the two tables in `patnr` order.
std::vector<uint32_t> FindPatents(const Index& patents, const Index& addresses) {
  const size_t compared = std::min(patents.key_width(), addresses.key_width());
  std::vector<uint32_t> found(addresses.size(), 0);
  size_t p = 0;
  for (size_t a = 0; a < addresses.size(); ++a) {
    const std::string_view key = addresses.KeyAt(a).substr(0, compared);
    while (p < patents.size() && patents.KeyAt(p).substr(0, compared) < key) ++p;
    if (p < patents.size() && patents.KeyAt(p).substr(0, compared) == key) {
      found[addresses.RecnoAt(a) - 1] = patents.RecnoAt(p);
    }
  }
  return found;
}

bool IsBlank(std::string_view value) { return platform::TrimBoth(value).empty(); }

// Whether `nr`, the `nr` of record `recno` of a patent table of `count`
// records, is a letter followed by that record's number: the row of the
// occurrence table that it names is its own.
bool NamesOwnRecord(std::string_view nr, uint32_t recno, uint32_t count) {
  const char letter = platform::UpperAscii(nr.front());
  return letter >= 'A' && letter <= 'Z' && RecordAfterFirstCharacter(nr, count) == recno;
}

// Notes the patents whose `nr` is not their own and those without a year,
// and leaves the addresses of patents whose `nr` is blank without a patent:
// the `nr` they take is blank, as that of an address without a patent.
void ReviewPatents(const PatentTable& patents, Preparation& prep) {
  const DbfFile& file = patents.file;
  std::vector<uint8_t> blank_nr(file.record_count(), 0);
  for (uint32_t recno = 1; recno <= file.record_count(); ++recno) {
    const std::string_view nr = file.Raw(recno, patents.nr);
    if (IsBlank(nr)) {
      blank_nr[recno - 1] = 1;
    } else if (!NamesOwnRecord(nr, recno, file.record_count())) {
      prep.patents_with_other_nr.Add(recno);
    }
    if (platform::IsEmptyNumber(file.Raw(recno, patents.fyear))) {
      prep.patents_without_year.Add(recno);
    }
  }
  for (uint32_t& patent : prep.patent_of_address) {
    if (patent == 0 || blank_nr[patent - 1] == 0) continue;
    patent = 0;
    ++prep.addresses_of_blank_nr;
  }
}

// Writes the `nr` of each address's patent (blank without one) into the
// address table's bytes; returns whether any byte changed.
bool RewriteNr(const PatentTable& patents, AddressTable& addresses,
               const std::vector<uint32_t>& patent_of_address) {
  DbfFile& file = addresses.file;
  const platform::Field& nr = file.field(addresses.nr);
  const size_t width = static_cast<size_t>(nr.length);
  const std::string blank(width, ' ');
  std::string& bytes = file.mutable_bytes();
  bool changed = false;
  for (uint32_t recno = 1; recno <= file.record_count(); ++recno) {
    const uint32_t patent = patent_of_address[recno - 1];
    const std::string_view value =
        patent == 0 ? std::string_view(blank) : patents.file.Raw(patent, patents.nr);
    char* target = bytes.data() + file.RecordOffset(recno) + static_cast<size_t>(nr.offset);
    if (std::memcmp(target, value.data(), width) != 0) {
      std::memcpy(target, value.data(), width);
      changed = true;
    }
  }
  return changed;
}

std::vector<Window> FindWindows(const PatentTable& patents,
                                const std::vector<double>& years, double nryears) {
  std::vector<Window> windows;
  if (years.empty()) return windows;
  const double endyear = years.back();
  const platform::Field& fyear =
      patents.file.field(patents.fyear);
  for (size_t i = 0; i < years.size(); ++i) {
    if (i > 0 && years[i] == years[i - 1]) continue;
    if (years[i] + (nryears - 1) > endyear) break;
    windows.push_back({years[i], FieldText(fyear, years[i])});
  }
  return windows;
}

}  // namespace

Preparation Prepare(InputTables& inputs, double nryears) {
  PatentTable& patents = inputs.patents;
  AddressTable& addresses = inputs.addresses;
  Preparation prep;

  auto by_address = std::async(std::launch::async,
                               [&] { return platform::IndexOfField(addresses.file, addresses.patnr); });
  auto by_year = std::async(std::launch::async,
                            [&] { return platform::IndexOfField(patents.file, patents.fyear); });
  const Index patnr = platform::IndexOfField(patents.file, patents.patnr);
  const Index patnr2 = by_address.get();
  const Index fyear = by_year.get();

  prep.patent_of_address = FindPatents(patnr, patnr2);
  prep.addresses_without_patent = static_cast<uint32_t>(std::count(
      prep.patent_of_address.begin(), prep.patent_of_address.end(), 0u));
  ReviewPatents(patents, prep);
  prep.addresses_changed = RewriteNr(patents, addresses, prep.patent_of_address);

  prep.patents_by_year = fyear.order();
  prep.years.reserve(prep.patents_by_year.size());
  for (uint32_t recno : prep.patents_by_year) {
    prep.years.push_back(patents.file.Number(recno, patents.fyear));
    prep.patents_deleted = prep.patents_deleted || patents.file.Deleted(recno);
  }
  prep.windows = FindWindows(patents, prep.years, nryears);

  prep.patnr_index = patnr.FileBytes("patnr");
  prep.patnr2_index = patnr2.FileBytes("patnr");
  prep.fyear_index = fyear.FileBytes("fyear");
  return prep;
}

std::string RecalledPatents(const PatentTable& patents) {
  const DbfFile& file = patents.file;
  std::string bytes = file.bytes();
  for (uint32_t recno = 1; recno <= file.record_count(); ++recno) {
    bytes[file.RecordOffset(recno)] = ' ';
  }
  return bytes;
}

}  // namespace app
