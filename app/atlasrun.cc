#include "app/atlasrun.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/field_text.h"
#include "app/grouping.h"
#include "app/inputs.h"
#include "app/preparation.h"
#include "app/run_files.h"
#include "app/window.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/index.h"
#include "platform/parallel.h"
#include "platform/value.h"

namespace app {

using platform::Error;

namespace {

constexpr int kPromptRow = 15;
constexpr int kPromptColumn = 2;
constexpr int kFieldColumn = 51;

const char* const kBanner[] = {
    "",
    "This routine builds on the routine gather2.exe at ",
    "www.example.org/atlasrun. Google Map overlays ",
    "are generated for consecutive years. ",
    "",
    "One can stabilize the animation by using more than an single year",
    "in the moving interval. The default is single years.",
    "",
};

// The rewrites of the input tables, one after the other, running beside
// the windows; the outcome of each is taken at the point where a run that
// does one thing at a time would have written the table.
class PendingWrite {
 public:
  // Rewrites `table` with `bytes`, its header and records
  // (platform::RewriteTable), once the rewrite before is done; the bytes are
  // freed once written. Returns what waits for the new file.
  std::shared_future<platform::TableLayout> Start(const platform::TableLayout& table,
                                                  std::string bytes) {
    Wait();
    write_ = std::async(std::launch::async, [table, bytes = std::move(bytes)]() mutable {
               return platform::RewriteTable(table, std::move(bytes));
             }).share();
    return write_;
  }
  // Rethrows the error of the last rewrite, if any.
  void Wait() const {
    if (write_.valid()) write_.get();
  }

 private:
  std::shared_future<platform::TableLayout> write_;
};

// Seconds spent per phase of the run, written on standard error at the end
// when the environment sets ATLASRUN_PHASE_TIMES (for the benchmark).
class PhaseTimes {
 public:
  // Adds the time since the last mark to `phase`.
  void Mark(const char* phase) {
    const auto now = std::chrono::steady_clock::now();
    seconds_[phase] += std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }
  void Report() const {
    if (std::getenv("ATLASRUN_PHASE_TIMES") == nullptr) return;
    for (const auto& [phase, seconds] : seconds_) {
      std::fprintf(stderr, "phase %s %.3f\n", phase.c_str(), seconds);
    }
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::map<std::string, double> seconds_;
};

// The places of the run's complete windows that have no coordinates, told
// in one warning at the end of the run: how many distinct labels, and the
// first three in the order met (window order, then place order).
class PlacesWithoutCoordinates {
 public:
  void Add(const std::vector<std::string>& labels) {
    for (const std::string& label : labels) {
      if (seen_.insert(label).second && examples_.size() < kExamples) {
        examples_.push_back(label);
      }
    }
  }
  void Report(const std::string& geo_path) const {
    const size_t count = seen_.size();
    if (count == 0) return;
    std::string examples;
    for (const std::string& label : examples_) {
      examples += (examples.empty() ? "'" : ", '") + label + "'";
    }
    if (count > kExamples) examples += ", ...";
    platform::Warn(std::to_string(count) + (count == 1 ? " place has" : " places have") +
                   " no coordinates in " + geo_path +
                   (count == 1 ? " and is" : " and are") + " left off the maps: " + examples);
  }

