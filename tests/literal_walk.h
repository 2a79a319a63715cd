// The window steps as a walk over tables computes them, written plainly for
// the tests that hold the grouped computation of app/ against it: linear
// scans and stable sorts over vectors, one record at a time, nothing
// clever. Also the small inputs those tests run on, random or written by
// hand.
//
// The walk: the window's address table ("temp2a") holds the addresses of
// the window's patents in `nr` order; a label pass over it in key order
// (city + state + country) makes one place per key; a seek finds a place by
// label; two counting passes raise the places' counts; an occurrence pass
// fills a table of patents by places, and a pass per pair of places sums
// the products of their columns.
#ifndef ATLASRUN_TESTS_LITERAL_WALK_H_
#define ATLASRUN_TESTS_LITERAL_WALK_H_

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/field_text.h"
#include "app/grouping.h"
#include "app/inputs.h"
#include "app/place_label.h"
#include "app/preparation.h"
#include "app/window_places.h"
#include "platform/dbf_file.h"
#include "platform/table.h"
#include "platform/value.h"
#include "tests/test_helpers.h"

namespace literal {

using platform::Field;

// ---------------------------------------------------------------------------
// Writing input tables.

using testing_support::F;
using testing_support::GeoFields;
using testing_support::Row;
using testing_support::WriteTable;

// An empty geocode table with `fields`, held in memory.
inline app::GeocodeTable GeocodeTableOf(const std::vector<Field>& fields) {
  const platform::Table empty("geo", platform::MakeLayout("geo", fields));
  const auto at = [&empty](const char* name) { return empty.FieldIndex(name); };
  return {platform::DbfFile::Parse("geo.dbf", empty.FileBytes()),
          at("WORD"),     at("LATIT"),  at("LONGIT"),     at("WORDCOUNT"),
          at("PATCOUNT"), at("IWORDC"), at("PERCENTILE"), at("IPERC")};
}

// ---------------------------------------------------------------------------
// Random inputs.

class Dice {
 public:
  explicit Dice(uint32_t seed) : rng_(seed) {}
  // 0 .. n - 1.
  int Below(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T>
  const T& Of(const std::vector<T>& items) {
    return items[static_cast<size_t>(Below(static_cast<int>(items.size())))];
  }

 private:
  std::mt19937 rng_;
};

struct Shape {
  // Count and name fields of "words" sometimes too narrow for what they get.
  bool narrow_fields = true;
  // Some `nr` numbers that name no patent record ("P0", beyond the last).
  bool rows_beyond = false;
};

// Writes random "ti", "temp2", "words" and "geo" (empty) into the current
// directory; returns the window length to run them with.
inline double WriteRandomInputs(Dice& dice, const Shape& shape) {
  // Now and then every inventor at one place, which drives its counts high.
  const bool crowded = shape.narrow_fields && dice.Chance(10);
  const int patent_count = crowded ? 12 + dice.Below(8) : 1 + dice.Below(10);
  // `patnr` of text, compared on the shorter width, or of numbers.
  const bool numbers = dice.Chance(15);
  const int ti_patnr_width = dice.Chance(20) ? 3 : 6;
  const int temp2_patnr_width = dice.Chance(20) ? 3 : 6;
  const char* const letter = numbers ? "" : "A";
  // Years in a field with a decimal, which name the windows' files so.
  const bool year_decimals = dice.Chance(15);
  const int nr_width = 3 + dice.Below(4);

  std::vector<Row> patents;
  std::vector<std::string> patnrs;
  for (int i = 1; i <= patent_count; ++i) {
    const int patnr = dice.Chance(15) ? 1 + dice.Below(patent_count) : i;
    patnrs.push_back(letter + std::to_string(patnr));
    int number = dice.Chance(crowded ? 5 : 25) ? 1 + dice.Below(patent_count) : i;
    if (shape.rows_beyond && dice.Chance(8)) {
      number = dice.Chance(30) ? 0 : patent_count + 1 + dice.Below(3);
    }
    std::string nr = (dice.Chance(20) ? "Q" : "P") + std::to_string(number);
    if (dice.Chance(4)) nr = "";  // blank, as the addresses without a patent get
    const int year = 1990 + (crowded ? 0 : dice.Below(4));
    patents.push_back({patnrs.back(), nr, std::to_string(year)});
  }

  std::vector<std::string> cities = {"Boston", "Albany", "New York", "", " Paris",
                                     "Lyon", "\xC4rhus", "\x01Odd", "Springfield Heights"};
  std::vector<std::string> states = {"", "NY", " N", "XX", "MA"};
  std::vector<std::string> countries = {"US", "DE", "IL", "FR", ""};
  std::vector<std::string> codes = {"US", "USA", "us", "", "DE", " US"};
  if (crowded) {
    cities = {"Boston"};
    states = {dice.Of(states)};
    countries = {"US"};
    codes = {dice.Of(codes)};
  }
  std::vector<Row> addresses;
  const int address_count = crowded ? 30 + dice.Below(20) : dice.Below(25);
  for (int i = 0; i < address_count; ++i) {
    std::string patnr = !dice.Chance(10) ? dice.Of(patnrs)
                        : numbers        ? std::to_string(100 + dice.Below(3))
                                         : "Z" + std::to_string(dice.Below(3));
    const std::string old_nr = dice.Chance(30) ? "OLD" : "";
    if (!addresses.empty() && dice.Chance(35)) {
      // Another inventor at the place of the one before, often of one patent.
      Row row = addresses.back();
      if (dice.Chance(50)) row[0] = patnr;
      row[1] = old_nr;
      // The same place under another country code now and then.
      if (dice.Chance(30)) row[5] = dice.Of(codes);
      addresses.push_back(row);
      continue;
    }
    addresses.push_back({patnr, old_nr, dice.Of(cities), dice.Of(states), dice.Of(countries),
                         dice.Of(codes)});
  }

  const char patnr_type = numbers ? 'N' : 'C';
  WriteTable("ti",
             {F("PATNR", patnr_type, ti_patnr_width), F("NR", 'C', nr_width),
              year_decimals ? F("FYEAR", 'N', 6, 1) : F("FYEAR", 'N', 4)},
             patents);
  WriteTable("temp2",
             {F("PATNR", patnr_type, temp2_patnr_width), F("NR", 'C', nr_width),
              F("CITY", 'C', 6 + dice.Below(15)), F("STATE", 'C', 2 + dice.Below(2)),
              F("COUNTRY", 'C', dice.Chance(50) ? 2 : 2 + dice.Below(3)),
              F("CC", 'C', 2 + dice.Below(2))},
             addresses);

  const bool narrow = shape.narrow_fields;
  const int word_width = dice.Chance(30) ? 4 + dice.Below(8) : 40;
  const bool tenths = dice.Chance(15);
  const int wordcount_width = narrow && dice.Chance(crowded ? 50 : 10) ? 1 : 8;
  const int fwordcount_width = narrow && !crowded && dice.Chance(10) ? 3 + dice.Below(2) : 10;
  const int fwordcount_decimals = std::min(dice.Below(4), fwordcount_width - 1);
  const int patcount_width = narrow && dice.Chance(crowded ? 50 : 10) ? 1 : 8;
  const int varname_width = narrow && dice.Chance(20) ? 2 + dice.Below(2) : 10;
  WriteTable("words",
             {F("WORD", 'C', word_width),
              F("WORDCOUNT", 'N', wordcount_width, wordcount_width > 2 && tenths ? 1 : 0),
              F("FWORDCOUNT", 'N', fwordcount_width, fwordcount_decimals),
              F("PATCOUNT", 'N', patcount_width), F("VARNAME", 'C', varname_width)},
             {});
  WriteTable("geo", GeoFields(), {});
  return crowded ? 1 + dice.Below(3) : dice.Below(4);
}

// ---------------------------------------------------------------------------
// The inputs as the walk sees them.

struct PatentRecord {
  std::string patnr, nr;  // as stored, padded to the field widths
  double patnr_number = 0;
  double year = 0;
};

struct AddressRecord {
  std::string patnr, city, state, country, cc;
  double patnr_number = 0;
};

struct Inputs {
  std::vector<PatentRecord> patents;     // by record number - 1
  std::vector<AddressRecord> addresses;  // by record number - 1
  bool numeric_patnr = false;
  platform::Layout words;
  int word = 0, wordcount = 0, fwordcount = 0, patcount = 0, varname = 0;

