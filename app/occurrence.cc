// The occurrence and co-occurrence tables of a window.
//
// Places get their column names ("v" + record number); the structure table
// "temp" describes the columns; each address of the window is labelled
// again and its place's column raised in the row its `nr` names (the number
// after the first character). An address without `nr` belongs to no patent
// row and is passed over.
#include "app/occurrence.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "app/place_label.h"
#include "app/steps.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/index.h"
#include "platform/table_writer.h"
#include "platform/value.h"

namespace app {

using platform::Error;
using platform::Layout;
using platform::Table;
using platform::WorkArea;

Occurrences MergeHits(uint32_t row_count, int column_count,
                      std::vector<OccurrenceCell> hits) {
  std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  Occurrences merged{row_count, column_count, {}};
  for (const OccurrenceCell& hit : hits) {
    if (!merged.cells.empty() && merged.cells.back().row == hit.row &&
        merged.cells.back().column == hit.column) {
      merged.cells.back().count += hit.count;
    } else {
      merged.cells.push_back(hit);
    }
  }
  return merged;
}

void WriteOccurrenceTable(const std::string& name, const Layout& layout,
                          const Occurrences& occurrences) {
  platform::TableWriter writer(name, layout);
  std::string zeros = writer.record();
  for (const platform::Field& f : layout.fields) {
    const std::string zero = platform::FormatNumber(0, f.length, f.decimals);
    zeros.replace(static_cast<size_t>(f.offset), zero.size(), zero);
  }
  auto cell = occurrences.cells.begin();
  for (uint32_t row = 1; row <= occurrences.row_count; ++row) {
    writer.SetRecord(zeros);
    for (; cell != occurrences.cells.end() && cell->row == row; ++cell) {
      writer.SetInteger(cell->column, cell->count);
    }
    writer.Append();
  }
  writer.Finish();
}

std::vector<int64_t> CooccurrenceCounts(const Occurrences& occurrences) {
  const size_t n = static_cast<size_t>(occurrences.column_count);
  std::vector<int64_t> counts(n * n, 0);
  const auto& cells = occurrences.cells;
  for (size_t begin = 0; begin < cells.size();) {
    size_t end = begin;
    while (end < cells.size() && cells[end].row == cells[begin].row) ++end;
    for (size_t a = begin; a < end; ++a) {
      for (size_t b = a + 1; b < end; ++b) {
        const int64_t product = cells[a].count * cells[b].count;
        counts[static_cast<size_t>(cells[a].column) * n + static_cast<size_t>(cells[b].column)] += product;
        counts[static_cast<size_t>(cells[b].column) * n + static_cast<size_t>(cells[a].column)] += product;
      }
    }
    begin = end;
  }
  return counts;
}

void WriteCooccurrenceTable(const std::string& name, const Layout& layout,
                            const std::vector<int64_t>& counts) {
  platform::TableWriter writer(name, layout);
  const size_t n = layout.fields.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      writer.SetInteger(static_cast<int>(j), i == j ? 0 : counts[i * n + j]);
    }
    writer.Append();
  }
  writer.Finish();
}

namespace {

// The value of a cell written as blanks and a whole number, or nothing
// when it holds anything else.
std::optional<int64_t> WholeNumber(std::string_view raw) {
  size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  int64_t value = 0;
  for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i) {
    value = value * 10 + (raw[i] - '0');
  }
  if (i != raw.size()) return std::nullopt;
  return value;
}

constexpr int kCellWidth = 6;

// A column as a record of a structure table describes it; decimals left
// out stay blank there, which reads as 0.
struct StructureColumn {
  std::string name;
  std::string type;
  int length;
  std::optional<int> decimals;
};

// Writes the structure table "temp" in `area`, one record per column,
// closes it and returns the structure it describes.
Layout DescribeInStructureTable(WorkArea& area,
                                const std::vector<StructureColumn>& columns) {
  platform::EraseFile("temp.dbf");
  area.CreateStructureTable("temp");
  const Table& st = area.table();
  const int field_name = st.RequireField("field_name");
  const int field_type = st.RequireField("field_type");
  const int field_len = st.RequireField("field_len");
  const int field_dec = st.RequireField("field_dec");
  for (const StructureColumn& column : columns) {
    area.AppendBlank();
    area.Replace(field_name, column.name);
    area.Replace(field_type, column.type);
    area.Replace(field_len, column.length);
    if (column.decimals) area.Replace(field_dec, *column.decimals);
  }
  area.Close();
  return platform::ReadStructure("temp");
}

// The occurrence table's structure: one 6-wide number column per place,
// named by the place's `varname`, in place-table order.
Layout OccurrenceLayout(Session& s) {
  WorkArea& places = s.area(2);
  const int varname = places.table().RequireField("varname");
  std::vector<StructureColumn> columns;
  for (places.GoTop(); !places.eof(); places.Skip()) {
    columns.push_back({std::string(platform::TrimRight(places.Text(varname))),
                       "n", kCellWidth, std::nullopt});
  }
  return DescribeInStructureTable(s.area(3), columns);
}

class ColumnsByName {
 public:
  explicit ColumnsByName(const Layout& layout) {
    for (size_t i = 0; i < layout.fields.size(); ++i) {
      columns_.emplace(layout.fields[i].name, static_cast<int>(i));
    }
  }
  // The column a `varname` names, compared as field names are.
  int Find(std::string_view name) const {
    std::string key(platform::TrimRight(name).substr(0, platform::kMaxFieldNameLength));
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto it = columns_.find(key);
    if (it == columns_.end()) {
      throw Error("table matrix: no field " + key);
    }
    return it->second;
  }

