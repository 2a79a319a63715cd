#include "app/atlasrun.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <string>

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

// A rewrite of an input table, running beside the windows; its outcome is
// taken at the point where a run that does one thing at a time would have
// written the table.
class PendingWrite {
 public:
  // Writes `bytes` to `path`; they are freed once written.
  void Start(const std::string& path, std::string bytes) {
    Wait();
    write_ = std::async(std::launch::async, [path, bytes = std::move(bytes)]() mutable {
      platform::WriteWholeFile(path, {bytes}, platform::Durability::kDurable);
      std::string().swap(bytes);
    });
  }
  // Rethrows the error of the write, if any.
  void Wait() {
    if (write_.valid()) write_.get();
  }

 private:
  std::future<void> write_;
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
  PreparedTable occurrences;
};

FinalWindow ComputeFinalWindow(const RunInputs& run, const std::atomic<bool>& cancel) {
  FinalWindow final{ComputeWindow(run, run.prep.windows.back()), {}};
  const WindowResult& result = final.result;
  if (result.error.empty() && result.kind == WindowResult::Kind::kComplete) {
    final.occurrences = PrepareOccurrenceTable(result, cancel);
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
  const platform::Field& fyear = patents.file.fields()[static_cast<size_t>(patents.fyear)];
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

// Prepares the opened tables: checks that the tables the run changes can be
// written, writes the preparation's index files and says what the user
// should know.
Preparation PrepareTables(InputTables& tables, double nryears) {
  Preparation prep = Prepare(tables, nryears);
  if (prep.addresses_changed) CheckReplaceable(tables.addresses.file, "field NR");
  if (prep.patents_deleted && !prep.windows.empty()) {
    CheckReplaceable(tables.patents.file, "deleted flags");
  }
  platform::WriteWholeFile("patnr.idx", {prep.patnr_index});
  platform::WriteWholeFile("patnr2.idx", {prep.patnr2_index});
  platform::WriteWholeFile("fyear.idx", {prep.fyear_index});
  if (const uint32_t orphans = prep.addresses_without_patent; orphans > 0) {
    platform::Warn(std::to_string(orphans) + (orphans == 1 ? " address of " : " addresses of ") +
                   tables.addresses.file.path() + (orphans == 1 ? " has" : " have") +
                   " a patnr that no patent of " + tables.patents.file.path() +
                   " has; left out of every window");
  }
  if (prep.windows.empty()) ReportNoWindow(tables.patents, prep, nryears);
  return prep;
}

// Computes every window and hands each to `consume` in order: the last one
// on a thread of its own, ahead of the others, so that its occurrence table
// (returned) is written beside their work.
PreparedTable RunWindows(const RunInputs& run,
                         const std::function<void(size_t, WindowResult&)>& consume) {
  const size_t windows = run.prep.windows.size();
  if (windows == 0) return {};
  std::atomic<bool> cancel(false);
  std::future<FinalWindow> final =
      std::async(std::launch::async, [&run, &cancel] { return ComputeFinalWindow(run, cancel); });
  // Leaving early (an error) stops the writing ahead before waiting for it.
  struct CancelOnExit {
    std::atomic<bool>& cancel;
    ~CancelOnExit() { cancel.store(true); }
  } cancel_on_exit{cancel};
  platform::ComputeInOrder<WindowResult>(
      windows - 1, [&run](size_t i) { return ComputeWindow(run, run.prep.windows[i]); },
      consume);
  FinalWindow last = final.get();
  consume(windows - 1, last.result);
  return std::move(last.occurrences);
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
  const Grouping grouping = GroupAddresses(tables, prep);
  // The addresses are not read again: their table, with its new `nr`, goes
  // to its file beside the windows, and its bytes are freed.
  std::string addresses = tables.addresses.file.ReleaseBytes();
  if (prep.addresses_changed) {
    platform::SetUpdateDate(addresses);
    pending.Start(tables.addresses.file.path(), std::move(addresses));
  }
  const platform::Index geo_by_word = platform::IndexOfField(tables.geo.file, tables.geo.word);
  phases.Mark("grouping");

  const RunInputs run{tables, prep, grouping, geo_by_word, nryears};
  RunFiles files(run);
  PreparedTable occurrences = RunWindows(run, [&](size_t i, WindowResult& result) {
    phases.Mark("windows");
    pending.Wait();
    console.Write("\nCurrently processing at year: " + result.window.year_text);
    files.WriteWindow(result);
    if (i == 0 && prep.patents_deleted) {
      pending.Start(tables.patents.file.path(), RecalledPatents(tables.patents));
    }
    phases.Mark("window files");
  });
  pending.Wait();
  phases.Mark("windows");
  files.Finish(std::move(occurrences));
  phases.Mark("last window's tables");
  console.Finish();
  phases.Report();
  return files.incomplete() ? 2 : 0;
}

}  // namespace

int RunAtlas(platform::Console& console) {
  return platform::RunReportingErrors([&console] { return Run(console); });
}

}  // namespace app