  const Field& WordsField(int field) const { return words.fields[static_cast<size_t>(field)]; }
};

// Reads the tables as opened, before anything changes them.
inline Inputs Snapshot(const app::InputTables& tables) {
  Inputs in;
  const auto& p = tables.patents;
  for (uint32_t r = 1; r <= p.file.record_count(); ++r) {
    in.patents.push_back({std::string(p.file.Raw(r, p.patnr)), std::string(p.file.Raw(r, p.nr)),
                          p.file.Number(r, p.patnr), p.file.Number(r, p.fyear)});
  }
  const auto& a = tables.addresses;
  for (uint32_t r = 1; r <= a.file.record_count(); ++r) {
    in.addresses.push_back({std::string(a.file.Raw(r, a.patnr)), std::string(a.file.Raw(r, a.city)),
                            std::string(a.file.Raw(r, a.state)),
                            std::string(a.file.Raw(r, a.country)), std::string(a.file.Raw(r, a.cc)),
                            a.file.Number(r, a.patnr)});
  }
  in.numeric_patnr = p.file.field(p.patnr).IsNumeric();
  const auto& w = tables.words;
  in.words = w.file.layout();
  in.word = w.word;
  in.wordcount = w.wordcount;
  in.fwordcount = w.fwordcount;
  in.patcount = w.patcount;
  in.varname = w.varname;
  return in;
}

// Byte order, bytes unsigned.
inline bool ByteLess(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// ---------------------------------------------------------------------------
// The preparation.

// For every address, the patent whose `nr` it takes: the first patent in
// `patnr` order whose `patnr` agrees with the address's (texts over the
// shorter of the two widths, numbers by value); 0 when none does.
inline std::vector<uint32_t> PatentOfAddress(const Inputs& in) {
  std::vector<uint32_t> by_patnr(in.patents.size());
  std::iota(by_patnr.begin(), by_patnr.end(), 1u);
  std::stable_sort(by_patnr.begin(), by_patnr.end(), [&](uint32_t a, uint32_t b) {
    const PatentRecord& x = in.patents[a - 1];
    const PatentRecord& y = in.patents[b - 1];
    return in.numeric_patnr ? x.patnr_number < y.patnr_number : ByteLess(x.patnr, y.patnr);
  });
  std::vector<uint32_t> found;
  for (const AddressRecord& a : in.addresses) {
    uint32_t patent = 0;
    for (const uint32_t r : by_patnr) {
      const std::string& patnr = in.patents[r - 1].patnr;
      const size_t compared = std::min(patnr.size(), a.patnr.size());
      if (in.numeric_patnr ? in.patents[r - 1].patnr_number == a.patnr_number
                           : patnr.compare(0, compared, a.patnr, 0, compared) == 0) {
        patent = r;
        break;
      }
    }
    found.push_back(patent);
  }
  return found;
}

// The first years of the windows: every distinct year, ascending, until the
// first whose window ends after the largest year.
inline std::vector<double> WindowStarts(const Inputs& in, double nryears) {
  std::vector<double> years;
  for (const PatentRecord& p : in.patents) years.push_back(p.year);
  std::sort(years.begin(), years.end());
  std::vector<double> starts;
  for (size_t i = 0; i < years.size(); ++i) {
    if (i > 0 && years[i] == years[i - 1]) continue;
    if (years[i] + (nryears - 1) > years.back()) break;
    starts.push_back(years[i]);
  }
  return starts;
}

// ---------------------------------------------------------------------------
// The window's address table.

struct WindowAddress {
  uint32_t recno = 0;  // in "temp2"
  std::string nr;
  std::string city, state, country, cc;  // state: the placeholder outside the US
  std::string Key() const { return city + state + country; }
  app::Address AsAddress() const { return {city, state, country, cc}; }
};

// The patents whose year lies in the window.
inline std::vector<uint32_t> WindowPatents(const Inputs& in, double first, double nryears) {
  std::vector<uint32_t> patents;
  for (uint32_t r = 1; r <= in.patents.size(); ++r) {
    const double year = in.patents[r - 1].year;
    if (year >= first && year <= first + (nryears - 1)) patents.push_back(r);
  }
  return patents;
}

// "temp2a": the addresses whose `nr` is the `nr` of a window patent, in `nr`
// order, ties in record order. An address whose `nr` is blank is in none.
inline std::vector<WindowAddress> AddressTable(const Inputs& in,
                                               const std::vector<uint32_t>& patent_of_address,
                                               const std::vector<uint32_t>& window_patents) {
  std::vector<WindowAddress> table;
  for (uint32_t r = 1; r <= in.addresses.size(); ++r) {
    const uint32_t patent = patent_of_address[r - 1];
    if (patent == 0) continue;
    const std::string& nr = in.patents[patent - 1].nr;
    if (nr.find_first_not_of(' ') == std::string::npos) continue;
    bool in_window = false;
    for (const uint32_t p : window_patents) in_window = in_window || in.patents[p - 1].nr == nr;
    if (!in_window) continue;
    const AddressRecord& a = in.addresses[r - 1];
    WindowAddress w{r, nr, a.city, a.state, a.country, a.cc};
    if (app::TakesStatePlaceholder(a.cc)) {
      w.state = std::string(app::kStatePlaceholder);
      w.state.resize(a.state.size(), ' ');
    }
    table.push_back(w);
  }
  std::stable_sort(table.begin(), table.end(), [](const WindowAddress& a, const WindowAddress& b) {
    return ByteLess(a.nr, b.nr);
  });
  return table;
}

// Positions (0-based) of `table` in key order, ties in table order.
inline std::vector<size_t> KeyOrder(const std::vector<WindowAddress>& table) {
  std::vector<size_t> order(table.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return ByteLess(table[a].Key(), table[b].Key());
  });
  return order;
}

// ---------------------------------------------------------------------------
// Places.

struct Places {
  size_t width = 0;                // of `word`
  std::vector<std::string> words;  // as stored
  int cut_labels = 0;              // labels that lost more than blanks
};

// The label pass: the first record of every distinct key, in key order;
// the full rule's label, cut to the width of `word`, makes a place.
inline Places LabelPass(const Inputs& in, const std::vector<WindowAddress>& table) {
  Places places;
  places.width = static_cast<size_t>(in.WordsField(in.word).length);
  const std::vector<size_t> order = KeyOrder(table);
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && table[order[i]].Key() == table[order[i - 1]].Key()) continue;
    const std::optional<std::string> label =
        app::PlaceLabel(table[order[i]].AsAddress(), app::LabelRule::kFull);
    if (!label) continue;
    std::string word = label->substr(0, std::min(label->size(), places.width));
    word.resize(places.width, ' ');
    places.words.push_back(word);
    if (label->size() > places.width &&
        !platform::TrimRight(std::string_view(*label).substr(places.width)).empty()) {
      ++places.cut_labels;
    }
  }
  return places;
}