 private:
  std::unordered_map<std::string, int> columns_;
};

// Labels every address of the window again and records one hit in its
// patent's row and its place's column.
Occurrences CollectOccurrences(Session& s, const Layout& layout,
                               uint32_t row_count) {
  WorkArea& addresses = s.area(1);
  WorkArea& places = s.area(2);
  platform::EraseFile("nr.ntx");
  addresses.IndexOn(FieldKey("nr"), "nr", false);
  const AddressFields fields(addresses.table());
  const int nr = addresses.table().RequireField("nr");
  const int varname = places.table().RequireField("varname");
  const ColumnsByName columns(layout);

  std::vector<OccurrenceCell> hits;
  addresses.GoTop();
  while (!addresses.eof()) {
    const std::string vnr(addresses.Text(nr));
    const bool has_patent = !platform::TrimRight(vnr).empty();
    const uint32_t row = RecordAfterFirstCharacter(vnr, row_count);
    while (addresses.Text(nr) == vnr && !addresses.eof()) {
      const std::string vcountry =
          *PlaceLabel(fields.Read(addresses), LabelRule::kStateOnly);
      if (places.Seek(vcountry) && has_patent) {
        const int column = columns.Find(places.Text(varname));
        if (row == 0) {
          throw Error("attempt to replace FIELD on EOF;area matrix (patent nr '" +
                      std::string(platform::TrimRight(vnr)) + "' names no record of ti)");
        }
        hits.push_back({row, column, 1});
      }
      addresses.Skip();
    }
  }
  return MergeHits(row_count, static_cast<int>(layout.fields.size()),
                   std::move(hits));
}

// The co-occurrence table's structure: the occurrence table's columns, each
// 6 wide.
Layout CooccurrenceLayout(Session& s, const Layout& occurrence_layout) {
  std::vector<StructureColumn> columns;
  for (const platform::Field& f : occurrence_layout.fields) {
    columns.push_back({f.name, std::string(1, f.type), kCellWidth, f.decimals});
  }
  return DescribeInStructureTable(s.area(1), columns);
}

}  // namespace

std::vector<int64_t> ReadCounts(const Table& table) {
  const std::vector<platform::Field>& fields = table.fields();
  std::vector<int64_t> counts;
  counts.reserve(size_t{table.record_count()} * fields.size());
  for (uint32_t r = 1; r <= table.record_count(); ++r) {
    const std::string_view record = table.RawRecord(r);
    for (size_t c = 0; c < fields.size(); ++c) {
      const std::optional<int64_t> whole = WholeNumber(record.substr(
          static_cast<size_t>(fields[c].offset), static_cast<size_t>(fields[c].length)));
      counts.push_back(whole ? *whole
                             : static_cast<int64_t>(platform::RoundHalfAway(
                                   table.Number(r, static_cast<int>(c)), 0)));
    }
  }
  return counts;
}

const std::vector<int64_t>& CooccurrenceCells(Session& s, const Table& table) {
  if (s.cells_source != table.content_id()) {
    s.cells = ReadCounts(table);
    s.cells_source = table.content_id();
  }
  return s.cells;
}

void NumberPlaces(WorkArea& places) {
  const int varname = places.table().RequireField("varname");
  places.UpdateAll([varname](Table& t, uint32_t r) {
    t.SetText(r, varname, std::string("v").append(std::to_string(r)));
  });
}

bool BuildOccurrenceTables(Session& s) {
  WorkArea& addresses = s.area(1);
  WorkArea& places = s.area(2);
  addresses.Use("ti");
  const uint32_t row_count = addresses.table().record_count();
  addresses.Use("temp2a");
  places.Use(s.vwrd);
  NumberPlaces(places);

  const uint32_t place_count = places.table().record_count();
  if (place_count > static_cast<uint32_t>(platform::kMaxFields)) {
    std::fprintf(stderr,
                 "atlasrun: window %s has %u places, more than the %d columns "
                 "a table can hold; no occurrence, overlay or network file "
                 "for this window\n",
                 s.vyear.c_str(), place_count, platform::kMaxFields);
    s.incomplete = true;
    s.ws.CloseAll();
    return false;
  }

  const Layout layout = OccurrenceLayout(s);
  places.IndexOn(FieldKey("word"), "words", false);
  platform::EraseFile("matrix.dbf");
  s.last_occurrences.reset();
  s.last_occurrences = OccurrenceTable{
      layout, CollectOccurrences(s, layout, row_count)};
  const Occurrences& occurrences = s.last_occurrences->occurrences;
  s.ws.CloseAll();

  const Layout cooccurrence_layout = CooccurrenceLayout(s, layout);
  platform::EraseFile("coocc.dbf");
  WriteCooccurrenceTable("coocc", cooccurrence_layout,
                         CooccurrenceCounts(occurrences));
  return true;
}

void ResetCooccurrenceDiagonal(Session& s) {
  WorkArea& area = s.area(1);
  area.Use("coocc");
  int h = 0;
  for (area.GoTop(); !area.eof(); area.Skip()) {
    if (h >= area.table().field_count()) {
      throw Error("table coocc: more records than fields");
    }
    area.Replace(h++, 0.0);
  }
  area.GoTop();
}

}  // namespace app
