// The streamed occurrence table and the sparse co-occurrence counts give the
// same tables as the plain walks: zero every cell and raise one cell per
// address; then sum the products of two columns over all rows, pair by pair.
#include "app/occurrence.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/dbf_file.h"
#include "platform/table.h"
#include "platform/work_area.h"
#include "tests/scratch_dir.h"

namespace app {
namespace {

using platform::Layout;
using platform::Table;
using platform::WorkArea;

Layout CellLayout(const char* table, int columns) {
  std::vector<platform::Field> fields;
  for (int c = 1; c <= columns; ++c) {
    fields.push_back({"V" + std::to_string(c), 'N', 6, 0, 0});
  }
  return platform::MakeLayout(table, fields);
}

// The occurrence table written cell by cell: blank records, every cell set
// to 0, then one increment per hit.
void WriteOccurrenceLiterally(const std::string& name, const Layout& layout,
                              uint32_t rows,
                              const std::vector<OccurrenceCell>& hits) {
  auto table = Table::Create(name, layout);
  for (uint32_t r = 0; r < rows; ++r) table->AppendBlank();
  for (uint32_t r = 1; r <= rows; ++r) {
    for (int c = 0; c < table->field_count(); ++c) {
      if (table->Number(r, c) < 1) table->SetNumber(r, c, 0);
    }
  }
  for (const OccurrenceCell& hit : hits) {
    table->SetNumber(hit.row, hit.column, table->Number(hit.row, hit.column) + 1);
  }
  table->Save();
}

// The co-occurrence table by one pass over the occurrence table per pair,
// and its diagonal set to 0 afterwards.
void WriteCooccurrenceLiterally(const std::string& name,
                                const std::string& occurrence,
                                const Layout& layout) {
  auto matrix = Table::Open(occurrence);
  auto coocc = Table::Create(name, layout);
  const int n = matrix->field_count();
  for (int i = 0; i < n; ++i) coocc->AppendBlank();
  for (int c1 = 0; c1 < n; ++c1) {
    for (int c2 = c1 + 1; c2 < n; ++c2) {
      double sum = 0;
      for (uint32_t r = 1; r <= matrix->record_count(); ++r) {
        sum += matrix->Number(r, c1) * matrix->Number(r, c2);
      }
      coocc->SetNumber(static_cast<uint32_t>(c1 + 1), c2, sum);
      coocc->SetNumber(static_cast<uint32_t>(c2 + 1), c1, sum);
    }
  }
  for (int h = 0; h < n; ++h) coocc->SetNumber(static_cast<uint32_t>(h + 1), h, 0);
  coocc->Save();
}

// File bytes without the header's date of last update.
std::string BytesWithoutDate(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() >= 4) bytes.replace(1, 3, "   ");
  return bytes;
}

TEST(Occurrence, StreamedTablesEqualTheCellByCellWalks) {
  testing_support::ScratchDir dir;
  std::mt19937 random(20261212);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto rows = static_cast<uint32_t>(1 + random() % 40);
    const int columns = 1 + static_cast<int>(random() % 12);
    // Hits repeat cells (several addresses of one patent at one place, two
    // `nr` values naming one row) and leave rows and columns empty.
    std::vector<OccurrenceCell> hits;
    const int hit_count = static_cast<int>(random() % 80);
    for (int h = 0; h < hit_count; ++h) {
      hits.push_back({1 + static_cast<uint32_t>(random() % rows),
                      static_cast<int>(random() % static_cast<unsigned>(columns)), 1});
    }
    const Layout layout = CellLayout("matrix", columns);
    const Occurrences occurrences = MergeHits(rows, columns, hits);
    WriteOccurrenceTable("matrix", layout, occurrences);
    WriteOccurrenceLiterally("expected_matrix", layout, rows, hits);
    ASSERT_EQ(BytesWithoutDate("matrix.dbf"), BytesWithoutDate("expected_matrix.dbf"));

    WriteCooccurrenceTable("coocc", layout, CooccurrenceCounts(occurrences));
    WriteCooccurrenceLiterally("expected_coocc", "expected_matrix", layout);
    ASSERT_EQ(BytesWithoutDate("coocc.dbf"), BytesWithoutDate("expected_coocc.dbf"));
  }
}

TEST(Occurrence, TwoAndThreeAddressesOnOnePatentCountSix) {
  const Occurrences occurrences =
      MergeHits(1, 2, {{1, 0, 1}, {1, 0, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
  const std::vector<int64_t> counts = CooccurrenceCounts(occurrences);
  EXPECT_EQ(counts, (std::vector<int64_t>{0, 6, 6, 0}));
}

TEST(Occurrence, CountTooWideForItsCellIsAnError) {
  testing_support::ScratchDir dir;
  const Layout layout = CellLayout("coocc", 2);
  EXPECT_THROW(WriteCooccurrenceTable("coocc", layout, {0, 1000000, 1000000, 0}),
               std::exception);
}

}  // namespace
}  // namespace app