// The seek: the first place in (word, record) order whose word begins with
// `label`, compared on at most the width of `word`; -1 when none does.
inline int Seek(const Places& places, std::string_view label) {
  const size_t compared = std::min(label.size(), places.width);
  int found = -1;
  for (size_t p = 0; p < places.words.size(); ++p) {
    if (places.words[p].compare(0, compared, label, 0, compared) != 0) continue;
    if (found < 0 || ByteLess(places.words[p], places.words[static_cast<size_t>(found)])) {
      found = static_cast<int>(p);
    }
  }
  return found;
}

// ---------------------------------------------------------------------------
// Counts.

struct Counts {
  std::vector<double> wordcount, fwordcount, patcount;  // as stored
  std::vector<bool> runs_raised, patents_raised;
  // The first field, in the order the counts are stored, that is too narrow
  // for a count it stores, and the text of the count that needs the most
  // room there (the first of equals); "" when every count fits.
  std::string overflow, overflow_value;
};

// `value` as a store into `field`, were it wide enough, leaves it: rounded
// to the field's decimals.
inline double Rounded(const Field& field, double value) {
  return platform::TextToNumber(platform::FormatNumber(value, 0, field.decimals));
}

// Looks at the stored counts of each field in turn for one too wide.
inline void FindOverflow(const Inputs& in, Counts& c) {
  const struct {
    int field;
    const std::vector<double>& counts;
    const std::vector<bool>& raised;
  } stores[] = {{in.wordcount, c.wordcount, c.runs_raised},
                {in.fwordcount, c.fwordcount, c.runs_raised},
                {in.patcount, c.patcount, c.patents_raised}};
  for (const auto& store : stores) {
    const Field& field = in.WordsField(store.field);
    std::string widest;
    for (size_t p = 0; p < store.counts.size(); ++p) {
      const std::string text(
          platform::TrimLeft(platform::FormatNumber(store.counts[p], 0, field.decimals)));
      if (store.raised[p] && text.size() > widest.size()) widest = text;
    }
    if (widest.size() > static_cast<size_t>(field.length)) {
      c.overflow = field.name;
      c.overflow_value = widest;
      return;
    }
  }
}