 private:
  static constexpr size_t kExamples = 3;
  std::unordered_set<std::string> seen_;
  std::vector<std::string> examples_;
};

void CheckReplaceable(const platform::DbfFile& file, const char* field) {
  const std::string why = platform::WhyNotReplaceable(file.path());
  if (!why.empty()) {
    throw Error(file.path() + ": cannot be rewritten (" + why + "); atlasrun must change its " +
                field);
  }
}

// The run's last window, computed ahead of the others, with its occurrence
// table (the largest file of a run) written beside their work.
struct FinalWindow {
  WindowResult result;
  OccurrenceFile occurrences;
};

FinalWindow ComputeFinalWindow(const RunInputs& run, const std::atomic<bool>& cancel) {
  FinalWindow final{ComputeWindow(run, run.prep.windows.back()), {}};
  if (final.result.complete) {
    final.occurrences = WriteOccurrenceFile(*final.result.complete, cancel);
  }
  return final;
}

// Says why a run has no window: no patent, or a window longer than the
// years the patents span.
void ReportNoWindow(const PatentTable& patents, const Preparation& prep, double nryears) {
  if (prep.years.empty()) {
    platform::Warn(patents.file.path() + " holds no patent: there is no window");
    return;
  }
  const platform::Field& fyear = patents.file.field(patents.fyear);
  platform::Warn("a window of " +
                 std::string(platform::TrimLeft(platform::ComputedText(nryears, 0))) +
                 " years does not fit the years " + FieldText(fyear, prep.years.front()) +
                 " to " + FieldText(fyear, prep.years.back()) + " of " +
                 patents.file.path() + ": there is no window");
}

// The banner and the window-length prompt; returns the window length.
double StartUp(platform::Console& console) {
  console.Clear();
  for (const char* line : kBanner) console.Write(std::string("\n") + line);
  console.WriteAt(kPromptRow, kPromptColumn,
                  " How many years included in the moving interval?");
  const char answer = console.ReadField(kPromptRow, kFieldColumn, '5');
  return platform::TextToNumber(std::string(1, answer));
}

// Refuses a run that would write one of its outputs over an input table:
// a name it writes that reaches an input's file (a link, a hard link).
void CheckOutputsSpareInputs(const InputTables& tables, const Preparation& prep) {
  const std::vector<std::string> inputs = InputPaths(tables);
  const platform::FileSet input_files(inputs);
  for (const std::string& name : OutputNames(prep)) {
    const int input = input_files.Find(name);
    if (input < 0) continue;
    throw Error(name + ", which atlasrun writes, is the same file as the input table " +
                inputs[static_cast<size_t>(input)] + "; move one of them");
  }
}

// "1 <one>" or "<count> <many>".
std::string Count(uint32_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// ", e.g. record 3, record 5" (with `value`, ", e.g. record 3: 'P4', ...").
std::string Examples(const RecordExamples& records,
                     const std::function<std::string(uint32_t)>& value = nullptr) {
  std::string text;
  for (const uint32_t recno : records.first) {
    text += (text.empty() ? ", e.g. record " : ", record ") + std::to_string(recno);
    if (value) text += ": '" + value(recno) + "'";
  }
  return text;
}

// The warnings of the preparation: patents whose `nr` or `fyear` the run
// reads otherwise than the user may expect, and addresses left out.
void ReportPreparation(const InputTables& tables, const Preparation& prep) {
  const PatentTable& patents = tables.patents;
  const std::string& ti = patents.file.path();
  const std::string& temp2 = tables.addresses.file.path();
  if (const RecordExamples& other = prep.patents_with_other_nr; other.count > 0) {
    const auto nr = [&patents](uint32_t recno) {
      return std::string(platform::TrimRight(patents.file.Raw(recno, patents.nr)));
    };
    platform::Warn(ti + ": " +
                   Count(other.count, "patent has an nr that is not a letter and its",
                         "patents have an nr that is not a letter and their") +
                   " record number" + Examples(other, nr) +
                   "; patents whose nr name one row are counted as one patent");
  }
  if (const RecordExamples& blank = prep.patents_without_year; blank.count > 0) {
    platform::Warn(ti + ": " + Count(blank.count, "patent has", "patents have") +
                   " a blank fyear" + Examples(blank) +
                   (blank.count == 1 ? "; it counts" : "; they count") + " as year 0");
  }
  if (const uint32_t orphans = prep.addresses_without_patent; orphans > 0) {
    platform::Warn(Count(orphans, "address of ", "addresses of ") + temp2 +
                   (orphans == 1 ? " has" : " have") + " a patnr that no patent of " + ti +
                   " has; left out of every window");
  }
  if (const uint32_t blank = prep.addresses_of_blank_nr; blank > 0) {
    platform::Warn(Count(blank, "address of ", "addresses of ") + temp2 +
                   (blank == 1 ? " belongs to a patent of " : " belong to patents of ") + ti +
                   " whose nr is blank; left out of every window");
  }
}

// Prepares the opened tables: checks that the tables the run changes can be
// written and that no output of the run is an input table, writes the
// preparation's index files and says what the user should know.
Preparation PrepareTables(InputTables& tables, double nryears) {
  Preparation prep =
      platform::WithMemoryFor("index " + tables.patents.file.path() + " and " + tables.addresses.file.path(),
                    [&] { return Prepare(tables, nryears); });
  if (prep.addresses_changed) CheckReplaceable(tables.addresses.file, "field NR");
  if (prep.patents_deleted && !prep.windows.empty()) {
    CheckReplaceable(tables.patents.file, "deleted flags");
  }
  CheckOutputsSpareInputs(tables, prep);
  platform::WriteWholeFile("patnr.idx", {prep.patnr_index});
  platform::WriteWholeFile("patnr2.idx", {prep.patnr2_index});
  platform::WriteWholeFile("fyear.idx", {prep.fyear_index});
  ReportPreparation(tables, prep);
  if (prep.windows.empty()) ReportNoWindow(tables.patents, prep, nryears);
  return prep;
}

// The address table as the run leaves it on disk: rewritten beside the
// windows when its `nr` changed, else the file as read. Either way its
// `bytes` (header and records) are freed once they are no longer needed.
std::shared_future<platform::TableLayout> LeaveAddressTable(PendingWrite& pending,
                                                            const platform::TableLayout& table,
                                                            std::string bytes, bool changed) {
  if (changed) return pending.Start(table, std::move(bytes));
  std::promise<platform::TableLayout> as_read;
  as_read.set_value(table);
  return as_read.get_future().share();
}

// Computes every window and hands each to `consume` in order: the last one
// on a thread of its own, ahead of the others, so that its occurrence table
// is written beside their work. A window that fails stops the run in its
// place: `announce` tells of it and its warnings come out, then its error
// is thrown.
void RunWindows(const RunInputs& run, const std::function<void(const Window&)>& announce,
                const std::function<void(size_t, WindowResult&&, OccurrenceFile&&)>& consume) {
  const size_t windows = run.prep.windows.size();
  if (windows == 0) return;
  std::atomic<bool> cancel(false);
  std::future<FinalWindow> final =
      std::async(std::launch::async, [&run, &cancel] { return ComputeFinalWindow(run, cancel); });
  // Leaving early (an error) stops the writing ahead before waiting for it.
  struct CancelOnExit {
    std::atomic<bool>& cancel;
    ~CancelOnExit() { cancel.store(true); }
  } cancel_on_exit{cancel};
  try {
    platform::ComputeInOrder<WindowResult>(
        windows - 1, [&run](size_t i) { return ComputeWindow(run, run.prep.windows[i]); },
        [&consume](size_t i, WindowResult&& result) { consume(i, std::move(result), {}); });
    FinalWindow last = final.get();
    consume(windows - 1, std::move(last.result), std::move(last.occurrences));
  } catch (const WindowFailure& failure) {
    announce(failure.window());
    for (const std::string& warning : failure.warnings()) platform::Warn(warning);
    throw;
  }
}

int Run(platform::Console& console) {
  if (!platform::LockWorkingDirectory()) {
    throw Error("another atlasrun is working in this directory");
  }
  platform::RemoveStaleTempFiles(InputTablePaths());
  const double nryears = StartUp(console);

  PhaseTimes phases;
  InputTables tables = OpenInputTables();
  PendingWrite pending;
  const Preparation prep = PrepareTables(tables, nryears);
  phases.Mark("preparation");
  const Grouping grouping = platform::WithMemoryFor(
      "group the " + std::to_string(tables.addresses.file.record_count()) + " addresses of " +
          tables.addresses.file.path(),
      [&] { return GroupAddresses(tables, prep); });
  // The addresses' records are not kept: their table, with its new `nr`,
  // goes to its file beside the windows, and its bytes are freed.
  ReleasedTables released = ReleaseAddresses(std::move(tables));
  const WindowTables& window_tables = released.tables;
  std::shared_future<platform::TableLayout> address_file =
      LeaveAddressTable(pending, window_tables.addresses.file,
                        std::move(released.address_bytes), prep.addresses_changed);
  const platform::Index geo_by_word =
      platform::WithMemoryFor("index " + window_tables.geo.file.path(), [&] {
        return platform::IndexOfField(window_tables.geo.file, window_tables.geo.word);
      });
  phases.Mark("grouping");

  const RunInputs run{window_tables, prep, grouping, geo_by_word, nryears};
  RunFiles files(run, std::move(address_file));
  PlacesWithoutCoordinates without_coordinates;
  const auto announce = [&](const Window& window) {
    phases.Mark("windows");
    pending.Wait();
    console.Write("\nCurrently processing at year: " + window.year_text);
  };
  RunWindows(run, announce,
             [&](size_t i, WindowResult&& result, OccurrenceFile&& occurrences) {
               announce(result.window);
               if (result.complete) without_coordinates.Add(result.complete->without_coordinates);
               files.WriteWindow(std::move(result), std::move(occurrences));
               if (i == 0 && prep.patents_deleted) {
                 pending.Start(window_tables.patents.file,
                               platform::WithMemoryFor(
                                   "rewrite " + window_tables.patents.file.path(),
                                   [&] { return RecalledPatents(window_tables.patents); }));
               }
               phases.Mark("window files");
             });
  pending.Wait();
  phases.Mark("windows");
  platform::WithMemoryFor("write the tables of the last window", [&] { files.Finish(); });
  phases.Mark("last window's tables");
  // After the last progress line has ended, so that the warning stands on a
  // line of its own also where standard output and error are one stream.
  console.Finish();
  without_coordinates.Report(window_tables.geo.file.path());
  phases.Report();
  return files.incomplete() ? 2 : 0;
}

}  // namespace

int RunAtlas(platform::Console& console) {
  return platform::RunReportingErrors([&console] { return Run(console); });
}

}  // namespace app
