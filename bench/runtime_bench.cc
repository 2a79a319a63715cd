// Micro-benchmarks of the table runtime and of the program's occurrence step,
// each at a few sizes so that the growth with the size shows.
//
// Families: index builds, seeks and filtered walks; rebuilding an index of an
// unchanged table (served from the index cache) against a changed one;
// streaming a wide table; reading and storing number cells; merging address
// hits and counting co-occurrences; writing the occurrence table.
//
// Every table lives in a fresh temporary directory that the program enters
// at start and removes at exit. The random data are seeded, so every run
// measures the same work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/occurrence.h"
#include "platform/dbf_file.h"
#include "platform/index.h"
#include "platform/table.h"
#include "platform/table_writer.h"
#include "platform/value.h"
#include "platform/work_area.h"

namespace {

// Enters a new temporary directory for the whole run and removes it at exit.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "runtime_bench.XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
      std::perror("runtime_bench: temporary directory");
      std::exit(1);
    }
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(path_.parent_path(), ignored);
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

const ScratchDirectory scratch;

constexpr uint64_t kSeed = 20261212;

// The address-like table: a 52-byte place key (city, state, country) and a
// number field. Cities are mostly distinct; numbers are spread over 0..1e9.
platform::Layout AddressLayout() {
  return platform::MakeLayout("addresses", {{"CITY", 'C', 30},
                                            {"STATE", 'C', 2},
                                            {"COUNTRY", 'C', 20},
                                            {"NUM", 'N', 10}});
}

const platform::KeyExpr& PlaceKey() {
  static const platform::KeyExpr key = platform::FieldsKey(
      "city +state +country", {"city", "state", "country"});
  return key;
}

const platform::KeyExpr& NumberKey() {
  static const platform::KeyExpr key = platform::FieldsKey("num", {"num"});
  return key;
}

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The name of an address table of `n` records, written on first use.
std::string AddressTable(uint32_t n) {
  static std::set<uint32_t> written;
  const std::string name = "addr" + std::to_string(n);
  if (written.insert(n).second) {
    static const char* const kCountries[] = {"Japan", "United States",
                                             "Germany", "France", "Korea"};
    std::mt19937_64 random(kSeed + n);
    auto table = platform::Table::Create(name, AddressLayout());
    for (uint32_t i = 0; i < n; ++i) {
      const std::string record =
          " " + Padded("City" + std::to_string(random() % n), 30) +
          Padded(i % 3 == 0 ? "CA" : "", 2) +
          Padded(kCountries[random() % 5], 20) +
          platform::FormatNumber(static_cast<double>(random() % 1000000000), 10,
                                 0);
      table->AppendRaw(record);
    }
    table->Save();
  }
  return name;
}