inline Counts CountPasses(const Inputs& in, const std::vector<WindowAddress>& table,
                          const std::vector<uint32_t>& window_patents, const Places& places) {
  const size_t n = places.words.size();
  Counts c{std::vector<double>(n, 0), std::vector<double>(n, 0), std::vector<double>(n, 0),
           std::vector<bool>(n, false), std::vector<bool>(n, false), "", ""};

  // Patent runs: consecutive records of one `nr` in key order.
  const std::vector<size_t> order = KeyOrder(table);
  for (size_t begin = 0, end; begin < order.size(); begin = end) {
    end = begin + 1;
    while (end < order.size() && table[order[end]].nr == table[order[begin]].nr) ++end;
    const int place = Seek(
        places, *app::PlaceLabel(table[order[begin]].AsAddress(), app::LabelRule::kSeek));
    if (place < 0) continue;
    const auto p = static_cast<size_t>(place);
    c.runs_raised[p] = true;
    c.wordcount[p] = Rounded(in.WordsField(in.wordcount), c.wordcount[p] + 1);
    const double share = 1.0 / static_cast<double>(end - begin);
    c.fwordcount[p] = Rounded(in.WordsField(in.fwordcount), c.fwordcount[p] + share);
  }

  // Every window patent, in `nr` order, at the first of its addresses of
  // each key.
  std::vector<uint32_t> patents = window_patents;
  std::stable_sort(patents.begin(), patents.end(), [&](uint32_t a, uint32_t b) {
    return ByteLess(in.patents[a - 1].nr, in.patents[b - 1].nr);
  });
  for (const uint32_t patent : patents) {
    std::vector<size_t> own;
    for (size_t i = 0; i < table.size(); ++i) {
      if (table[i].nr == in.patents[patent - 1].nr) own.push_back(i);
    }
    std::stable_sort(own.begin(), own.end(), [&](size_t a, size_t b) {
      return ByteLess(table[a].nr + table[a].Key(), table[b].nr + table[b].Key());
    });
    for (size_t i = 0; i < own.size(); ++i) {
      if (i > 0 && table[own[i]].Key() == table[own[i - 1]].Key()) continue;
      const int place =
          Seek(places, *app::PlaceLabel(table[own[i]].AsAddress(), app::LabelRule::kSeek));
      if (place < 0) continue;
      const auto p = static_cast<size_t>(place);
      c.patents_raised[p] = true;
      c.patcount[p] = Rounded(in.WordsField(in.patcount), c.patcount[p] + 1);
    }
  }
  FindOverflow(in, c);
  return c;
}

// The place table as the walk leaves it; `cut_names` counts the names cut
// to the width of `varname`.
inline platform::Table PlaceTable(const Inputs& in, const Places& places, const Counts& counts,
                                  int& cut_names) {
  platform::Table table("wrd", in.words);
  for (size_t p = 0; p < places.words.size(); ++p) {
    const uint32_t recno = table.AppendBlank();
    table.SetText(recno, in.word, places.words[p]);
    if (counts.runs_raised[p]) {
      table.SetNumber(recno, in.wordcount, counts.wordcount[p]);
      table.SetNumber(recno, in.fwordcount, counts.fwordcount[p]);
    }
    if (counts.patents_raised[p]) table.SetNumber(recno, in.patcount, counts.patcount[p]);
    if (!table.SetText(recno, in.varname, "v" + std::to_string(recno))) ++cut_names;
  }
  return table;
}

// ---------------------------------------------------------------------------
// Occurrences.

struct Occurrences {
  // cells[row - 1][place]; a row per patent record.
  std::vector<std::vector<uint64_t>> cells;
  bool error = false;  // an address found a place in a row that is no record
};

// Every address of "temp2a", in its order, labelled by the state-only rule
// with the state blank outside the US, adds 1 at the place it finds in the
// row its `nr` names.
inline Occurrences OccurrencePass(const Inputs& in, const std::vector<WindowAddress>& table,
                                  const Places& places) {
  const auto rows = static_cast<uint32_t>(in.patents.size());
  Occurrences o{std::vector<std::vector<uint64_t>>(
                    rows, std::vector<uint64_t>(places.words.size(), 0)),
                false};
  for (const WindowAddress& w : table) {
    const std::string state =
        app::TakesStatePlaceholder(w.cc) ? std::string(w.state.size(), ' ') : w.state;
    const int place = Seek(
        places, *app::PlaceLabel({w.city, state, w.country, w.cc}, app::LabelRule::kStateOnly));
    if (place < 0) continue;
    const uint32_t row = app::RecordAfterFirstCharacter(w.nr, rows);
    if (row == 0) {
      o.error = true;
      return o;
    }
    ++o.cells[row - 1][static_cast<size_t>(place)];
  }
  return o;
}