// Sizes of the table families: 10k, 100k and 1M records.
void RecordCounts(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(10)->Range(10'000, 1'000'000)->Unit(benchmark::kMillisecond);
}

void BuildIndex(benchmark::State& state, const platform::KeyExpr& key) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const auto table = platform::Table::Open(AddressTable(n));
  const platform::BoundKey bound = key.bind(*table);
  for (auto _ : state) {
    auto index = platform::Index::Build("bench", key.text, bound, n);
    benchmark::DoNotOptimize(index.get());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_IndexBuildTextKey(benchmark::State& state) {
  BuildIndex(state, PlaceKey());
}
BENCHMARK(BM_IndexBuildTextKey)->Apply(RecordCounts);

void BM_IndexBuildNumberKey(benchmark::State& state) {
  BuildIndex(state, NumberKey());
}
BENCHMARK(BM_IndexBuildNumberKey)->Apply(RecordCounts);

// One seek per iteration for the key of a random record.
void BM_Seek(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  platform::Settings settings;
  platform::WorkArea area(1, settings);
  area.Use(AddressTable(n));
  area.IndexOn(PlaceKey(), "seek", false);
  const platform::Table& table = area.table();
  std::mt19937_64 random(kSeed);
  std::vector<std::string> keys(4096);
  for (std::string& key : keys) {
    const auto recno = static_cast<uint32_t>(random() % n + 1);
    key = std::string(table.Text(recno, 0)) + std::string(table.Text(recno, 1)) +
          std::string(table.Text(recno, 2));
  }
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(area.Seek(keys[next++ % keys.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Seek)->RangeMultiplier(10)->Range(10'000, 1'000'000);

// A walk in index order over every record, half of them hidden by a filter.
void BM_FilteredWalk(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  platform::Settings settings;
  platform::WorkArea area(1, settings);
  area.Use(AddressTable(n));
  area.IndexOn(PlaceKey(), "walk", false);
  const int num = area.table().RequireField("num");
  area.SetFilter(platform::Condition{
      "num < 500000000", [num](const platform::Table& t, uint32_t recno) {
        return t.Number(recno, num) < 500000000;
      }});
  for (auto _ : state) {
    uint32_t shown = 0;
    for (area.GoTop(); !area.eof(); area.Skip()) ++shown;
    benchmark::DoNotOptimize(shown);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FilteredWalk)->Apply(RecordCounts);

// IndexOn after a change to the table: the index is built anew.
void BM_IndexOnChangedTable(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  platform::Settings settings;
  platform::WorkArea area(1, settings);
  area.Use(AddressTable(n));
  const int num = area.table().RequireField("num");
  double value = 0;
  for (auto _ : state) {
    area.table().SetNumber(1, num, ++value);
    area.IndexOn(PlaceKey(), "changed", false);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IndexOnChangedTable)->Apply(RecordCounts);

// IndexOn of an unchanged table by the same key: after the first build the
// index comes from the cache.
void BM_IndexOnUnchangedTable(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  platform::Settings settings;
  platform::WorkArea area(1, settings);
  area.Use(AddressTable(n));
  area.IndexOn(PlaceKey(), "unchanged", false);
  for (auto _ : state) area.IndexOn(PlaceKey(), "unchanged", false);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IndexOnUnchangedTable)->Apply(RecordCounts);

// A table of `columns` six-wide number fields, as the occurrence table.
platform::Layout WideLayout(int columns) {
  std::vector<platform::Field> fields;
  for (int i = 1; i <= columns; ++i) {
    fields.push_back({"V" + std::to_string(i), 'N', 6});
  }
  return platform::MakeLayout("wide", std::move(fields));
}

// N records of 1000 fields: each a row of zeros with three cells set. Wall
// time, as most of the cost is the kernel copying into the page cache.
void BM_TableWriterStream(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const platform::Layout layout = WideLayout(1000);
  std::string zeros(" ");
  for (int i = 0; i < 1000; ++i) zeros += "     0";
  for (auto _ : state) {
    platform::TableWriter writer("stream", layout);
    for (uint32_t row = 0; row < n; ++row) {
      writer.SetRecord(zeros);
      for (int k = 0; k < 3; ++k) writer.SetInteger((row * 7 + k * 331) % 1000, k + 1);
      writer.Append();
    }
    writer.Finish();
  }
  state.SetBytesProcessed(state.iterations() * n * layout.record_length);
}
BENCHMARK(BM_TableWriterStream)
    ->RangeMultiplier(10)
    ->Range(1'000, 100'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

constexpr int kCellFields = 8;

// A table of `records` records of eight N10.2 fields, in memory.
std::unique_ptr<platform::Table> CellTable(uint32_t records) {
  std::vector<platform::Field> fields;
  for (int i = 1; i <= kCellFields; ++i) {
    fields.push_back({"F" + std::to_string(i), 'N', 10, 2});
  }
  auto table = platform::Table::Create(
      "cells", platform::MakeLayout("cells", std::move(fields)));
  for (uint32_t i = 0; i < records; ++i) table->AppendBlank();
  return table;
}

// Stores into every cell; the argument is the number of records.
void BM_TableSetNumber(benchmark::State& state) {
  const auto records = static_cast<uint32_t>(state.range(0));
  const auto table = CellTable(records);
  for (auto _ : state) {
    for (uint32_t r = 1; r <= records; ++r) {
      for (int f = 0; f < kCellFields; ++f) {
        table->SetNumber(r, f, r * 0.25 + f);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * records * kCellFields);
}
BENCHMARK(BM_TableSetNumber)
    ->RangeMultiplier(10)
    ->Range(1'000, 1'000'000)
    ->Unit(benchmark::kMillisecond);

// Reads every cell; the argument is the number of records.
void BM_TableNumber(benchmark::State& state) {
  const auto records = static_cast<uint32_t>(state.range(0));
  const auto table = CellTable(records);
  for (uint32_t r = 1; r <= records; ++r) {
    for (int f = 0; f < kCellFields; ++f) table->SetNumber(r, f, r * 0.25 + f);
  }
  for (auto _ : state) {
    double sum = 0;
    for (uint32_t r = 1; r <= records; ++r) {
      for (int f = 0; f < kCellFields; ++f) sum += table->Number(r, f);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * records * kCellFields);
}
BENCHMARK(BM_TableNumber)
    ->RangeMultiplier(10)
    ->Range(1'000, 1'000'000)
    ->Unit(benchmark::kMillisecond);

// `hits` single hits of addresses in rows 1..rows, at places drawn with
// Zipf popularity (weight 1/rank) among `places`.
std::vector<app::OccurrenceCell> RandomHits(int64_t hits, uint32_t rows,
                                            int places) {
  std::vector<double> weights(static_cast<size_t>(places));
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / double(i + 1);
  std::discrete_distribution<int> place(weights.begin(), weights.end());
  std::mt19937_64 random(kSeed);
  std::vector<app::OccurrenceCell> cells;
  cells.reserve(static_cast<size_t>(hits));
  for (int64_t i = 0; i < hits; ++i) {
    cells.push_back({static_cast<uint32_t>(random() % rows + 1), place(random), 1});
  }
  return cells;
}

// Patent rows for `hits` addresses: about 2.6 addresses a patent, as in the
// data.
uint32_t RowsFor(int64_t hits) { return static_cast<uint32_t>(hits * 10 / 26 + 1); }

// MergeHits and CooccurrenceCounts; arguments: hits, places. Reports the
// place pairs met within rows (counted once) as "pairs".
void BM_MergeAndCount(benchmark::State& state) {
  const int64_t hits = state.range(0);
  const int places = static_cast<int>(state.range(1));
  const uint32_t rows = RowsFor(hits);
  const std::vector<app::OccurrenceCell> cells = RandomHits(hits, rows, places);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<app::OccurrenceCell> copy = cells;
    state.ResumeTiming();
    const app::Occurrences merged = app::MergeHits(rows, places, std::move(copy));
    const std::vector<int64_t> counts = app::CooccurrenceCounts(merged);
    benchmark::DoNotOptimize(counts.data());
  }
  int64_t pairs = 0;
  for (int64_t count : app::CooccurrenceCounts(app::MergeHits(rows, places, cells))) {
    pairs += count;
  }
  state.counters["pairs"] = static_cast<double>(pairs / 2);
  state.SetItemsProcessed(state.iterations() * hits);
}
BENCHMARK(BM_MergeAndCount)
    ->ArgNames({"hits", "places"})
    // More addresses at the places of a full window.
    ->Args({10'000, 1'800})
    ->Args({100'000, 1'800})
    ->Args({1'000'000, 1'800})
    // More places at a fixed number of addresses.
    ->Args({200'000, 200})
    ->Args({200'000, 600})
    ->Args({200'000, 1'800})
    ->Unit(benchmark::kMillisecond);

// WriteOccurrenceTable of rows x columns, about 2.6 non-zero cells a row;
// wall time, as for the stream above.
void BM_WriteOccurrenceTable(benchmark::State& state) {
  const auto rows = static_cast<uint32_t>(state.range(0));
  const int columns = static_cast<int>(state.range(1));
  const platform::Layout layout = WideLayout(columns);
  const app::Occurrences occurrences = app::MergeHits(
      rows, columns, RandomHits(int64_t{rows} * 26 / 10, rows, columns));
  for (auto _ : state) app::WriteOccurrenceTable("matrix", layout, occurrences);
  state.SetBytesProcessed(state.iterations() * rows * layout.record_length);
}
BENCHMARK(BM_WriteOccurrenceTable)
    ->ArgNames({"rows", "columns"})
    ->ArgsProduct({{1'000, 10'000, 100'000}, {100, 1'000}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