struct Cooccurrences {
  std::vector<std::vector<uint64_t>> cells;  // place by place
  // The first pair, in the order of the pass, whose count is too wide for a
  // cell of 6 digits (places 0-based), or {-1, -1}.
  std::pair<int, int> overflow{-1, -1};
};

// A pass per pair (1,2), (1,3), ..., (2,3), ...: the sum over the rows of
// the products of the two columns.
inline Cooccurrences PairPasses(const Occurrences& o, size_t place_count) {
  Cooccurrences c{std::vector<std::vector<uint64_t>>(place_count,
                                                     std::vector<uint64_t>(place_count, 0)),
                  {-1, -1}};
  for (size_t i = 0; i < place_count; ++i) {
    for (size_t j = i + 1; j < place_count; ++j) {
      uint64_t sum = 0;
      for (const std::vector<uint64_t>& row : o.cells) sum += row[i] * row[j];
      if (sum > 999999 && c.overflow.first < 0) {
        c.overflow = {static_cast<int>(i), static_cast<int>(j)};
      }
      c.cells[i][j] = c.cells[j][i] = sum;
    }
  }
  return c;
}

// The bytes of a table of number cells 6 wide, one column per name.
inline std::string CellTableBytes(const std::string& name, const std::vector<std::string>& columns,
                                  const std::vector<std::vector<uint64_t>>& cells) {
  std::vector<Field> fields;
  for (const std::string& column : columns) fields.push_back(F(column.c_str(), 'N', 6));
  platform::Table table(name, platform::MakeLayout(name, fields));
  for (const std::vector<uint64_t>& row : cells) {
    const uint32_t recno = table.AppendBlank();
    for (size_t c = 0; c < row.size(); ++c) {
      table.SetNumber(recno, static_cast<int>(c), static_cast<double>(row[c]));
    }
  }
  return table.FileBytes();
}

// ---------------------------------------------------------------------------
// A run on random inputs, as far as the code has it before the windows.

struct RandomRun {
  RandomRun(uint32_t seed, const Shape& shape)
      : dice(seed),
        nryears(WriteRandomInputs(dice, shape)),
        tables(app::OpenInputTables()),
        in(Snapshot(tables)),
        prep(app::Prepare(tables, nryears)),
        grouping(app::GroupAddresses(tables, prep)),
        patent_of_address(PatentOfAddress(in)) {}

  Dice dice;
  double nryears;
  app::InputTables tables;
  Inputs in;
  app::Preparation prep;
  app::Grouping grouping;
  std::vector<uint32_t> patent_of_address;
};

// ---------------------------------------------------------------------------
// Small inputs written by hand, and the code's first window of them.

// An inventor of patent `patent` (1-based record of "ti", patnr "A<patent>").
struct Inventor {
  int patent;
  std::string city, state, country, cc;
};

// Writes "ti" (a patent of 1990 per `nr`), "temp2", "words" and "geo" with
// the usual widths.
inline void WriteSmallInputs(const std::vector<std::string>& nrs,
                             const std::vector<Inventor>& inventors,
                             const std::vector<Row>& geo = {},
                             const std::vector<Field>& geo_fields = GeoFields()) {
  std::vector<Row> patents, addresses;
  for (size_t i = 0; i < nrs.size(); ++i) {
    patents.push_back({"A" + std::to_string(i + 1), nrs[i], "1990"});
  }
  for (const Inventor& v : inventors) {
    addresses.push_back({"A" + std::to_string(v.patent), "", v.city, v.state, v.country, v.cc});
  }
  WriteTable("ti", testing_support::TiFields(), patents);
  // `cc` 3 wide, so that a code such as "USA" keeps its last letter.
  WriteTable("temp2", testing_support::Temp2Fields(20, 3), addresses);
  WriteTable("words", testing_support::WordsFields(), {});
  WriteTable("geo", geo_fields, geo);
}

// The inputs of the current directory through the code, as far as the
// numbered places of the first window of length 1.
struct FirstWindow {
  FirstWindow()
      : tables(app::OpenInputTables()),
        prep(app::Prepare(tables, 1)),
        grouping(app::GroupAddresses(tables, prep)),
        patents(app::PatentsOfWindow(grouping, prep, prep.windows.at(0), 1)),
        places(grouping, patents, tables.words, prep.windows.at(0).year_text, warnings) {
    app::CountPlaces(grouping, patents, tables.words, places);
    app::NumberPlaces(tables.words, places, warnings);
  }

  app::InputTables tables;
  app::Preparation prep;
  app::Grouping grouping;
  app::WindowPatents patents;
  std::vector<std::string> warnings;
  app::Places places;
};

// The records of a table, one per line, for messages.
inline std::string Records(const platform::Table& table) {
  const platform::DbfFile file = platform::DbfFile::Parse(table.name(), table.FileBytes());
  std::string text;
  for (uint32_t r = 1; r <= file.record_count(); ++r) {
    text += "[" + std::string(file.Record(r)) + "]\n";
  }
  return text;
}

// The inputs, for messages.
inline std::string Describe(const Inputs& in, double nryears) {
  std::string text = "window length " + std::to_string(nryears) + "\nti:\n";
  for (const PatentRecord& p : in.patents) {
    text += "  [" + p.patnr + "][" + p.nr + "] " + std::to_string(p.year) + "\n";
  }
  text += "temp2:\n";
  for (const AddressRecord& a : in.addresses) {
    text += "  [" + a.patnr + "][" + a.city + "][" + a.state + "][" + a.country + "][" + a.cc +
            "]\n";
  }
  text += "words:";
  for (const Field& f : in.words.fields) {
    text += " " + f.name + "(" + std::to_string(f.length) + "," + std::to_string(f.decimals) + ")";
  }
  return text + "\n";
}

}  // namespace literal

#endif  // ATLASRUN_TESTS_LITERAL_WALK_H_
